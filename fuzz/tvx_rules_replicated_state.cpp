// The replicated-state kit's readers as peers and saved games feed them:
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

#include "fuzz/tvx_fuzz_streams.h"
#include "fuzz/tvx_run_world.h"
#include "tvx/framework/world_binding.h"
#include "tvx/rules/tests/gauge_class.h"

namespace {

bool sameFields(const GaugeVersion& a, const GaugeVersion& b) {
    return a.flags == b.flags && a.score == b.score && a.target.get() == b.target.get() && a.name == b.name &&
           a.shots == b.shots && a.aim == b.aim && a.level == b.level && a.ammo == b.ammo &&
           (a.health == b.health || (a.health != a.health && b.health != b.health));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5 || size > (1 << 16)) return 0;
    runWorld<wire_World>();
    const int mode = data[0] % 3;
    const unsigned apply = unsigned(data[1]) | unsigned(data[2]) << 8 | unsigned(data[3]) << 16 |
                           unsigned(data[4]) << 24;
    // A copy of exactly the data, so that a read past its end is caught.
    std::vector<char> bytes(data + 5, data + size);
    const char* begin = bytes.data();
    const char* end = begin + bytes.size();
    const char* cursor = begin;
    if (mode == 0) {
        auto g = u_RefPtr<Gauge>::adopt(new Gauge(nullptr, 0));
        GaugeVersion* v = g->state();
        if (!v) std::abort();
        v->unserialize(0, &cursor, end, apply);
        if (cursor < begin || cursor > end) std::abort();
        g->destroy();
        return 0;
    }
    const bool fromSave = mode == 2;
    auto g = u_RefPtr<Gauge>::adopt(new Gauge(&cursor, end, fromSave, true));
    if (cursor < begin || cursor > end) std::abort();
    if (GaugeVersion* v = g->state()) {
        // What was read writes back to the length it took.
        GaugeVersion* main = v;
        const int length = fromSave ? g->_saveSerializeLength() + main->_saveSerializeLength()
                                    : main->serializeLength(main, ~0u);
        const int refs = fromSave ? g->_saveFixupCount() + main->_saveFixupCount() : main->fixupCount(main, ~0u);
        std::vector<char> back(static_cast<size_t>(length));
        std::vector<char*> fixups(size_t(refs) + 1);
        char* out = back.data();
        char** fix = fixups.data();
        if (fromSave) {
            g->_saveSerialize(&out, &fix);
            main->_saveSerialize(&out, &fix);
        } else {
            main->_serializeObject(main, &out, &fix, main);
            main->_serializeVersion(main, &out, &fix, main, ~0u);
        }
        if (out != back.data() + back.size() || fix != fixups.data() + refs) std::abort();
        const char* again = back.data();
        auto h = u_RefPtr<Gauge>::adopt(new Gauge(&again, back.data() + back.size(), fromSave, true));
        if (!h->state() || again != back.data() + back.size() || !sameFields(*h->state(), *v)) std::abort();
        h->destroy();
    }
    g->destroy();
    return 0;
}
