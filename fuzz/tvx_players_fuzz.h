#pragma once
// The players' replicated classes as a peer and a saved game feed them:
// updates with any mask and apply mask, creation records and saved
// records. No read leaves its data; a record that reads whole writes back
// to the same length and reads back to the same fields.
//
// Input: one byte choosing the reader (0 update, 1 creation, 2 saved
// record), four bytes of apply mask for an update; the rest is the data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/tvx_run_world.h"
#include "platform/std_streams.h"
#include "tvx/framework/object_factory.h"
#include "tvx/framework/world_binding.h"
#include "vorn2/refcount.h"

// The engine points the standard streams at nothing until a log file is
// set: libFuzzer's report of a fault (a leak found at exit among them)
// would be lost.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    plat::restoreStandardStreams();
    return 0;
}

// Nothing more done with an object.
struct Nothing {
    template <class Object>
    void operator()(Object&) const {}
};

// Object: the class; World: the world it is read in; fresh() makes a local
// one with its version; same(a, b) compares what the records carry;
// updated(o) runs on an object once an update has been read into it, and
// show(o) on one a whole record made.
template <class Object, class World = wire_World, class Fresh, class Same, class Updated = Nothing,
          class Show = Nothing>
int fuzzPlayerClass(const uint8_t* data, size_t size, Fresh fresh, Same same, Updated updated = Updated{},
                    Show show = Show{}) {
    if (size < 5 || size > (1 << 16)) return 0;
    runWorld<World>();
    const int mode = data[0] % 3;
    const unsigned apply = unsigned(data[1]) | unsigned(data[2]) << 8 | unsigned(data[3]) << 16 |
                           unsigned(data[4]) << 24;
    // A copy of exactly the data, so that a read past its end is caught.
    std::vector<char> bytes(data + 5, data + size);
    const char* begin = bytes.data();
    const char* end = begin + bytes.size();
    const char* cursor = begin;
    if (mode == 0) {
        u_RefPtr<Object> o = fresh();
        auto* v = o->state();
        if (!v) std::abort();
        v->unserialize(0, &cursor, end, apply);
        if (cursor < begin || cursor > end) std::abort();
        updated(*o);
        o->destroy();
        return 0;
    }
    const bool fromSave = mode == 2;
    // As the factory keeps it: with the maker's reference once it read.
    auto o = u_RefPtr<Object>::adopt(static_cast<Object*>(createFromStream<Object>(&cursor, end, fromSave)));
    if (cursor < begin || cursor > end) std::abort();
    if (!o) return 0;
    if (auto* v = o->state()) {
        const int length =
            fromSave ? o->_saveSerializeLength() + v->_saveSerializeLength() : v->serializeLength(v, ~0u);
        const int refs = fromSave ? o->_saveFixupCount() + v->_saveFixupCount() : v->fixupCount(v, ~0u);
        std::vector<char> back(static_cast<size_t>(length));
        std::vector<char*> fixups(size_t(refs) + 1);
        char* out = back.data();
        char** fix = fixups.data();
        if (fromSave) {
            o->_saveSerialize(&out, &fix);
            v->_saveSerialize(&out, &fix);
        } else {
            v->_serializeObject(v, &out, &fix, v);
            v->_serializeVersion(v, &out, &fix, v, ~0u);
        }
        if (out != back.data() + back.size() || fix != fixups.data() + refs) std::abort();
        const char* again = back.data();
        auto q = u_RefPtr<Object>::adopt(
            static_cast<Object*>(createFromStream<Object>(&again, back.data() + back.size(), fromSave)));
        if (!q || !q->state() || again != back.data() + back.size() || !same(*q, *o)) std::abort();
        q->destroy();
        show(*o);
    }
    o->destroy();
    return 0;
}
