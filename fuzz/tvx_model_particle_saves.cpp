// The saved part of the effects that throw models as particles, as a load
// reads it back: the particle systems their rules saved, then the effect's
// own part (the system's serial and the list of models and particles).
// Nothing may read outside the data; what loaded holds only particles of
// its own system, steps, and saves again to what reads back the same.
//
// Input: the saved bytes as MemoryChunks lays them out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/tvx_fuzz_streams.h"
#include "tvx/effects/mm_particle_effect.h"
#include "tvx/effects/tests/memory_chunks.h"
#include "tvx/effects/tests/model_effect_root.h"

namespace {

struct World {
    World() : game(u_RefPtr<EffectGame>::adopt(new EffectGame(false))) {
        if (!game->constructed) std::abort();
        scene = u_RefPtr<qx_Scene>::adopt(new qx_Scene(game.get(), "fuzzed", true));
        game->giveObject(u_RefPtr<wire_Object>(scene.get()));
        game->commit();
        const std::string text =
            "@ExpParticleSystem \"fly\" { duration = \"0.5,2\" init_wld_vel_max = \"5,5,5\" }\n"
            "@MMParticleEffect \"debris\" { life_span = -1 particle_system = \"fly\" }";
        ModelEffectRoot root(game.get(), scene.get());
        GodFileReader().readBuffer(&root, text.data(), int32_t(text.size()));
        game->commit();
        type = dynamic_cast<qx_MMParticleEffectType*>(scene->getEffectType("debris"));
        if (!type || !type->particleSystemType()) std::abort();
    }
    u_RefPtr<EffectGame> game;
    u_RefPtr<qx_Scene> scene;
    qx_MMParticleEffectType* type = nullptr;
};

World& world() {
    static World* w = new World;
    return *w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    World& w = world();
    auto* rules = w.type->particleSystemType();
    MemoryChunks in(data, size);
    // What the list's object pointers may name: none, a type, the scene.
    in.objects = {w.type, w.scene.get()};
    if (!rules->loadSystems(in)) return 0;
    auto effect = u_RefPtr<qx_Effect>::adopt(w.type->newEffect(JointPose(Quaternion{0, 0, 0, 1}, vec3{1, 2, 3}, 0, 0, 0),
                                                               nullptr, -1));
    auto* mm = static_cast<qx_MMParticleEffect*>(effect.get());
    if (mm->restoreModels(in)) {
        for (const auto& e : mm->entries()) {
            if (!mm->particleSystem() || (e.particle && e.particle->owner != mm->particleSystem())) std::abort();
            if (e.model) std::abort();  // nothing it may name is a model
        }
        if (mm->particleSystem()) mm->particleSystem()->advance(0.05f, nullptr, nullptr);
        MemoryChunks out;
        mm->saveModels(out);
        const std::vector<uint8_t> first = out.bytes;
        out.rewind();
        auto again = u_RefPtr<qx_Effect>::adopt(w.type->newEffect(JointPose(Quaternion{0, 0, 0, 1}, vec3{}, 0, 0, 0),
                                                                  nullptr, -1));
        auto* copy = static_cast<qx_MMParticleEffect*>(again.get());
        // The system was claimed by the first; the copy reads past its list.
        if (!copy->restoreModels(out) || out.remaining() != 0) std::abort();
        copy->destroy();
    }
    mm->destroy();
    effect.reset();
    // Systems nobody claimed go with the next load.
    return 0;
}
