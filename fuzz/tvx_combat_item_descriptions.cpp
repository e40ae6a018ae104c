// "Item" blocks as a game folder's items.god or pickups.god give them: any
// text makes a model type without a fault, whose give keys name one of the
// ten ammunition words (or none) and counts a player can hold, and whose
// saved record reads back to the same give keys.
//
// Input: the block's text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/runtime/shared/god_reader.h"
#include "fuzz/tvx_fuzz_streams.h"
#include "fuzz/tvx_run_world.h"
#include "tvx/framework/object_factory.h"
#include "tvx/framework/tests/binding_doubles.h"
#include "tvx/framework/tests/object_records.h"
// The probe class of the framework's tests, which its test world makes.
#include "tvx/framework/tests/probe_class.h"
#include "tvx/models/character_model_type.h"

namespace {

bool fits(int32_t kind, int32_t count) { return kind >= -1 && kind <= 9 && count >= 0 && count <= 65535; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1 << 14)) return 0;
    TestWorld* w = runWorld<TestWorld>();
    // Without a scene: a scene keeps its types by name, each input's type
    // in the place of the last one's.
    auto type = u_RefPtr<qx_CharacterModelType>::adopt(new qx_CharacterModelType("fuzzed", nullptr, true));
    GodFileReader reader;
    reader.readBuffer(type.get(), reinterpret_cast<const char*>(data), int32_t(size));
    if (!fits(type->giveAmmoType, type->giveAmmoCount) || !fits(type->giveAmmoType2, type->giveAmmoCount2))
        std::abort();
    const ObjectRecord record = recordOf(type.get(), true);
    if (!record.whole || !record.slotsFilled) std::abort();
    const char* at = record.bytes.data();
    wire_Object* made = createFromStream<qx_CharacterModelType>(&at, record.bytes.data() + record.bytes.size(), true);
    if (!made) std::abort();
    auto back = u_RefPtr<qx_CharacterModelType>::adopt(static_cast<qx_CharacterModelType*>(made));
    if (back->giveWeapon != type->giveWeapon || back->giveArmour != type->giveArmour ||
        back->giveAmmoType != type->giveAmmoType || back->giveAmmoCount != type->giveAmmoCount ||
        back->giveAmmoType2 != type->giveAmmoType2 || back->giveAmmoCount2 != type->giveAmmoCount2 ||
        back->giveMod != type->giveMod || back->healthCount != type->healthCount ||
        back->healthMax != type->healthMax || back->staminaCount != type->staminaCount ||
        back->staminaMax != type->staminaMax)
        std::abort();
    back->destroy();
    type->destroy();
    wire_World_delDeadObjects(w->world());
    return 0;
}
