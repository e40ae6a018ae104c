// The scene controller's creation and saved records as a peer or a saved
// game gives them: the read stays inside the record, a cut or damaged one
// builds nothing, and a built controller writes back a record of exactly
// the length it announces.
//
// Input: bit 0x80 of the first byte whether the record is a saved one; the
// rest is the record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/tvx_fuzz_streams.h"
#include "fuzz/tvx_run_world.h"
#include "tvx/framework/object_factory.h"
#include "tvx/framework/tests/binding_doubles.h"
#include "tvx/framework/tests/object_records.h"
// The probe class of the framework's tests, which its test world makes.
#include "tvx/framework/tests/probe_class.h"
#include "tvx/scene/scene_controller.h"
#include "vorn2/refcount.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    TestWorld* w = runWorld<TestWorld>();
    const bool fromSave = (data[0] & 0x80) != 0;
    std::vector<char> record(data + 1, data + size);
    const char* cursor = record.data();
    const char* end = record.data() + record.size();
    wire_Object* made = createFromStream<qx_SceneController>(&cursor, end, fromSave);
    if (!made) return 0;
    if (cursor < record.data() || cursor > end) std::abort();
    auto controller = u_RefPtr<wire_Object>::adopt(made);
    if (!controller->getMainVersion()) std::abort();
    const ObjectRecord written = recordOf(controller.get(), false);
    if (!written.whole || !written.slotsFilled) std::abort();
    w->giveObject(controller);
    controller->destroy();
    controller.reset();
    wire_World_delDeadObjects(w->world());
    wire_World_commitAddDel(w->world());
    return 0;
}
