// The saved part of the effects that carry particles on models, as a load
// reads it back: the particle systems their rules saved, then the effect's
// own part: for thrown models the system's serial and the list of models
// and particles, for a model broken into joints the serial, for one
// dissolved into its points the serial and the mesh's point list. Nothing
// may read outside the data; what loaded holds only particles of its own
// system, steps, and saves again to what reads back the same.
//
// Input: one byte choosing the kind (0 thrown models, 1 joints, 2 points),
// then the saved bytes as MemoryChunks lays them out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/tvx_fuzz_streams.h"
#include "tvx/effects/joint_particle_effect.h"
#include "tvx/effects/mm_particle_effect.h"
#include "tvx/effects/vertex_particle_effect.h"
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
            "@MMParticleEffect \"debris\" { life_span = -1 particle_system = \"fly\" }\n"
            "@JSMParticleEffect \"burst\" { life_span = -1 particle_system = \"fly\" }";
        ModelEffectRoot root(game.get(), scene.get());
        GodFileReader().readBuffer(&root, text.data(), int32_t(text.size()));
        game->commit();
        type = dynamic_cast<qx_MMParticleEffectType*>(scene->getEffectType("debris"));
        joints = dynamic_cast<qx_JSModelPSystemType*>(scene->getEffectType("burst"));
        points = new qx_VSModelPSystemType("dust", scene.get(), nullptr, true);
        game->giveObject(u_RefPtr<wire_Object>(points));
        const std::string keys = "life_span = -1 particle_system = \"fly\"";
        GodFileReader().readBuffer(points, keys.data(), int32_t(keys.size()));
        game->commit();
        if (!type || !type->particleSystemType() || !joints || points->particleSystemType() != type->particleSystemType())
            std::abort();
    }
    u_RefPtr<EffectGame> game;
    u_RefPtr<qx_Scene> scene;
    qx_MMParticleEffectType* type = nullptr;
    qx_JSModelPSystemType* joints = nullptr;
    qx_VSModelPSystemType* points = nullptr;
};

const JointPose kAt(Quaternion{0, 0, 0, 1}, vec3{1, 2, 3}, 0, 0, 0);

// A new effect of the type, not started (it has no model).
template <class T>
u_RefPtr<T> fresh(qx_EffectType* type) {
    return u_RefPtr<T>::adopt(static_cast<T*>(type->newEffect(kAt, nullptr, -1)));
}

void checkJoints(World& w, MemoryChunks& in) {
    auto e = fresh<qx_JSModelPSystem>(w.joints);
    e->restoreSystem(in);
    if (qx_ParticleSystem* s = e->particleSystem()) {
        if (s->getType() != w.joints->particleSystemType()) std::abort();
        s->advance(0.05f, nullptr, nullptr);
    }
    e->destroy();
}

void checkPoints(World& w, MemoryChunks& in) {
    auto e = fresh<qx_VSModelPSystem>(w.points);
    const int64_t before = in.remaining();
    // Without a model the points are read past, never into anything.
    if (e->restoreState(in) && in.remaining() > before) std::abort();
    e->destroy();
}

World& world() {
    static World* w = new World;
    return *w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    World& w = world();
    auto* rules = w.type->particleSystemType();
    MemoryChunks in(data + 1, size - 1);
    // What the list's object pointers may name: none, a type, the scene.
    in.objects = {w.type, w.scene.get()};
    if (!rules->loadSystems(in)) return 0;
    if (data[0] % 3 == 1) {
        checkJoints(w, in);
        return 0;
    }
    if (data[0] % 3 == 2) {
        checkPoints(w, in);
        return 0;
    }
    auto effect = fresh<qx_MMParticleEffect>(w.type);
    auto* mm = effect.get();
    if (mm->restoreModels(in)) {
        for (const auto& e : mm->entries()) {
            if (!mm->particleSystem() || (e.particle && e.particle->owner != mm->particleSystem())) std::abort();
            if (e.model) std::abort();  // nothing it may name is a model
        }
        if (mm->particleSystem()) mm->particleSystem()->advance(0.05f, nullptr, nullptr);
        MemoryChunks out;
        mm->saveModels(out);
        out.rewind();
        auto again = fresh<qx_MMParticleEffect>(w.type);
        auto* copy = again.get();
        // The system was claimed by the first; the copy reads past its list.
        if (!copy->restoreModels(out) || out.remaining() != 0) std::abort();
        copy->destroy();
    }
    mm->destroy();
    effect.reset();
    // Systems nobody claimed go with the next load.
    return 0;
}
