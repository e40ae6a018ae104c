// Whole saved games through the reader's passes: every object record read
// before any object is made, the objects made in the order their references
// ask for (chains, cycles, records naming themselves or nothing), then the
// observers' records and the post-load phases. Each made object's
// references must resolve to objects of this load only (itself included,
// once its record came back to it), and a record comes back at most once.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/runtime/buffer_io.h"
#include "engine/wire/tests/wire_world_doubles.h"
#include "engine/wire/wire_game_loader.h"
#include "engine/wire/wire_object_factory.h"
#include "engine/wire/wire_version.h"

namespace {

// Type 7: a thing whose record is a list of 4-byte references; the first
// one becomes its target. A record handed back (a cycle's member) is read
// again.
class ReferringThing : public wire_test::Thing {
public:
    void readNames(const uint8_t** cursor, const uint8_t* end) {
        named.clear();
        wire_Object* object = nullptr;
        while (wire_readObjectRef(cursor, end, object)) named.push_back(object);
        state()->target = named.empty() ? nullptr : named.front();
    }
    void relinkFromSave(const uint8_t** cursor, const uint8_t* end) override {
        readNames(cursor, end);
        ++relinks;
    }
    std::vector<wire_Object*> named;
    int relinks = 0;
};

class ReferringFactory : public wire_ObjectFactory {
public:
    wire_Object* createObject(int type, const uint8_t** cursor, const uint8_t* end, int) override {
        if (type != 7) return nullptr;
        auto* thing = new ReferringThing;
        thing->readNames(cursor, end);
        made.push_back(thing);
        return thing;
    }
    std::vector<ReferringThing*> made;
};

// An observer whose record names one loaded object.
class WatchingObserver : public wire_test::FakeObserver {
public:
    WatchingObserver() : FakeObserver("fuzz", nullptr) {}
    bool load(wire_GameLoader& in) override {
        watched = in.readObjectPointer();
        return true;
    }
    wire_Object* watched = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 18)) return 0;
    BufferIO in(const_cast<uint8_t*>(data), int32_t(size), false);
    ReferringFactory factory;
    wire_GameLoader loader(nullptr);
    loader.setObjectFactory(&factory);
    auto* observer = new WatchingObserver;
    observer->ref();
    loader.assignObserverIndex(0, observer);
    if (loader.loadGame(in)) {
        std::vector<wire_Object*> table;
        for (size_t i = 0; i < loader.objectTableSize(); ++i) table.push_back(loader.getObject(int32_t(i)));
        for (const ReferringThing* m : factory.made) {
            if (m->relinks > 1) std::abort();
            for (wire_Object* named : m->named) {
                if (!named) continue;
                bool known = false;
                for (wire_Object* t : table) known = known || t == named;
                if (!known) std::abort();
            }
        }
    }
    loader.finalize();
    observer->deref();
    return 0;
}
