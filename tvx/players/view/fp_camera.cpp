/*
 * Follows a target model with one local camera and turns its motion into a view pose and a
 * listener pose. ageTo drives an update: it ages the target, derives viewOrientation, rebuilds
 * roll and pitch from lean, bob and kicks, then place picks the method for the mode. Those methods
 * hand their pose to show, which stores it; eased turns, the open-space test and the listener work
 * from the stored pose. Target and joint go together, so liveTarget has to run before the joint
 * pointer is used. Loading takes the record first, then the pointers, then the joint lookup.
 */
#include "tvx/players/view/fp_camera.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "tvx/framework/api_clock.h"
#include "tvx/framework/saved_game.h"
#include "tvx/framework/wire_bytes.h"
#include "tvx/models/model.h"
#include "tvx/models/model_joint.h"
#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/players/model/player_model.h"
#include "tvx/rules/replication/replicated_state.h"
#include "tvx/rules/tvx_game.h"
#include "tvx/scene/level_scene.h"
#include "tvx/scene/scene_collision.h"
#include "vorn2/sound.h"
#include "vorn2/wire_object.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
// Kick angles move out at this rate (radians a second) and back at the other.
constexpr float kKickOutRate = 3.5f;
constexpr float kKickBackRate = 1.5f;
// Orbit distance per second of "fwd" or "back", and free-look angle per
// update of a look amount.
constexpr float kOrbitRate = 400.0f;
// About 0.0236 radians, or 1.35 degrees, for a look amount of 1.
constexpr float kFreeLookStep = 300.0f * kPi / 40000.0f;
// The death view's spiral: its decay a second, and where it stops.
constexpr double kDeathDecay = 0.1;
// exp(-0.1 t) falls to 0.01 at t = ln(100) / 0.1, so the death view moves for about 46 seconds.
constexpr double kDeathStill = 0.01;
// A share of the remaining angle taken at each placement, not scaled by time: against a fixed
// goal, 0.8^5 or about a third of the angle is left after five updates.
constexpr float kChaseTurn = 0.2f;
constexpr float kDeathTurn = 0.1f;
// The longest joint name a saved camera names.
constexpr uint32_t kMaxJointName = 255;

// The axis must have unit length, or the result is not a unit quaternion. Half the angle goes in:
// a turn of pi about Z gives (0, 0, 1, 0).
Quaternion aboutAxis(const vec3& axis, float angle) {
    const float s = std::sin(angle / 2);
    return Quaternion{axis.x * s, axis.y * s, axis.z * s, std::cos(angle / 2)};
}

Quaternion product(const Quaternion& a, const Quaternion& b) {
    Quaternion q;
    q.setProduct(a, b);
    return q;
}

vec3 rotated(const Quaternion& q, const vec3& v) {
    mat3 m;
    q.toMatrix(m);
    vec3 out;
    m.transform(out, v);
    return out;
}

vec3 forwardOf(const Quaternion& q) { return rotated(q, vec3{0, 1, 0}); }

// The negated test also catches a length that is not a number, so both that and a zero quaternion
// become the identity instead of being divided.
Quaternion normalised(Quaternion q) {
    const double n = std::sqrt(q.dot(q));
    if (!(n > 0)) return Quaternion{0, 0, 0, 1};
    return Quaternion{float(q.x / n), float(q.y / n), float(q.z / n), float(q.w / n)};
}

bool finite(const Quaternion& q) {
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}
bool finite(const vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

double seconds(u_Time later, u_Time earlier) { return double(u_Time_diff(later, earlier)) * gameClock().secondsPerTick; }

float actionValue(tvx_Game* game, tvx_Action a) { return float(game->action(a).value); }

void putQuaternion(char** c, const Quaternion& q) {
    for (float f : {q.x, q.y, q.z, q.w}) writeFloat(c, f);
}
void putVec(char** c, const vec3& v) {
    for (float f : {v.x, v.y, v.z}) writeFloat(c, f);
}
// Reads stop at the first component that does not fit before the end, leaving q partly filled.
// Finite values are not checked here; readSaved does that for its fields together.
bool takeQuaternion(const char** c, const char* end, Quaternion& q) {
    return readFloat(c, end, q.x) && readFloat(c, end, q.y) && readFloat(c, end, q.z) && readFloat(c, end, q.w);
}
bool takeVec(const char** c, const char* end, vec3& v) {
    return readFloat(c, end, v.x) && readFloat(c, end, v.y) && readFloat(c, end, v.z);
}

}  // namespace

// attach comes last because constructObject resets the mode, the placed pose and the angles, and
// would wipe what attach sets. An unbound camera returns early and never touches its target.
tvx_FPCamera::tvx_FPCamera(qx_Model* target, const char* jointName, tvx_PlayerController* owner, bool makeVersion)
    : qx_Camera(false), target_(target), owner_(owner), jointName_(jointName ? jointName : "") {
    lastUpdate_ = modeStart_ = gameClock().sample();
    if (!isBound()) return;
    if (makeVersion) {
        constructObject();
        constructReceivedVersion(this, new tvx_FPCameraVersion(this));
    } else {
        u_Refcount_createUnlock(engine);
    }
    attach();
}

tvx_FPCamera::tvx_FPCamera(const char** cursor, const char* end, bool fromSave, bool makeVersion)
    : qx_Camera(cursor, end, fromSave, false) {
    lastUpdate_ = modeStart_ = gameClock().sample();
    // A peer's creation data holds nothing of the camera's own; a saved
    // camera's view comes with the plain camera's chunk.
    if (!isBound() || (fromSave && !readSaved(cursor, end)) || !makeVersion) return;
    // readSaved has already moved the cursor past the camera's own record, so the version reads on
    // from there. constructObject is left out of this branch because it would reset the fields
    // just loaded.
    if (fromSave) {
        constructSavedVersion(this, new tvx_FPCameraVersion(this, cursor, end));
    } else {
        constructObject();
        constructReceivedVersion(this, new tvx_FPCameraVersion(this, 0.0f, cursor, end));
    }
}

tvx_FPCamera::~tvx_FPCamera() = default;

// Resets motion and view state only. The target, owner, joint name and both time stamps keep what
// the constructor gave them.
void tvx_FPCamera::constructObject() {
    qx_Camera::constructObject();
    rollAngle = pitchOffset = bobStrength = lean = 0.0f;
    kick = kickOffset = tvx_ViewKick{};
    anchor.setZero();
    placedOrientation_ = Quaternion{0, 0, 0, 1};
    placedPosition_.setZero();
    freeLookYaw = freeLookPitch = 0.0f;
    freeLookOrientation = Quaternion{0, 0, 0, 1};
    mode_ = kFirstPerson;
    viewOrientation = Quaternion{0, 0, 0, 1};
    orbitDistance = kOrbitStart;
    viewClear_ = 0;
}

void tvx_FPCamera::destroy() {
    if (destroyed_) return;
    destroyed_ = true;
    // Must come before target_ is released, since the flag is cleared on the model that liveTarget
    // returns.
    setOwnCameraFlag(false);
    target_.reset();
    owner_.reset();
    cameraJoint_ = nullptr;
    qx_Camera::destroy();
}

// The joint was found in the target's own skeleton, so it is forgotten together with a dead
// target. Code that uses cameraJoint_ calls this in the same step to avoid following a stale
// pointer.
qx_Model* tvx_FPCamera::liveTarget() {
    if (target_ && target_->isDead()) {
        target_.reset();
        cameraJoint_ = nullptr;
    }
    return target_.get();
}

tvx_PlayerController* tvx_FPCamera::liveOwner() {
    if (owner_ && owner_->isDead()) owner_.reset();
    return owner_.get();
}

bool tvx_FPCamera::isActive() { return qx_Camera::isActive() && viewClear_ != 0; }

// Does nothing when there is no live target or the target is not a player model, so callers need
// not check.
void tvx_FPCamera::setOwnCameraFlag(bool on) {
    if (auto* model = dynamic_cast<tvx_PlayerModel*>(liveTarget())) model->setFirstPerson(on);
}

// ---- target, mode and lean

void tvx_FPCamera::setTarget(qx_Model* model) {
    // Clears the flag while target_ still names the old model; attach then sets it on the new one
    // as the mode demands.
    setOwnCameraFlag(false);
    target_ = model;
    attach();
}

void tvx_FPCamera::attach() {
    rollAngle = lean = 0.0f;
    qx_Model* target = liveTarget();
    if (!target) {
        cameraJoint_ = nullptr;
        return;
    }
    cameraJoint_ = target->findJoint(jointName_.c_str());
    if (!cameraJoint_) cameraJoint_ = target->rootJoint();
    if (auto* model = dynamic_cast<tvx_PlayerModel*>(target)) model->fpCamera = this;
    // Setting the same mode again passes the first-person flag to the new target. In the death
    // view it also restarts the spiral's clock.
    setMode(mode_);
    if (target->state()) placedPosition_ = target->state()->position;
    if (cameraJoint_) {
        const Transform& world = cameraJoint_->world().forward;
        Quaternion q;
        q.fromMatrix(world.rotation);
        placedOrientation_ = normalised(q);
        setTransform(TransformRecord{placedOrientation_, world.position});
    }
    placeListener();
}

// The value is not checked here. A mode that place does not know simply leaves the view where it
// is.
void tvx_FPCamera::setMode(int32_t mode) {
    mode_ = mode;
    setOwnCameraFlag(mode == kFirstPerson);
    if (mode == kDeathView) modeStart_ = gameClock().sample();
}

void tvx_FPCamera::setLean(float amount, int32_t direction, float dt) {
    tvx_Game* game = tvx_Game::get();
    if (!game || !std::isfinite(amount) || !std::isfinite(dt)) return;
    const float angle = game->settings().strafe_roll_angle, rate = game->settings().strafe_roll_rate;
    if (angle == 0.0f || rate == 0.0f || !std::isfinite(angle) || !std::isfinite(rate)) return;
    // Left is positive and right negative, in radians. With a roll angle of 0.04, an amount of 0.5
    // and direction left, the goal is 0.02; at rate 0.1 and dt 0.1 the lean goes 0, 0.01, 0.02 and
    // stays there.
    const float goal = direction == kLeanLeft ? angle * amount : direction == kLeanRight ? -angle * amount : 0.0f;
    const float step = std::fabs(rate * dt);
    lean = lean < goal ? std::min(lean + step, goal) : std::max(lean - step, goal);
}

// With goal 0.1 and dt 0.02 the step out is 0.07, so the offset goes 0, 0.07, 0.1. The goal then
// becomes 0 and steps of 0.03 bring it back through 0.07, 0.04 and 0.01 to 0.
void tvx_FPCamera::stepKick(float& offset, float& goal, float dt) {
    // A goal that is no number is none.
    if (!std::isfinite(goal)) goal = 0.0f;
    if (!std::isfinite(offset)) offset = 0.0f;
    if (offset != goal) {
        const float step = (goal != 0.0f ? kKickOutRate : kKickBackRate) * dt;
        offset = offset < goal ? std::min(offset + step, goal) : std::max(offset - step, goal);
    }
    // Exact comparison works because min and max return the goal itself once a step would pass it.
    if (goal != 0.0f && offset == goal) goal = 0.0f;
}

// ---- the update

void tvx_FPCamera::ageTo(const u_Time& time) {
    const double dt = seconds(time, lastUpdate_);
    lastUpdate_ = time;
    // A second call with the same time ends here, before the target or the base camera is aged
    // again.
    if (dt == 0.0) return;
    const float step = float(dt);
    if (qx_Model* target = liveTarget()) {
        // The anchor keeps the last known position, which the chase, orbit and death views can
        // still use once the target is gone.
        if (target->state()) anchor = target->state()->position;
        target->ageTo(time);
    } else {
        bobStrength = 0.0f;
        lean = 0.0f;
    }
    if (mode_ == kOrbit) steerOrbit(step);
    computeViewOrientation();

    // Both angles are rebuilt from zero in each update, so bob and kick are added once and do not
    // pile up.
    rollAngle = lean;
    pitchOffset = 0.0f;
    if (tvx_Game* game = tvx_Game::get()) {
        const float angle = game->settings().roll_angle, frequency = game->settings().roll_freq;
        if (angle != 0.0f && frequency != 0.0f) {
            // The phase comes from absolute time rather than a running sum. At frequency 0.5 a
            // full sway takes 2 seconds, and at t = 0.5 the sine is 1, giving the full angle times
            // bobStrength.
            const double t = double(time) * gameClock().secondsPerTick;
            rollAngle += float(std::sin(2.0 * std::numbers::pi * frequency * t)) * bobStrength * angle;
        }
    }
    stepKick(kickOffset.side, kick.side, step);
    stepKick(kickOffset.pitch, kick.pitch, step);
    rollAngle += kickOffset.side;
    pitchOffset += kickOffset.pitch;

    qx_Game* game = qx_Game::getGame();
    if (game && game->getScene()) place();
    if (game && game->isClient()) placeListener();
    // The base camera ages last, after place has set this update's transform.
    qx_Camera::ageTo(time);
}

void tvx_FPCamera::steerOrbit(float dt) {
    tvx_Game* game = tvx_Game::get();
    if (!game) return;
    const float fwd = actionValue(game, kActionFwd), back = actionValue(game, kActionBack);
    // Forward wins when both are held. With fwd 1 and dt 0.05 the distance drops by 20 a step: 50,
    // 30, 10, and then the clamp holds it at 10.
    if (fwd > 0)
        orbitDistance -= fwd * dt * kOrbitRate;
    else if (back > 0)
        orbitDistance += back * dt * kOrbitRate;
    // Tested before the clamp because std::clamp lets a value that is not a number pass through.
    if (!std::isfinite(orbitDistance)) orbitDistance = kOrbitStart;
    orbitDistance = std::clamp(orbitDistance, kOrbitNearest, kOrbitFarthest);
    const float yawStep = (game->action(kActionLookLeft).amount - game->action(kActionLookRight).amount) *
                          kFreeLookStep;
    const float pitchStep = (game->action(kActionLookUp).amount - game->action(kActionLookDown).amount) *
                            kFreeLookStep;
    // Look amounts that are no numbers turn nothing.
    if (std::isfinite(yawStep)) freeLookYaw += yawStep;
    // Yaw may grow freely, but pitch stops short of straight up or down, where turnTowards could
    // no longer derive a sideways axis from world up.
    if (std::isfinite(pitchStep)) freeLookPitch = std::clamp(freeLookPitch + pitchStep, -kMaxPitch, kMaxPitch);
    freeLookOrientation = product(aboutAxis(vec3{0, 0, 1}, freeLookYaw), aboutAxis(vec3{1, 0, 0}, freeLookPitch));
}

void tvx_FPCamera::computeViewOrientation() {
    viewOrientation = Quaternion{0, 0, 0, 1};
    qx_Model* target = liveTarget();
    tvx_PlayerController* owner = liveOwner();
    // The controller's view counts only while it drives this very model. Another model, as in
    // spectating, is shown by its root rotation pitched by its look angle, and a controller
    // without a target supplies its own view.
    if (target && owner && owner->getModel() == target) {
        owner->getViewRotation(viewOrientation);
    } else if (target) {
        Quaternion root{0, 0, 0, 1};
        vec3 at;
        if (target->getRootWorldTransform(root, at)) root = normalised(root);
        float look = 0.0f;
        if (auto* model = dynamic_cast<tvx_PlayerModel*>(target)) look = model->lookAngle;
        viewOrientation = product(root, aboutAxis(vec3{1, 0, 0}, look));
    } else if (owner) {
        owner->getViewRotation(viewOrientation);
    }
    if (!finite(viewOrientation)) viewOrientation = Quaternion{0, 0, 0, 1};
}

// ---- placement

bool tvx_FPCamera::place() {
    // The fixed mode lands in the default case, and a death view that has run out returns early.
    // In both cases the pose and the last viewClear_ value stay as they were.
    switch (mode_) {
        case kFirstPerson: placeFirstPerson(); break;
        case kChase: placeChase(); break;
        case kOrbit: placeOrbit(); break;
        case kDeathView:
            if (!placeDeathView()) return false;
            break;
        default: return false;
    }
    updateViewClear();
    return true;
}

void tvx_FPCamera::placeFirstPerson() {
    qx_Model* target = liveTarget();
    auto* model = dynamic_cast<tvx_PlayerModel*>(target);
    // A dead or passed-out player sees along the joint's full rotation, so the view falls with the
    // body and ignores viewOrientation, roll and pitch.
    if (model && cameraJoint_ && (model->stateFlags & (tvx_PlayerModel::kDead | tvx_PlayerModel::kPassedOut))) {
        const Transform& world = cameraJoint_->world().forward;
        Quaternion q;
        q.fromMatrix(world.rotation);
        show(normalised(q), world.position);
        return;
    }
    vec3 eye;
    // The eye falls back in steps: the joint, then the model's position, then the newest vector in
    // the owner's queue. With none of them the old pose stays.
    if (target && cameraJoint_) {
        cameraJoint_->getWorldPosition(eye);
    } else if (target && target->state()) {
        eye = target->state()->position;
    } else if (tvx_PlayerController* owner = liveOwner(); owner && owner->state()) {
        eye = owner->state()->queue.newest().vector;
    } else {
        return;
    }
    mat3 m;
    viewOrientation.toMatrix(m);
    // The axes are the view's own forward (column 1) and right (column 0) in world space, which is
    // why r goes on the left of viewOrientation.
    const Quaternion r = product(aboutAxis(m.column(1), rollAngle), aboutAxis(m.column(0), pitchOffset));
    const vec3 neck{0, 0, kNeckLength};
    const vec3 pivot = eye.sub(neck);
    // Swings the eye about the neck instead of turning it in place. A roll of 0.1 radians shifts
    // it about 3 units sideways and 0.15 down; with no roll or pitch the result is the eye itself.
    show(normalised(product(r, viewOrientation)), pivot.add(rotated(r, neck)));
}

vec3 tvx_FPCamera::backAway(const vec3& start, const vec3& wanted) const {
    vec3 out = wanted.sub(start);
    const float length = out.length();
    // Without a usable direction there is nothing to trace, and dividing by the length would spoil
    // the unit vector.
    if (!(length > 0)) return wanted;
    const vec3 unit = out.mulScalar(1.0f / length);
    // The ray runs past the wanted point by the margin, so a wall just behind the camera also
    // counts. For a point 50 away it covers 80: a wall at 60 puts the camera at 30, and no hit
    // leaves it at 50.
    const vec3 beyond = wanted.add(unit.mulScalar(kWallMargin));
    qx_Game* game = qx_Game::getGame();
    qx_Scene* scene = game ? game->getScene() : nullptr;
    qx_ScenePS* collision = scene ? scene->collisionSystem() : nullptr;
    if (!collision) return wanted;
    RayCastResult result;
    const float a[3] = {start.x, start.y, start.z}, b[3] = {beyond.x, beyond.y, beyond.z};
    // A true result is taken as a clear path; the hit point is read only when the cast returns
    // false.
    if (collision->castRay(result, a, b, 1, false, nullptr, nullptr, nullptr)) return wanted;
    const vec3 hit{result.hit.point[0], result.hit.point[1], result.hit.point[2]};
    return hit.sub(unit.mulScalar(kWallMargin));
}

void tvx_FPCamera::turnTowards(const vec3& forward, float weight) {
    vec3 y = forward;
    y.normalize();
    vec3 x = y.cross(vec3{0, 0, 1});
    // A direction parallel to world up gives a zero cross product and no sideways axis, so the old
    // orientation is kept.
    if (!(x.lengthSquared() > 1e-12f) || !finite(y)) return;
    x.normalize();
    const vec3 z = x.cross(y);
    mat3 m;
    m.setColumns(x, y, z);
    Quaternion goal;
    goal.fromMatrix(m);
    // Both poses share one position, so the blend changes the rotation alone.
    const JointPose from(placedOrientation_, placedPosition_, 1, 0, 0);
    const JointPose to(normalised(goal), placedPosition_, 1, 0, 0);
    JointPose out;
    jointpose::slerp(out, from, weight, to);
    placedOrientation_ = normalised(out.q);
}

void tvx_FPCamera::placeChase() {
    vec3 from = anchor;
    if (cameraJoint_ && liveTarget()) cameraJoint_->getWorldPosition(from);
    mat3 m;
    viewOrientation.toMatrix(m);
    const vec3 wanted = from.add(rotated(viewOrientation, vec3{0, -kChaseDistance, 0}));
    const vec3 at = backAway(from, wanted);
    // Only the direction is eased; the position follows at once. Passing just the forward axis
    // keeps the horizon level, so lean, bob and kicks do not show in this mode.
    turnTowards(m.column(1), kChaseTurn);
    show(placedOrientation_, at);
}

void tvx_FPCamera::placeOrbit() {
    qx_Model* target = liveTarget();
    Quaternion facing{0, 0, 0, 1};
    vec3 from = anchor;
    if (target && target->state()) {
        facing = normalised(target->state()->orientation.quaternion);
        from = target->state()->position;
    }
    // The free look is relative to the model's facing, so a model that turns carries the orbit
    // round with it.
    const Quaternion o = product(facing, freeLookOrientation);
    const vec3 wanted = from.add(rotated(o, vec3{0, -orbitDistance, 0}));
    const vec3 at = backAway(from, wanted);
    turnTowards(forwardOf(o), kChaseTurn);
    show(placedOrientation_, at);
}

bool tvx_FPCamera::placeDeathView() {
    // ageTo has already stored the new time in lastUpdate_, so the spiral follows the update's
    // time, not a fresh clock sample.
    const double t = seconds(lastUpdate_, modeStart_);
    const double k = std::exp(-kDeathDecay * t);
    if (k <= kDeathStill) return false;
    const double a = t * std::numbers::pi / 2;
    // One turn takes 4 seconds while k shrinks the circle. At t = 0 the offset is (25, 0, 50); at
    // t = 1, k is 0.905 and it is about (0, 77, 65). The height settles towards 50.
    const vec3 offset{float(25 * k * std::cos(a)), float(85 * k * std::sin(a)),
                      float(450 - 400 * std::cos(0.3 * k * std::sin(a)))};
    const vec3 at = backAway(anchor, anchor.add(offset));
    turnTowards(anchor.sub(at), kDeathTurn);
    show(placedOrientation_, at);
    return true;
}

void tvx_FPCamera::show(const Quaternion& orientation, const vec3& position) {
    // Refuses the pose as a whole, so a bad rotation or position cannot reach the stored position
    // or the transform, and the last shown view remains.
    if (!finite(orientation) || !finite(position)) return;
    placedOrientation_ = orientation;
    placedPosition_ = position;
    setTransform(TransformRecord{orientation, position});
}

void tvx_FPCamera::updateViewClear() {
    // Starts as not clear, so a game without a scene or collision system makes isActive return
    // false.
    viewClear_ = 0;
    qx_Game* game = qx_Game::getGame();
    qx_Scene* scene = game ? game->getScene() : nullptr;
    qx_ScenePS* collision = scene ? scene->collisionSystem() : nullptr;
    if (!collision) return;
    const vec3 ahead = placedPosition_.add(forwardOf(placedOrientation_).mulScalar(kViewAhead));
    const float p[3] = {placedPosition_.x, placedPosition_.y, placedPosition_.z};
    const float q[3] = {ahead.x, ahead.y, ahead.z};
    // Both the camera and the point just ahead must be inside, so a camera facing out through a
    // wall close by does not count as clear.
    viewClear_ = collision->containsPoint(p) && collision->containsPoint(q) ? 1 : 0;
}

void tvx_FPCamera::placeListener() {
    qx_SoundSystemRef** system = qx_SoundSystem_getSystem();
    qx_SoundSystemRef* sound = system ? *system : nullptr;
    if (!sound) return;
    const Quaternion& q = placedOrientation_;
    const vec3& p = placedPosition_;
    const float pose[10] = {q.x, q.y, q.z, q.w, p.x, p.y, p.z, 0, 0, 0};
    qx_SoundSystem_setObserverPos(sound, pose);
    vec3 velocity{0, 0, 0};
    // The listener moves at the target's velocity, not at the camera's own, and is at rest without
    // a target state.
    if (qx_Model* target = liveTarget(); target && target->state()) velocity = target->state()->velocity;
    const float v[3] = {velocity.x, velocity.y, velocity.z};
    qx_SoundSystem_setObserverVel(sound, v);
}

// ---- saved game

void tvx_FPCamera::postSave(wire_SavedGame* saver) {
    qx_Camera::postSave(saver);
    if (!saver) return;
    wire_GameSaver out(*saver);
    // Target first, owner second: postLoad reads them back in this order. Going through the live
    // getters means dead objects are let go before they are written.
    out.writePointer(liveTarget());
    out.writePointer(liveOwner());
}

bool tvx_FPCamera::postLoad(wire_SavedGame* loader, int phase) {
    if (!qx_Camera::postLoad(loader, phase)) return false;
    if (phase == 1 && loader) {
        wire_GameLoader in(*loader);
        u_RefPtr<wire_Object> target = in.readObjectPointer();
        u_RefPtr<wire_Object> owner = in.readObjectPointer();
        // A loaded object of another type becomes null through the cast, and the camera then has
        // no target or owner.
        target_ = dynamic_cast<qx_Model*>(target.get());
        owner_ = dynamic_cast<tvx_PlayerController*>(owner.get());
    } else if (phase == 2) {
        // The joint pointer is not in the save. It is looked up again by name in phase 2, after
        // phase 1 has restored the target, and place needs it for the joint-based views.
        cameraJoint_ = nullptr;
        if (qx_Model* target = liveTarget()) {
            cameraJoint_ = target->findJoint(jointName_.c_str());
            if (!cameraJoint_) cameraJoint_ = target->rootJoint();
            if (auto* model = dynamic_cast<tvx_PlayerModel*>(target)) model->fpCamera = this;
        }
        qx_Game* game = qx_Game::getGame();
        if (game && game->getScene()) place();
        placeListener();
    }
    return true;
}

int tvx_FPCamera::_saveFixupCount() { return qx_Camera::_saveFixupCount(); }

int tvx_FPCamera::_saveSerializeLength() {
    // The fixed part is 23 floats (92 bytes), three quaternions (48 of those bytes included), two
    // doubles and one flag byte, beside two vectors already counted among floats; see the field
    // order in _saveSerialize before changing it.
    return qx_Camera::_saveSerializeLength() + kSavedFixedBytes + signedVarint32Size(mode_) +
           varintStringSize(jointName_);
}

// The record keeps three slots this camera has no use for (a view height
// and a shake's strength and rate): written as 0, skipped when read.
bool tvx_FPCamera::_saveSerialize(char** cursor, char*** fixups) {
    if (!qx_Camera::_saveSerialize(cursor, fixups)) return false;
    const replica::SaveClock clock;
    char** c = cursor;
    for (float f : {rollAngle, pitchOffset, bobStrength, lean, 0.0f, 0.0f, 0.0f, kick.side, kick.pitch})
        writeFloat(c, f);
    // Times are stored as ages, which readSaved turns back into stamps on the clock of the loading
    // game. The field order here must match readSaved exactly.
    writeDouble(c, clock.age(lastUpdate_));
    writeSignedVarint32(c, mode_);
    putVec(c, anchor);
    putQuaternion(c, placedOrientation_);
    putVec(c, placedPosition_);
    writeDouble(c, clock.age(modeStart_));
    *(*c)++ = char(viewClear_);
    writeVarintString(c, jointName_);
    putQuaternion(c, viewOrientation);
    for (float f : {kickOffset.side, kickOffset.pitch, freeLookYaw, freeLookPitch, orbitDistance}) writeFloat(c, f);
    putQuaternion(c, freeLookOrientation);
    return true;
}

// A record whose numbers are not all numbers, whose mode is none of the
// five or whose joint name is longer than any joint's does not read.
bool tvx_FPCamera::readSaved(const char** c, const char* end) {
    const replica::SaveClock clock;
    float unused = 0.0f;
    double sinceUpdate = 0.0, sinceMode = 0.0;
    int32_t mode = 0;
    uint32_t nameLength = 0;
    for (float* f : {&rollAngle, &pitchOffset, &bobStrength, &lean, &unused, &unused, &unused, &kick.side,
                     &kick.pitch})
        if (!readFloat(c, end, *f) || !std::isfinite(*f)) return false;
    // The last test makes sure one byte is left, because the flag is then read straight through
    // the cursor.
    if (!readDouble(c, end, sinceUpdate) || !readSignedVarint32(c, end, mode) || mode < kFirstPerson ||
        mode > kDeathView || !takeVec(c, end, anchor) || !takeQuaternion(c, end, placedOrientation_) ||
        !takeVec(c, end, placedPosition_) || !readDouble(c, end, sinceMode) || *c >= end)
        return false;
    viewClear_ = **c != 0 ? 1 : 0;
    ++*c;
    // Peeks at the name's length through a copy of the cursor, so an overlong name is refused
    // before the string is read and the real cursor still stands at its start.
    const char* at = *c;
    if (!readVarUint(&at, end, nameLength) || nameLength > kMaxJointName || !readVarintString(c, end, jointName_) ||
        !takeQuaternion(c, end, viewOrientation))
        return false;
    for (float* f : {&kickOffset.side, &kickOffset.pitch, &freeLookYaw, &freeLookPitch, &orbitDistance})
        if (!readFloat(c, end, *f) || !std::isfinite(*f)) return false;
    if (!takeQuaternion(c, end, freeLookOrientation)) return false;
    // takeVec and takeQuaternion accept any bits, so the finite test for these five happens here.
    if (!finite(anchor) || !finite(placedOrientation_) || !finite(placedPosition_) || !finite(viewOrientation) ||
        !finite(freeLookOrientation))
        return false;
    mode_ = mode;
    // Brings both values into the same limits that steerOrbit keeps, so an orbit resumes within
    // range.
    freeLookPitch = std::clamp(freeLookPitch, -kMaxPitch, kMaxPitch);
    orbitDistance = std::clamp(orbitDistance, kOrbitNearest, kOrbitFarthest);
    lastUpdate_ = clock.stamp(sinceUpdate);
    modeStart_ = clock.stamp(sinceMode);
    return true;
}
