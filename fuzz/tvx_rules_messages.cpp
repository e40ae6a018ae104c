// The game's message classes as a peer sends them and a saved game holds
// them: no read leaves its record, a record that does not read makes no
// object, and a message that was made writes a record that reads back to
// the same record.
//
// Input: one byte choosing the class (its low three bits, in class-id
// order) and whether the record is a saved one (bit 0x80); the rest is the
// record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/tvx_fuzz_streams.h"
#include "fuzz/tvx_run_world.h"
#include "tvx/framework/tests/object_records.h"
#include "tvx/framework/world_binding.h"
#include "tvx/rules/messages/message_classes.h"

namespace {

constexpr int kClasses[] = {kIndexMessageClassId,         kPlayerMessageClassId,        kPlayerIndexMessageClassId,
                            kPlayersIndexMessageClassId,  kCommandMessageClassId,       kHandleCommandMessageClassId,
                            kInterfaceCommandMessageClassId, kPlaySoundMessageClassId};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1 << 16)) return 0;
    runWorld<wire_World>();
    const int classId = kClasses[data[0] & 7];
    const bool fromSave = (data[0] & 0x80) != 0;
    std::vector<char> record(data + 1, data + size);
    const char* begin = record.data();
    const char* end = begin + record.size();
    const char* cursor = begin;
    auto made = u_RefPtr<wire_Object>::adopt(createMessageObject(classId, &cursor, end, fromSave));
    if (cursor < begin || cursor > end) std::abort();
    if (!made) return 0;
    if (!made->getMainVersion() || made->getTypeId() != classId) std::abort();
    const ObjectRecord back = recordOf(made.get(), fromSave);
    if (!back.whole || !back.slotsFilled) std::abort();
    // What was written reads back, and writes the same bytes again (a
    // record need not be in its shortest form, a written one is).
    const char* again = back.bytes.data();
    auto remade = u_RefPtr<wire_Object>::adopt(
        createMessageObject(classId, &again, back.bytes.data() + back.bytes.size(), fromSave));
    if (!remade || again != back.bytes.data() + back.bytes.size()) std::abort();
    const ObjectRecord twice = recordOf(remade.get(), fromSave);
    if (twice.bytes != back.bytes) std::abort();
    remade->destroy();
    made->destroy();
    return 0;
}
