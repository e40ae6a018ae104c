// The use action: what lies within reach in front of the player is used
// when the use counter of the controller's version changes, at once on the
// using client and again on the server when the counter arrives. On the
// server, using another player opens the use menu on the user's client.
#include "tvx/framework/api_clock.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/models/model.h"
#include "tvx/models/model_joint.h"
#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/players/damage/player_brain.h"
#include "tvx/players/tvx_player.h"
#include "tvx/rules/messages/message_classes.h"
#include "tvx/scene/level_scene.h"
#include "tvx/scene/model_bound.h"
#include "tvx/scene/scene_collision.h"
#include "vorn2/refcount.h"

namespace {

// What the use ray stops at: the level, and the bounds of things and
// players.
constexpr uint32_t kUseMask = 0x20000003;

}  // namespace

void tvx_PlayerControllerVersion::changeUseCount(const uint8_t& value) {
    if (tvx_PlayerController* c = controller())
        c->setUseByte(value);
    else
        useCount = value;
}

void tvx_PlayerController::setUseByte(uint8_t value) {
    tvx_PlayerControllerVersion* v = state();
    if (!v || v->useCount == value) return;
    v->useCount = value;
    performUse();
}

void tvx_PlayerController::performUse() {
    qx_Model* model = getModel();
    if (!cameraJoint || !model || model->isDead()) return;
    vec3 forward;
    getViewDirection(forward);
    if (cameraJoint->flags() & CSystem::kOutOfDate) cameraJoint->updateWorld();
    const vec3 start = cameraJoint->world().forward.position;
    const vec3 end = start.add(forward.mulScalar(kUseReach));
    qx_Game* game = qx_Game::getGame();
    qx_Scene* scene = game ? game->getScene() : nullptr;
    qx_ScenePS* collision = scene ? scene->collisionSystem() : nullptr;
    if (!collision) return;
    RayCastResult hit;
    const float a[3] = {start.x, start.y, start.z}, b[3] = {end.x, end.y, end.z};
    if (collision->castRay(hit, a, b, kUseMask, true, this, nullptr, nullptr) || !hit.bound) return;
    auto* used = dynamic_cast<qx_BoundedController*>(hit.bound->owner());
    if (!used || used->isDead()) return;
    wire_Observer* owner = getOwner();
    if (game->isServer() && dynamic_cast<tvx_PlayerController*>(used) && owner) {
        auto menu = u_RefPtr<wire_Object>::adopt(
            new tvx_InterfaceCommandMessage(owner, "usemenu", tvx_InterfaceCommandMessage::kShow, true));
        if (menu && menu->getMainVersion()) game->giveObject(menu);
        useTarget = used;
        useTime = gameClock().sample();
        return;
    }
    used->use(this, 0, end.sub(start));
}

bool tvx_PlayerController::use(qx_BoundedController* user, int32_t number, const vec3& vector) {
    auto* by = dynamic_cast<tvx_PlayerController*>(user);
    tvx_Player* own = livePlayer();
    if (!by || by->isDead() || !own) return false;
    return own->notifyAIUsed(by, number, vector);
}

bool tvx_Player::notifyAIUsed(tvx_PlayerController* user, int32_t number, const vec3& vector) {
    if (!user || user->isDead()) return false;
    if (ai.isDead()) {
        ai.reset();
        return false;
    }
    auto* brain = dynamic_cast<tvx_PlayerBrain*>(ai.get());
    return brain && brain->notifyUsed(user, number, vector);
}

bool tvx_PlayerController::useCurrentTarget(uint8_t entry) {
    if (useTarget.isDead()) {
        useTarget.reset();
        return false;
    }
    return useTarget->use(this, entry, vec3{0, 0, 0});
}
