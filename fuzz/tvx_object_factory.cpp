// Creation records and saved records, as peers and saved games deliver them,
// through the game's object factory into the framework's stream
// construction: nothing may read outside the record, a record that does not
// read leaves no object behind, and an object that was built writes back a
// record of exactly the length it announces; the record read again as an
// update of that object stays inside it too; once destroyed and dropped by
// the world, the object holds no count of itself and nothing else does.
//
// Input: one byte choosing the class id (even: the probe class, odd: the
// byte's half as an id for the game's factory, which builds the game's ids
// and hands lower ones to the framework's), the bit 0x80 of the next byte
// whether the record is a saved one and its bit 0x40 whether the game's
// factory is a server's, which takes from peers only what clients send;
// the rest is the record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/tvx_fuzz_streams.h"
#include "fuzz/tvx_run_world.h"
#include "tvx/framework/tests/binding_doubles.h"
#include "tvx/framework/tests/object_records.h"
// The probe class of the framework's tests, built into this target too.
#include "tvx/framework/tests/probe_class.h"
#include "tvx/rules/class_ids.h"
#include "tvx/rules/tvx_object_factory.h"
#include "vorn2/refcount.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    TestWorld* w = runWorld<TestWorld>();
    int typeId = data[0] % 2 == 0 ? kProbeClassId : data[0] / 2;
    bool fromSave = (data[1] & 0x80) != 0;
    // A copy of exactly the record, so that a read past its end is caught.
    std::vector<char> record(data + 2, data + size);
    char* begin = record.empty() ? nullptr : record.data();
    const char* cursor = begin;
    const char* end = begin ? begin + record.size() : nullptr;
    int live = Probe::live;
    ProbeFactory probes;
    tvx_ObjectFactory game;
    const bool server = (data[1] & 0x40) != 0;
    static const int kFromClients[] = {kFrameworkMessageClassId, kPlayerControllerClassId, kCommandMessageClassId, 0};
    if (server) game.setTypeFilter(kFromClients, false);
    wire_ObjectFactory& factory = data[0] % 2 == 0 ? static_cast<wire_ObjectFactory&>(probes) : game;
    wire_Object* made = begin ? factory.createObject(typeId, &cursor, end, fromSave) : nullptr;
    // A server builds nothing a client does not send, unless it is its own
    // saved object.
    if (made && data[0] % 2 == 1 && server && !fromSave && !game.allows(typeId)) std::abort();
    if (!made) {
        if (Probe::live != live) std::abort();
        return 0;
    }
    if (cursor < begin || cursor > end) std::abort();
    // Any class: the framework's factory builds models and cameras too.
    auto probe = u_RefPtr<wire_Object>::adopt(made);
    u_WeakPtr<wire_Object> watch(made);
    wire_Version* main = probe->getMainVersion();
    if (!main) std::abort();
    const ObjectRecord written = recordOf(probe.get(), false);
    if (!written.whole || !written.slotsFilled) std::abort();
    // The same bytes as an update of the new object: a group mask and the
    // fields it selects, read within the record's end or refused.
    const char* update = begin;
    if (main->unserialize(0, &update, end, ~0u) && (update < begin || update > end)) std::abort();
    w->giveObject(probe);
    probe->destroy();
    probe.reset();
    wire_World_delDeadObjects(w->world());
    wire_World_commitAddDel(w->world());
    // Once destroyed and let go by the world (which takes it in above and
    // drops what is dead here), nothing but the watch holds it.
    wire_World_delDeadObjects(w->world());
    if (u_Refcount_refs(watch->engine) != 1) std::abort();
    watch.reset();
    if (Probe::live != live) std::abort();
    return 0;
}
