// Saved particle-system state as a type reads it back after a load: the
// systems' counts, capacities, flags, head and slot chunks, sync mark and
// loose bytes, then particle references. Nothing may read outside the data;
// whatever loaded must step, take new particles, save, and read back again
// to the same bytes.
//
// Input: one byte of rules for the reading type (bit 0 origin acceleration,
// bit 1 an offset, bit 2 restart, bit 3 lock to origin), then the saved
// bytes as MemoryChunks lays them out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/tvx_fuzz_streams.h"
#include "tvx/effects/tests/memory_chunks.h"
#include "tvx/effects/tests/particle_world.h"
// The probe class of the framework's tests, which the test world builds.
#include "tvx/framework/tests/probe_class.h"

namespace {

ParticleWorld& world() {
    static ParticleWorld* w = [] {
        auto* made = new ParticleWorld;
        if (!made->ok) std::abort();
        return made;
    }();
    return *w;
}

qx_ExpParticleSystemType* typeFor(uint8_t rules) {
    std::vector<std::pair<const char*, const char*>> keys{{"duration", "0.5,2"}, {"init_wld_vel_max", "5,5,5"}};
    if (rules & 1) keys.push_back({"org_acc", "#3"});
    if (rules & 2) keys.push_back({"rel_offset", "1,2,3"});
    if (rules & 4) keys.push_back({"restart", "#1"});
    if (rules & 8) keys.push_back({"lock_to_origin", "#1"});
    return world().type("fuzzed", keys);
}

void dropTypes() {
    for (auto& t : world().types) t->destroy();
    world().types.clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t rules = data[0];
    MemoryChunks in(data + 1, size - 1);
    qx_ExpParticleSystemType* type = typeFor(rules);
    if (type->loadSystems(in)) {
        // Every restored system is claimed by the serial it was read with.
        std::vector<int32_t> serials;
        for (const auto& [serial, system] : type->unclaimedSystems()) serials.push_back(serial);
        std::vector<ParticleSystemRef> systems;
        for (int32_t serial : serials) {
            ParticleSystemRef claimed;
            type->claimSystem(serial, claimed);
            if (!claimed || claimed->serial() != serial) std::abort();
            systems.push_back(claimed);
        }
        for (ParticleSystemRef& s : systems) {
            if (s->cursor() < 0 || (s->capacity() > 0 && s->cursor() >= s->capacity())) std::abort();
            s->advance(0.05f, nullptr, nullptr);
            s->emit(nullptr, 1);
            s->advance(0.0f, nullptr, nullptr);
        }
        // What follows the systems, read as a particle reference.
        if (Particle* p = type->loadParticleRef(in))
            if (!p->owner || p->owner->particleAt(p->owner->particleIndex(p)) != p) std::abort();
        MemoryChunks out;
        type->saveSystems(out);
        const std::vector<uint8_t> first = out.bytes;
        qx_ExpParticleSystemType* again = typeFor(rules);
        out.rewind();
        if (!again->loadSystems(out)) std::abort();
        MemoryChunks second;
        again->saveSystems(second);
        if (second.bytes != first) std::abort();
    }
    dropTypes();
    return 0;
}
