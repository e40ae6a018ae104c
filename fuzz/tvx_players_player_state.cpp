// The player's replicated state as a peer and a saved game feed it: updates
// with any mask and apply mask, creation records and saved records. No read
// leaves its data; a record that reads whole writes back to the same length
// and reads back to the same fields.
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
#include "tvx/players/tvx_player.h"

namespace {

bool sameFields(const tvx_PlayerVersion& a, const tvx_PlayerVersion& b) {
    return a.staminaState == b.staminaState && a.armour0 == b.armour0 && a.armour5 == b.armour5 &&
           a.flags == b.flags && a.frags == b.frags && a.fifthCounter == b.fifthCounter &&
           a.activeMods == b.activeMods && a.modToggles == b.modToggles && a.model.get() == b.model.get() &&
           a.scene.get() == b.scene.get() && a.cheats == b.cheats && a.name == b.name && a.team == b.team &&
           a.ping == b.ping && a.rulesState == b.rulesState;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5 || size > (1 << 16)) return 0;
    runWorld<wire_World>();
    const int mode = data[0] % 3;
    const unsigned apply = unsigned(data[1]) | unsigned(data[2]) << 8 | unsigned(data[3]) << 16 |
                           unsigned(data[4]) << 24;
    std::vector<char> bytes(data + 5, data + size);
    const char* begin = bytes.data();
    const char* end = begin + bytes.size();
    const char* cursor = begin;
    if (mode == 0) {
        auto p = u_RefPtr<tvx_Player>::adopt(new tvx_Player(nullptr, true));
        tvx_PlayerVersion* v = p->state();
        if (!v) std::abort();
        v->unserialize(0, &cursor, end, apply);
        if (cursor < begin || cursor > end || v->name.size() > tvx_PlayerVersion::kMaxNameLength) std::abort();
        p->destroy();
        return 0;
    }
    const bool fromSave = mode == 2;
    auto p = u_RefPtr<tvx_Player>::adopt(new tvx_Player(&cursor, end, fromSave, true));
    if (cursor < begin || cursor > end) std::abort();
    if (tvx_PlayerVersion* v = p->state()) {
        const int length = fromSave ? p->_saveSerializeLength() + v->_saveSerializeLength() : v->serializeLength(v, ~0u);
        const int refs = fromSave ? p->_saveFixupCount() + v->_saveFixupCount() : v->fixupCount(v, ~0u);
        std::vector<char> back(static_cast<size_t>(length));
        std::vector<char*> fixups(size_t(refs) + 1);
        char* out = back.data();
        char** fix = fixups.data();
        if (fromSave) {
            p->_saveSerialize(&out, &fix);
            v->_saveSerialize(&out, &fix);
        } else {
            v->_serializeObject(v, &out, &fix, v);
            v->_serializeVersion(v, &out, &fix, v, ~0u);
        }
        if (out != back.data() + back.size() || fix != fixups.data() + refs) std::abort();
        const char* again = back.data();
        auto q = u_RefPtr<tvx_Player>::adopt(new tvx_Player(&again, back.data() + back.size(), fromSave, true));
        if (!q->state() || again != back.data() + back.size() || !sameFields(*q->state(), *v)) std::abort();
        if (fromSave && q->armourJoints != p->armourJoints) std::abort();
        q->destroy();
    }
    p->destroy();
    return 0;
}
