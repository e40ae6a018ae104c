// Projectiles and projectile types as a peer or a saved game gives them:
// creation records and saved records of both classes. The read stays
// inside the record, a cut or damaged one builds nothing, and a built
// object writes back a record of exactly the length it announces, which
// builds the same fields again.
//
// Input: the first byte's bit 0x80 says whether the record is a saved one,
// bit 0x01 whether it is a projectile type's (else a projectile's); the
// rest is the record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/tvx_fuzz_streams.h"
#include "fuzz/tvx_run_world.h"
#include "tvx/combat/tvx_projectile_controller.h"
#include "tvx/combat/tvx_projectile_type.h"
#include "tvx/framework/object_factory.h"
#include "tvx/framework/tests/binding_doubles.h"
#include "tvx/framework/tests/object_records.h"
#include "tvx/framework/tests/probe_class.h"
#include "vorn2/refcount.h"

namespace {

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool same(tvx_ProjectileController& a, tvx_ProjectileController& b) {
    return sameBits(a.age, b.age) && sameBits(a.lifetime, b.lifetime) && sameBits(a.bounciness, b.bounciness) &&
           a.launching == b.launching && a.stopped == b.stopped && sameBits(a.hitPoints, b.hitPoints) &&
           sameBits(a.healthScale, b.healthScale) && a.bounceCount == b.bounceCount;
}

bool same(tvx_ProjectileModelType& a, tvx_ProjectileModelType& b) {
    return a.flightAnim == b.flightAnim && a.impactDamage == b.impactDamage && a.maxBounce == b.maxBounce &&
           a.worldImpactResult == b.worldImpactResult && a.playerImpactResult == b.playerImpactResult &&
           sameBits(a.expireTime, b.expireTime) && a.remoteDetonation == b.remoteDetonation;
}

template <class T>
void check(const std::vector<char>& record, bool fromSave) {
    const char* cursor = record.data();
    const char* end = record.data() + record.size();
    wire_Object* made = createFromStream<T>(&cursor, end, fromSave);
    if (cursor < record.data() || cursor > end) std::abort();
    if (!made) return;
    auto object = u_RefPtr<T>::adopt(static_cast<T*>(made));
    if (!object->getMainVersion()) std::abort();
    const ObjectRecord written = recordOf(object.get(), fromSave);
    if (!written.whole || !written.slotsFilled) std::abort();
    const char* again = written.bytes.data();
    wire_Object* remade = createFromStream<T>(&again, written.bytes.data() + written.bytes.size(), fromSave);
    if (!remade) std::abort();
    auto back = u_RefPtr<T>::adopt(static_cast<T*>(remade));
    if (fromSave && !same(*object, *back)) std::abort();
    back->destroy();
    object->destroy();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1 << 16)) return 0;
    TestWorld* w = runWorld<TestWorld>();
    const bool fromSave = (data[0] & 0x80) != 0;
    const std::vector<char> record(data + 1, data + size);
    if (data[0] & 0x01)
        check<tvx_ProjectileModelType>(record, fromSave);
    else
        check<tvx_ProjectileController>(record, fromSave);
    wire_World_delDeadObjects(w->world());
    wire_World_commitAddDel(w->world());
    return 0;
}
