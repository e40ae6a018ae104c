// The game level's creation and saved records as a peer or a saved game
// gives them: the read stays inside the record, a cut or damaged one builds
// nothing, and a built scene writes back a record of exactly the length it
// announces, which reads back to the same settings; a client's views then
// show the level's load page and run on a state the record's bytes give.
//
// Input: bit 0x80 of the first byte whether the record is a saved one; the
// rest is the record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/tvx_client_view.h"
#include "fuzz/tvx_fuzz_streams.h"
#include "fuzz/tvx_run_world.h"
#include "tvx/framework/object_factory.h"
#include "tvx/framework/tests/binding_doubles.h"
#include "tvx/framework/tests/object_records.h"
// The probe class of the framework's tests, which its test world makes.
#include "tvx/framework/tests/probe_class.h"
#include "tvx/rules/tvx_scene.h"
#include "vorn2/refcount.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    ViewClient* w = runWorld<ViewClient>();
    const bool fromSave = (data[0] & 0x80) != 0;
    std::vector<char> record(data + 1, data + size);
    const char* cursor = record.data();
    const char* end = record.data() + record.size();
    wire_Object* made = createFromStream<tvx_Scene>(&cursor, end, fromSave);
    if (!made) return 0;
    if (cursor < record.data() || cursor > end) std::abort();
    auto scene = u_RefPtr<tvx_Scene>::adopt(static_cast<tvx_Scene*>(made));
    if (!scene->getMainVersion()) std::abort();
    const ObjectRecord written = recordOf(scene.get(), false);
    if (!written.whole || !written.slotsFilled) std::abort();
    std::vector<char> settings(size_t(scene->settingsLength()));
    char* out = settings.data();
    scene->writeSettings(&out);
    if (out != settings.data() + settings.size()) std::abort();
    auto copy = u_RefPtr<tvx_Scene>::adopt(new tvx_Scene(nullptr, "", false));
    const char* in = settings.data();
    if (!copy->readSettings(&in, settings.data() + settings.size()) || in != out) std::abort();
    if (copy->levelTitle != scene->levelTitle || copy->ambientSounds != scene->ambientSounds ||
        copy->fallDamageMask != scene->fallDamageMask)
        std::abort();
    w->showViews(int32_t(data[size - 1]) - 128, scene->levelLoadPage);
    w->giveObject(u_RefPtr<wire_Object>(scene.get()));
    scene->destroy();
    copy->destroy();
    scene.reset();
    wire_World_delDeadObjects(w->world());
    wire_World_commitAddDel(w->world());
    return 0;
}
