// The game's message classes as a peer sends them and a saved game holds
// them: no read leaves its record, a record that does not read makes no
// object, and a message that was made writes back the same bytes.
//
// Input: one byte choosing the class (its low three bits, in class-id
// order) and whether the record is a saved one (bit 0x80); the rest is the
// record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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
    // References and sounds write what the record resolved to, which need
    // not be the bytes read; everything else comes back as it was.
    if (back.references == 0 && !fromSave && classId != kPlaySoundMessageClassId &&
        (back.bytes.size() != size_t(cursor - begin) ||
                                                      std::memcmp(back.bytes.data(), begin, back.bytes.size()) != 0))
        std::abort();
    made->destroy();
    return 0;
}
