// The weapon a dying player drops: a one-shot pickup of the weapon's own
// model, thrown forward and up from where the player fell, that gives at
// most the ammunition the player still had and goes when taken or after
// half a minute.
#include <algorithm>

#include "tvx/combat/items/item_controller.h"
#include "tvx/combat/types/weapon_model_type.h"
#include "tvx/models/model_version.h"
#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/players/model/player_model.h"
#include "tvx/players/tvx_player.h"
#include "tvx/players/type/player_model_type.h"
#include "tvx/rules/tvx_game.h"
#include "tvx/scene/level_scene.h"

namespace {

constexpr float kThrowSpeed = 100.0f;
constexpr float kThrowLift = 150.0f;

}  // namespace

void tvx_PlayerModel::dropWeapon() {
    tvx_Game* game = tvx_Game::get();
    tvx_Player* p = livePlayer();
    tvx_PrivatePlayer* pp = p ? p->livePrivatePlayer() : nullptr;
    tvx_PlayerModelType* type = playerType();
    if (!game || !game->isServer() || !p || !p->liveController() || !pp || !pp->state() || !type || !state()) return;
    // The weapon the player holds: its selection, which the model shows.
    tvx_WeaponModelType* weapon = type->getWeaponType(pp->state()->selectedSlot);
    auto* scene = dynamic_cast<qx_Scene*>(weapon ? weapon->scene() : nullptr);
    if (!weapon || weapon->filename().empty() || !scene) return;
    u_RefPtr<qx_ModelType> base = scene->getModelType(weapon->getBaseTypeName(), false);
    tvx_ItemController* item = base ? game->createItemController() : nullptr;
    if (!item) return;
    JointPose at = getFrame();
    u_RefPtr<qx_Model> thrown = scene->newModelAt(base.get(), at);
    item->oneShot = true;
    item->reportMask = 1;
    if (!thrown || !thrown->state()) {
        item->destroy();
        return;
    }
    mat3 r;
    at.q.toMatrix(r);
    const vec3 forward = r.column(1);
    qx_ModelVersion* mv = thrown->state();
    mv->velocity = vec3{forward.x * kThrowSpeed, forward.y * kThrowSpeed, forward.z * kThrowSpeed + kThrowLift};
    if (!item->setModel(thrown.get())) {
        item->destroy();
        thrown->destroy();
        return;
    }
    item->setDamageImmunity(tvx_ItemController::kDroppedImmunity);
    item->expiryTimer = tvx_ItemController::kDroppedLifetime;
    if (item->giveAmmoType >= 0) item->giveAmmoCount = std::min(item->giveAmmoCount, pp->getAmmo(item->giveAmmoType));
    if (item->giveAmmoType2 >= 0)
        item->giveAmmoCount2 = std::min(item->giveAmmoCount2, pp->getAmmo(item->giveAmmoType2));
    mv->setPickupMode(false);
    mv->acceleration = vec3{0, 0, scene->verticalGravity()};
    mv->resetMotion();
    removeWeaponModel();
}
