// A step's wish: the velocity the player wants, a jump request and the view
// orientation, from a human's inputs on the machine that owns the controller
// or from a computer opponent's orders and desired view angles; and the
// teleport.
#include <algorithm>
#include <cmath>

#include "tvx/effects/effect_type.h"
#include "tvx/framework/exact_cast.h"
#include "tvx/framework/tools.h"
#include "tvx/models/model.h"
#include "tvx/models/model_version.h"
#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/players/tvx_player.h"
#include "tvx/players/tvx_private_player.h"
#include "tvx/players/type/player_model_type.h"
#include "tvx/rules/tvx_game.h"

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
// Radians per step for a full look input: 300 × π/40000.
constexpr double kLookStep = 300.0 * 7.853981435566218e-05;
constexpr float kPitchLimit = 1.413716694f;

float lookAmount(tvx_Game* game, tvx_Action which) {
    const float a = game ? game->action(which).amount : 0.0f;
    return std::isfinite(a) ? a : 0.0f;
}
bool pressed(tvx_Game* game, tvx_Action which) { return game && game->action(which).value != 0; }

float clampPitch(float pitch) {
    if (pitch > kPitchLimit) return tvx_PlayerController::kMaxPitch;
    if (pitch < -kPitchLimit) return -tvx_PlayerController::kMaxPitch;
    return pitch;
}

}  // namespace

tvx_PlayerModelType* tvx_PlayerController::playerTypeOf(qx_Model* model) {
    return model ? exactFirstCast<tvx_PlayerModelType>(model->type()) : nullptr;
}

qx_Model* tvx_PlayerController::livePlayerModel() {
    if (playerModel && playerModel.isDead()) playerModel.reset();
    return playerModel.get();
}

tvx_PlayerModelType* tvx_PlayerController::playerType() { return playerTypeOf(livePlayerModel()); }

bool tvx_PlayerController::canAct() {
    if (movementMode == kFreeSpectator) return true;
    if (isPlayerDead() || !livePlayerModel()) return false;
    tvx_Player* p = livePlayer();
    return !p || !p->state() || !(p->state()->flags & tvx_Player::kPassedOut);
}

float tvx_PlayerController::getSpeedMultiplier() {
    tvx_Player* p = livePlayer();
    tvx_PrivatePlayer* pp = livePrivatePlayer();
    if (!isLocal() || !p || !pp) return 1.0f;
    float crouch = 1.0f;
    if (tvx_PlayerModelType* type = playerType();
        type && !flying && state() && (state()->movementState & tvx_PlayerControllerVersion::kCrouching))
        crouch = type->crouch_speed_adj;
    return p->moveSpeedMul * pp->staminaSpeedFactor * crouch;
}

void tvx_PlayerController::yawRotation(JointPose& out) const {
    const float yaw = state() ? state()->queue.viewYaw : 0.0f;
    out.q = Quaternion{0, 0, std::sin(yaw / 2), std::cos(yaw / 2)};
}

void tvx_PlayerController::sampleInput(JointPose& body, vec3& wish, bool& jumpRequest, vec3& forward) {
    wish.setZero();
    forward.setZero();
    jumpRequest = false;
    tvx_PlayerControllerVersion* v = state();
    if (!v) return;
    tvx_Game* game = tvx_Game::get();
    const bool read = canAct() && isLocal();
    float& yaw = v->queue.viewYaw;
    float& pitch = v->queue.viewPitch;
    if (read) {
        yaw = float(yaw + (lookAmount(game, kActionLookLeft) - lookAmount(game, kActionLookRight)) * kLookStep);
        pitch = float(pitch + (lookAmount(game, kActionLookUp) - lookAmount(game, kActionLookDown)) * kLookStep);
        pitch = clampPitch(pitch);
        if (jumpTimer >= 0.25f) jumpRequest = pressed(game, kActionJump);
        // Held, it uses again every step.
        if (pressed(game, kActionUse)) setUseByte(uint8_t(v->useCount + 1));
    }
    yawRotation(body);
    const Quaternion& y = body.q;
    const float sp = std::sin(pitch / 2), cp = std::cos(pitch / 2);
    setViewRotation(Quaternion{y.w * sp, y.z * sp, y.z * cp, y.w * cp});
    wrapAngle2Pi(yaw);

    const Quaternion& q = viewRotation;
    const vec3 f{2 * (q.x * q.y - q.z * q.w), 1 - 2 * (q.x * q.x + q.z * q.z), 2 * (q.y * q.z + q.w * q.x)};
    const vec3 r{1 - 2 * (q.y * q.y + q.z * q.z), 2 * (q.x * q.y + q.z * q.w), 2 * (q.x * q.z - q.y * q.w)};
    forward = f;
    float speed = getSpeedMultiplier() * runSpeed;
    if (!pressed(game, kActionFast)) speed = std::min(speed, walkSpeed);
    if (read) {
        const float ahead = float(pressed(game, kActionFwd)) - float(pressed(game, kActionBack));
        const float side = float(pressed(game, kActionRight)) - float(pressed(game, kActionLeft));
        wish.set(f.x * ahead + r.x * side, f.y * ahead + r.y * side, f.z * ahead + r.z * side);
    }
    if (flying) {
        if (pressed(game, kActionJump))
            wish.z = 1.0f;
        else if (pressed(game, kActionCrouch))
            wish.z = -1.0f;
    } else if (climbing == 0) {
        wish.z = 0.0f;
    }
    if (!wish.isZero()) {
        const float len = wish.length();
        wish.set(wish.x * speed / len, wish.y * speed / len, wish.z * speed / len);
    }
}

void tvx_PlayerController::followMoveOrder(double, vec3& wish, bool& jumpRequest, vec3& forward) {
    wish.setZero();
    forward.setZero();
    jumpRequest = false;
    if (orderPositions.empty() || !canAct()) return;
    const vec3 target = orderPositions.front();
    jumpRequest = (orderFlags.front() & kOrderJump) != 0;
    const float speed = std::min(orderSpeeds.front(), getSpeedMultiplier() * runSpeed);
    qx_Model* model = getModel();
    const vec3 at = model && model->state() ? model->state()->position : vec3{0, 0, 0};
    wish.set(target.x - at.x, target.y - at.y, flying ? target.z - at.z : 0.0f);
    if (!wish.isZero()) {
        const float len = wish.length();
        wish.set(wish.x * speed / len, wish.y * speed / len, wish.z * speed / len);
    }
    orderPositions.erase(orderPositions.begin());
    orderStepTimes.erase(orderStepTimes.begin());
    orderSpeeds.erase(orderSpeeds.begin());
    orderFlags.erase(orderFlags.begin());
}

void tvx_PlayerController::turnTowardDesired(double time) {
    tvx_PlayerControllerVersion* v = state();
    if (!v || !canAct()) return;
    float& yaw = v->queue.viewYaw;
    float& pitch = v->queue.viewPitch;
    const float raw = std::fabs(desiredYaw - yaw);
    const float d = raw > kPi ? kTwoPi - raw : raw;
    tvx_PlayerModelType* type = playerType();
    if (!type) return;
    const float step = float(Tools::remap(d, 0.0f, kPi, type->ai_turn_rate[0], type->ai_turn_rate[1], false) * time);
    if (d < step)
        yaw = desiredYaw;
    else if ((desiredYaw > yaw && raw > kPi) || (desiredYaw < yaw && raw < kPi))
        yaw -= step;
    else
        yaw += step;
    // The pitch turns by the step of the yaw's difference.
    if (std::fabs(desiredPitch - pitch) >= step)
        pitch += desiredPitch > pitch ? step : -step;
    else
        pitch = desiredPitch;
    wrapAngle2Pi(yaw);
}

void tvx_PlayerController::teleportTo(const JointPose& frame) {
    qx_EffectType* effect = nullptr;
    if (tvx_Player* p = livePlayer())
        if (tvx_Scene* scene = p->getScene())
            effect = dynamic_cast<qx_EffectType*>(scene->getEffectType(scene->teleportEffect.c_str()));
    const Quaternion identity{0, 0, 0, 1};
    if (effect && state())
        effect->spawnAt(JointPose(identity, state()->queue.newest().vector, 0, 0, 0), false, nullptr, false);
    fallAnchor = frame.position;
    if (qx_Model* model = getModel()) model->setFrame(frame);
    if (effect) effect->spawnAt(JointPose(identity, frame.position, 0, 0, 0), false, nullptr, false);
}
