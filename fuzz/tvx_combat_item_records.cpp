// The saved object records of corpses and pickup items as a saved game
// gives them to the game's factory: no read leaves its data, a record cut
// short builds no object with a version, and one that reads saves a record
// that reads back to the same record again.
//
// Input: the first byte chooses the class (even: the dead body, odd: the
// item); the rest is the object's saved record, then its version's.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/tvx_fuzz_streams.h"
#include "fuzz/tvx_run_world.h"
#include "tvx/combat/items/dead_body_controller.h"
#include "tvx/combat/items/item_controller.h"
#include "tvx/framework/object_factory.h"
#include "tvx/framework/tests/binding_doubles.h"
#include "tvx/framework/tests/object_records.h"
// The probe class of the framework's tests, which its test world makes.
#include "tvx/framework/tests/probe_class.h"

namespace {

template <class T>
void roundTrip(const uint8_t* data, size_t size) {
    const char* begin = reinterpret_cast<const char*>(data);
    const char* at = begin;
    wire_Object* made = createFromStream<T>(&at, begin + size, true);
    if (!made) return;
    auto object = u_RefPtr<wire_Object>::adopt(made);
    if (at > begin + size) std::abort();
    if (!object->getMainVersion()) {
        object->destroy();
        return;
    }
    const ObjectRecord once = recordOf(object.get(), true);
    if (!once.whole) std::abort();
    const char* again = once.bytes.data();
    wire_Object* back = createFromStream<T>(&again, once.bytes.data() + once.bytes.size(), true);
    if (!back) std::abort();
    auto second = u_RefPtr<wire_Object>::adopt(back);
    if (!second->getMainVersion()) std::abort();
    const ObjectRecord twice = recordOf(second.get(), true);
    if (twice.bytes != once.bytes) std::abort();
    second->destroy();
    object->destroy();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1 << 14)) return 0;
    TestWorld* w = runWorld<TestWorld>();
    if (data[0] & 1)
        roundTrip<tvx_ItemController>(data + 1, size - 1);
    else
        roundTrip<tvx_DeadBodyController>(data + 1, size - 1);
    wire_World_delDeadObjects(w->world());
    return 0;
}
