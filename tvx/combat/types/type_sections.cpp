#include "tvx/combat/types/type_sections.h"

#include <cstring>

#include "tvx/combat/types/armour_model_type.h"
#include "tvx/combat/types/weapon_model_type.h"
#include "tvx/rules/tvx_game.h"
#include "tvx/scene/level_scene.h"
#include "vorn2/refcount.h"

namespace {

// A type that entered its scene as it was made is live already: the
// maker's reference is a plain one then.
template <class T>
u_RefPtr<wire_Object> described(const char* name, qx_Scene* scene) {
    auto* type = new T(name, scene, true);
    if (!type->isBound()) {
        delete type;
        return {};
    }
    return std::strcmp(u_Refcount_stateName(type->engine), "born") == 0 ? u_RefPtr<wire_Object>::adopt(type)
                                                                         : u_RefPtr<wire_Object>(type);
}

}  // namespace

void registerCombatTypeSections() {
    if (!tvx_Game::sectionFactory("Weapon")) tvx_Game::setSectionFactory("Weapon", &described<tvx_WeaponModelType>);
    if (!tvx_Game::sectionFactory("Armour")) tvx_Game::setSectionFactory("Armour", &described<tvx_ArmourModelType>);
}
