// Whole packets from a peer, read by a connected observer's own packet layer
// and item parser: messages, creations (through a world's factory),
// updates, deletions, references and the deferral of items that come early.
// Packets are separated by the byte pair FF 00.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/wire/tests/observer_pair.h"
#include "engine/wire/tests/wire_world_doubles.h"
#include "engine/wire/wire_object_factory.h"
#include "engine/wire/wire_world.h"

namespace {

class Things : public wire_ObjectFactory {
public:
    wire_Object* createObject(int type, const uint8_t** cursor, const uint8_t* end, int) override {
        if (type != 7) return nullptr;
        auto* t = new wire_test::Thing;
        if (!t->state()->unserialize(0, cursor, end, wire_test::kAllThree)) {
            // Born, its first reference only makes it live.
            t->ref();
            t->destroy();
            t->deref();
            return nullptr;
        }
        return t;
    }
};

class World : public wire_World {
public:
    wire_WorldObserver* createObserver() override { return nullptr; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    World world;
    world.factory = new Things;
    {
        ObserverPair p;
        p.client->setWorld(&world);
        p.connect();
        if (!p.runUntil(ObserverPair::bothOk, 40)) __builtin_trap();
        p.serverRuns = false;
        const uint8_t* at = data;
        const uint8_t* end = data + size;
        while (at < end && !(p.client->status() & wire_status::ERROR_BIT)) {
            const uint8_t* q = at;
            while (q + 1 < end && !(q[0] == 0xFF && q[1] == 0x00)) ++q;
            if (q + 1 >= end) q = end;
            p.clientLink->inbox.push_back({0, std::vector<uint8_t>(at, q), 1});
            p.step();
            at = q + 2;
        }
        // Long enough for the deferrals' time-outs.
        for (int i = 0; i < 4 && !(p.client->status() & wire_status::ERROR_BIT); ++i) p.step(20.0);
    }
    for (uint32_t i = world.objectsBegin(); i < world.objectsEnd(); i = world.objectsNext(i))
        if (wire_Object* o = world.getObject(i)) o->destroy();
    world.delDeadObjects();
    return 0;
}
