#include "tvx/combat/tvx_combat_sections.h"

#include <cstring>

#include "tvx/combat/combat_records.h"
#include "tvx/combat/tvx_damage_types.h"
#include "tvx/combat/tvx_explosion_type.h"
#include "tvx/combat/tvx_projectile_type.h"
#include "tvx/rules/tvx_game.h"
#include "tvx/scene/level_scene.h"
#include "vorn2/runtime.h"

namespace {

// Saved games keep a type's name in 256 bytes: a longer one is refused as
// it is read, so a saved name is never cut.
bool nameFits(const char* section, const char* name) {
    if (name && std::strlen(name) <= combat_records::kMaxName) return true;
    slog("^1%s block refused: its name is longer than %u characters", section, unsigned(combat_records::kMaxName));
    return false;
}

template <class Type>
u_RefPtr<wire_Object> make(const char* section, const char* name, qx_Scene* scene) {
    if (!scene || !nameFits(section, name)) return {};
    return u_RefPtr<wire_Object>(u_RefPtr<Type>::adopt(new Type(name, scene)));
}

}  // namespace

void registerCombatSections() {
    tvx_Game::setSectionFactory("TrackedDamage", [](const char* name, qx_Scene* scene) {
        return make<tvx_TrackedDamageType>("TrackedDamage", name, scene);
    });
    tvx_Game::setSectionFactory("DamageVolume", [](const char* name, qx_Scene* scene) {
        return make<tvx_DamageVolumeType>("DamageVolume", name, scene);
    });
    tvx_Game::setSectionFactory("Explosion", [](const char* name, qx_Scene* scene) {
        return make<tvx_ExplosionType>("Explosion", name, scene);
    });
    // A model type: a plain reference, the type took its scene's as it was
    // made. Without a scene it makes none.
    tvx_Game::setSectionFactory("Projectile", [](const char* name, qx_Scene* scene) {
        if (!scene || !nameFits("Projectile", name)) return u_RefPtr<wire_Object>();
        return u_RefPtr<wire_Object>(new tvx_ProjectileModelType(name, scene, true));
    });
}
