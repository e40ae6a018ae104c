// Once a frame: the weapon timers, the ready byte and the fire inputs of a
// dead or inactive local player, the use target's expiry and the passed-out
// clock; then the motion update around the base step.
#include "tvx/framework/api_clock.h"
#include "tvx/models/model.h"
#include "tvx/models/model_version.h"
#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/players/tvx_player.h"
#include "tvx/rules/tvx_game.h"
#include "tvx/scene/model_interaction.h"

namespace {

double seconds(u_Time later, u_Time earlier) {
    return double(u_Time_diff(later, earlier)) * gameClock().secondsPerTick;
}

constexpr float kBlockerDistance = 0.125f;

}  // namespace

void tvx_PlayerController::setFireHeld(int8_t value, int mode) {
    tvx_PlayerControllerVersion* v = state();
    if (!v) return;
    int8_t& held = mode == 0 ? v->fireHeld0 : v->fireHeld1;
    if (held != value) held = value;
}

void tvx_PlayerController::ageTo(const u_Time& time) {
    const double dt = seconds(time, targetStepTime());
    if (dt <= 0) return;
    qx_ModelController::ageTo(time);
    if (useTarget && (useTarget.isDead() || seconds(time, useTime) > kUseTargetSeconds)) useTarget.reset();
    tvx_PlayerControllerVersion* v = state();
    if (v) v->movementState |= tvx_PlayerControllerVersion::kStill;
    tvx_Game* game = tvx_Game::get();
    if (isLocal() && (isPlayerDead() || !getModel() || isPausedFlag())) {
        setFireHeld(0, 0);
        setFireHeld(0, 1);
        if (v) {
            const bool live = livePrivatePlayer() && livePlayer();
            v->ready = !live ? int8_t(-1) : game && game->action(kActionFire1).value != 0 ? 1 : 0;
        }
    } else {
        if (switchTimer > 0) switchTimer -= float(dt);
        if (reloadTimer > 0) reloadTimer -= float(dt);
        chargeTime[0] += dt;
        chargeTime[1] += dt;
    }
    if (game && game->isClient() && isLocal()) {
        if (isToggleZoomWeapon())
            updateToggleZoom(float(dt));
        else
            updateHoldZoom(float(dt));
    }
    if (game && game->isServer() && livePlayerModel()) {
        if (tvx_Player* p = livePlayer(); p && p->state())
            passedOutTime = p->state()->flags & tvx_Player::kPassedOut ? passedOutTime + float(dt) : 0.0f;
    }
}

void tvx_PlayerController::updateMotion() {
    frameTime = float(seconds(targetStepTime(), lastStepTime()));
    qx_ModelBound* own = bound();
    for (auto it = pendingInteractions.begin(); it != pendingInteractions.end();) {
        qx_ModelInteraction* i = it->get();
        if (!i) {
            it = pendingInteractions.erase(it);
            continue;
        }
        i->computeDistance();
        if (i->distance < kBlockerDistance) {
            Blocker& b = blockers.emplace_back();
            b.interaction.set(i);
            b.other = i->a == own ? i->b : i->a;
            i->unlink();
            it = pendingInteractions.erase(it);
        } else {
            ++it;
        }
    }
    qx_ModelController::updateMotion();
    if (!isLocal())
        if (qx_Model* model = getModel(); model && model->state())
            model->state()->velocity = movementMode == kHumanPlayer ? velocity : vec3{0, 0, 0};
    // A walking player never keeps an upward speed.
    if (!flying && !airborne && climbing == 0 && velocity.z > 0) velocity.z = 0;
    if (climbing > 0) --climbing;
}
