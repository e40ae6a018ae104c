// Where a player's shots start: the eye it records with each shot and the
// weapon's launch joint carried over to that eye. The server re-executes a
// client's shots from the recorded eye, but only from one it can believe;
// a projectile turns from its launch point towards what the eye looks at.
#include <algorithm>
#include <cmath>

#include "tvx/models/eighth_grid.h"
#include "tvx/models/model.h"
#include "tvx/models/model_joint.h"
#include "tvx/models/model_version.h"
#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/players/model/player_model.h"
#include "tvx/players/tvx_player.h"
#include "tvx/players/type/player_model_type.h"
#include "tvx/rules/tvx_scene.h"
#include "tvx/scene/ray_cast.h"
#include "tvx/scene/scene_collision.h"

namespace {

// How far a client's recorded eye may lie from where the server has it.
constexpr float kMaxEyeError = 4.0f;
// What stops the line from the eye to the launch point: the level only.
constexpr uint32_t kLevelRay = 1u;
// What a projectile's aim looks for along the view, and how far.
constexpr uint32_t kAimRay = 0x2000006fu;
constexpr float kAimReach = 4096.0f;
constexpr float kTwoPi = 6.2831855f;

bool finite(const vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

ModelJoint* cameraJointOf(qx_Model* model) { return model ? model->findJoint("Camera") : nullptr; }

// The launch joint of the mode on the weapon the player model holds, while
// that weapon lives.
ModelJoint* launchJointOf(tvx_PlayerController& c, int32_t mode) {
    auto* pm = dynamic_cast<tvx_PlayerModel*>(c.livePlayerModel());
    if (!pm || (mode != 0 && mode != 1) || pm->weaponModel.isDead()) return nullptr;
    return pm->launchJoint[mode];
}

}  // namespace

void tvx_PlayerController::updateEyeState() {
    tvx_PlayerControllerVersion* v = state();
    qx_Model* model = getModel();
    if (!v || !model) return;
    if (!fireCameraJoint) fireCameraJoint = cameraJointOf(model);
    vec3 eye = model->state() ? model->state()->position : vec3{0, 0, 0};
    if (fireCameraJoint) fireCameraJoint->getWorldPosition(eye);
    tvx_Player* p = livePlayer();
    if (p && p->getScene()) snapToEighth(eye);
    v->queue.eyePosition = eye;
    v->queue.aimYaw = v->queue.viewYaw;
    v->queue.aimPitch = v->queue.viewPitch;
}

bool tvx_PlayerController::getFirePosition(vec3& out, int32_t mode) {
    const tvx_PlayerControllerVersion* v = state();
    out = v ? v->queue.eyePosition : vec3{0, 0, 0};
    if (!fireCameraJoint) fireCameraJoint = cameraJointOf(getModel());
    if (!fireCameraJoint) return false;
    ModelJoint* launch = launchJointOf(*this, mode);
    if (!launch) return false;
    vec3 from, to;
    fireCameraJoint->getWorldPosition(from);
    launch->getWorldPosition(to);
    out = out.add(to.sub(from));
    return true;
}

void tvx_PlayerController::serverShotOrigin(vec3& eye, float& yaw, float& pitch) {
    const tvx_PlayerControllerVersion* v = state();
    if (!v) return;
    eye = v->queue.eyePosition;
    yaw = v->queue.aimYaw;
    pitch = v->queue.aimPitch;
    qx_Model* model = getModel();
    if (isLocal() || !model || !model->state()) return;
    // The server's own eye: the camera joint where the model was accepted.
    if (!fireCameraJoint) fireCameraJoint = cameraJointOf(model);
    vec3 own = model->state()->position;
    if (fireCameraJoint) fireCameraJoint->getWorldPosition(own);
    if (finite(eye) && std::isfinite(yaw) && std::isfinite(pitch) && eye.distance(own) <= kMaxEyeError) return;
    eye = own;
    yaw = std::isfinite(v->queue.viewYaw) ? v->queue.viewYaw : 0.0f;
    pitch = std::isfinite(v->queue.viewPitch) ? std::fmax(-kMaxPitch, std::fmin(kMaxPitch, v->queue.viewPitch)) : 0.0f;
}

bool tvx_PlayerController::launchPointClear(const vec3& eye, vec3& launch) {
    if (eye == launch) return true;
    tvx_Player* p = livePlayer();
    tvx_Scene* scene = p ? p->getScene() : nullptr;
    qx_ScenePS* collision = scene ? scene->collisionSystem() : nullptr;
    if (!collision) return true;
    RayCastResult result;
    const float from[3] = {eye.x, eye.y, eye.z}, to[3] = {launch.x, launch.y, launch.z};
    if (collision->castRay(result, from, to, kLevelRay, false, this, nullptr, nullptr)) return true;
    launch = eye;
    return false;
}

// Where a projectile is aimed: the precise view from the eye finds the
// point it looks at, and the shot turns from the launch point towards it.
void tvx_PlayerController::computeAim(float& yaw, float& pitch, int32_t mode) {
    vec3 eye;
    serverShotOrigin(eye, yaw, pitch);
    tvx_Player* p = livePlayer();
    tvx_Scene* scene = p ? p->getScene() : nullptr;
    qx_ScenePS* collision = scene ? scene->collisionSystem() : nullptr;
    if (!collision || !state()) return;
    const float cp = std::cos(pitch);
    const vec3 view{-std::sin(yaw) * cp, std::cos(yaw) * cp, std::sin(pitch)};
    const vec3 end = eye.add(view.mulScalar(kAimReach));
    RayCastResult result;
    const float from[3] = {eye.x, eye.y, eye.z}, to[3] = {end.x, end.y, end.z};
    if (collision->castRay(result, from, to, kAimRay, true, this, nullptr, nullptr)) return;
    vec3 launch;
    getFirePosition(launch, mode);
    launch = launch.sub(state()->queue.eyePosition).add(eye);
    const vec3 d = vec3{result.hit.point[0], result.hit.point[1], result.hit.point[2]}.sub(launch);
    const float across = std::sqrt(d.x * d.x + d.y * d.y);
    if (!(across > 0.0f)) return;
    const float a = std::acos(std::fmax(-1.0f, std::fmin(1.0f, d.y / across)));
    yaw = d.x > 0 ? kTwoPi - a : a;
    pitch = std::atan2(d.z, across);
}
