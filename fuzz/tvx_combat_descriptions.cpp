// The damage code's description blocks as a game folder gives them
// ("TrackedDamage", "DamageVolume", "Explosion", "Projectile"): any text
// makes a type without a fault, and the type's saved record reads back to a
// type that saves the same bytes again.
//
// Input: the first byte chooses the block (its value modulo 4, in the order
// above); the rest is the block's text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/runtime/shared/god_reader.h"
#include "fuzz/tvx_fuzz_streams.h"
#include "fuzz/tvx_run_world.h"
#include "tvx/combat/tvx_damage_types.h"
#include "tvx/combat/tvx_explosion_type.h"
#include "tvx/combat/tvx_projectile_type.h"
#include "tvx/effects/tests/memory_chunks.h"
#include "tvx/framework/object_factory.h"
#include "tvx/framework/tests/binding_doubles.h"
#include "tvx/framework/tests/object_records.h"
// The probe class of the framework's tests, which its test world makes.
#include "tvx/framework/tests/probe_class.h"
#include "tvx/rules/tvx_scene.h"

namespace {

template <class Type>
void roundTrip(const std::string& text, tvx_Scene* scene) {
    auto type = u_RefPtr<Type>::adopt(new Type("fuzzed", scene));
    GodFileReader reader;
    reader.readBuffer(type.get(), text.data(), int32_t(text.size()));
    MemoryChunks out;
    type->save(out);
    MemoryChunks in(out.bytes.data(), out.bytes.size());
    auto back = Type::load(in, scene);
    if (!back || in.remaining() != 0) std::abort();
    MemoryChunks again;
    back->save(again);
    if (again.bytes != out.bytes) std::abort();
    type->destroy();
    back->destroy();
}

// A projectile type is a replicated model type: its saved record and its
// creation data build a type of the same record again.
void projectile(const std::string& text, tvx_Scene* scene) {
    auto type = u_RefPtr<tvx_ProjectileModelType>(new tvx_ProjectileModelType("fuzzed", scene, true));
    GodFileReader reader;
    reader.readBuffer(type.get(), text.data(), int32_t(text.size()));
    for (bool fromSave : {true, false}) {
        const ObjectRecord record = recordOf(type.get(), fromSave);
        if (!record.whole || !record.slotsFilled) std::abort();
        const char* at = record.bytes.data();
        wire_Object* made = createFromStream<tvx_ProjectileModelType>(&at, record.bytes.data() + record.bytes.size(),
                                                                      fromSave);
        if (!made) std::abort();
        auto back = u_RefPtr<tvx_ProjectileModelType>::adopt(static_cast<tvx_ProjectileModelType*>(made));
        if (back->flightAnim != type->flightAnim) std::abort();
        if (fromSave && (back->impactDamage != type->impactDamage || back->maxBounce != type->maxBounce ||
                         back->worldImpactResult != type->worldImpactResult))
            std::abort();
        back->destroy();
    }
    type->destroy();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1 << 14)) return 0;
    TestWorld* w = runWorld<TestWorld>();
    static tvx_Scene* scene = [] {
        auto* s = new tvx_Scene(nullptr, "", false);
        u_Refcount_ref(s->engine);
        return s;
    }();
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 4) {
    case 0:
        roundTrip<tvx_TrackedDamageType>(text, scene);
        break;
    case 1:
        roundTrip<tvx_DamageVolumeType>(text, scene);
        break;
    case 2:
        roundTrip<tvx_ExplosionType>(text, scene);
        break;
    default:
        projectile(text, scene);
        break;
    }
    wire_World_delDeadObjects(w->world());
    return 0;
}
