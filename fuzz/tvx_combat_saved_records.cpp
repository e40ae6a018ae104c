// The damage code's saved records as a saved game gives them: the types of
// damage over time, damage areas and explosions, a running damage over
// time and a live damage area. No read leaves its data; a record that
// reads whole saves again to the same bytes.
//
// Input: the first byte chooses the record (its value modulo 5, in the
// order above); the rest is the record as MemoryChunks lays it out, where
// an object pointer names one of two objects (0 and 1) or none.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/tvx_fuzz_streams.h"
#include "fuzz/tvx_run_world.h"
#include "tvx/combat/tvx_damage_types.h"
#include "tvx/combat/tvx_explosion_type.h"
#include "tvx/effects/tests/memory_chunks.h"
#include "tvx/framework/tests/binding_doubles.h"
// The probe class of the framework's tests, which its test world makes.
#include "tvx/framework/tests/probe_class.h"
#include "tvx/rules/tvx_scene.h"

namespace {

struct Named : wire_Object {
    int getTypeId() override { return 99; }
};

struct Fixture {
    Fixture() : scene(new tvx_Scene(nullptr, "", false)) {
        u_Refcount_ref(scene->engine);
        for (auto& o : objects) {
            o = new Named;
            u_Refcount_ref(o->engine);
        }
        // A type of each kind the records may name.
        burn = new tvx_TrackedDamageType("burn", scene);
        gas = new tvx_DamageVolumeType("gas", scene);
        scene->addTrackedDamageType(burn);
        scene->addDamageVolumeType(gas);
    }
    tvx_Scene* scene;
    wire_Object* objects[2];
    tvx_TrackedDamageType* burn;
    tvx_DamageVolumeType* gas;
};

template <class Load>
void check(const std::vector<uint8_t>& bytes, const Fixture& f, Load load) {
    MemoryChunks in(bytes.data(), bytes.size());
    in.objects = {f.objects[0], f.objects[1]};
    MemoryChunks out;
    out.objects = in.objects;
    if (!load(in, out)) return;
    if (in.at > bytes.size()) std::abort();
    // What a record wrote reads back whole and writes the same bytes again
    // (the input itself need not be in its shortest form).
    MemoryChunks again(out.bytes.data(), out.bytes.size());
    again.objects = in.objects;
    MemoryChunks twice;
    twice.objects = in.objects;
    if (!load(again, twice) || again.remaining() != 0 || twice.bytes != out.bytes) std::abort();
    (void)read;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1 << 14)) return 0;
    TestWorld* w = runWorld<TestWorld>();
    static Fixture f;
    const std::vector<uint8_t> bytes(data + 1, data + size);
    switch (data[0] % 5) {
    case 0:
        check(bytes, f, [&](MemoryChunks& in, MemoryChunks& out) {
            auto t = tvx_TrackedDamageType::load(in, f.scene);
            if (t) t->save(out);
            return bool(t);
        });
        break;
    case 1:
        check(bytes, f, [&](MemoryChunks& in, MemoryChunks& out) {
            auto t = tvx_DamageVolumeType::load(in, f.scene);
            if (t) t->save(out);
            return bool(t);
        });
        break;
    case 2:
        check(bytes, f, [&](MemoryChunks& in, MemoryChunks& out) {
            auto t = tvx_ExplosionType::load(in, f.scene);
            if (t) t->save(out);
            return bool(t);
        });
        break;
    case 3:
        check(bytes, f, [&](MemoryChunks& in, MemoryChunks& out) {
            auto d = u_RefPtr<tvx_TrackedDamage>::adopt(new tvx_TrackedDamage);
            if (!d->load(in, f.scene)) return false;
            d->save(out);
            return true;
        });
        break;
    default:
        check(bytes, f, [&](MemoryChunks& in, MemoryChunks& out) {
            auto v = tvx_DamageVolume::load(in, f.scene);
            if (v) v->save(out);
            return bool(v);
        });
        break;
    }
    wire_World_delDeadObjects(w->world());
    return 0;
}
