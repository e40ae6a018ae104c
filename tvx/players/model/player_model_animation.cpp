// What the legs and the upper body of a player model play, chosen every
// frame from the model's own smoothed velocity and movement flags, so that
// no animation state crosses the network.
#include <algorithm>
#include <cmath>
#include <string>

#include "tvx/combat/types/weapon_model_type.h"
#include "tvx/framework/mat3.h"
#include "tvx/models/anim_controller.h"
#include "tvx/models/collision_material.h"
#include "tvx/scene/level_scene.h"
#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/players/model/ground_material.h"
#include "tvx/players/model/player_model.h"
#include "tvx/players/tvx_player.h"
#include "tvx/players/type/player_model_type.h"

namespace {

// The order is shared by directionSector() and all the per-direction arrays: eighths of a turn
// from forward, going round by the left.
constexpr const char* kDirections[8] = {"fwd",  "fwd_left",   "left",  "back_left",
                                        "back", "back_right", "right", "fwd_right"};
// Velocities are taken in units of 32 world units a second.
constexpr float kSpeedUnit = 0.03125f;
// Compared with the unscaled vertical velocity, in world units a second.
constexpr float kFallSpeed = -800.0f;
constexpr float kMinSpeed = 0.2f;
// An airTime up to this still counts as moving on foot, so a brief loss of ground contact does not
// drop the legs to idle.
constexpr float kAirborneGrace = 0.1f;

}  // namespace

// Returns an index into kDirections. The bounds are the tangents of 67.5 and 22.5 degrees, which
// makes each sector 45 degrees wide. For f = 3, r = 1 the ratio is 3, giving 0, forward; f = 1, r
// = -1 gives 1, forward left. A zero r alone gives an infinite ratio and so forward or back; both
// zero would give NaN, which updateLegs() keeps out.
int tvx_PlayerModel::directionSector(float f, float r) {
    const float ratio = std::fabs(f / r);
    if (ratio > 2.4142f) return f > 0 ? 0 : 4;
    if (ratio <= 0.4142f) return r > 0 ? 6 : 2;
    if (f > 0) return r > 0 ? 7 : 1;
    return r > 0 ? 5 : 3;
}

// Looks the animations up once by name, so that the per-frame code works with ids. The weapon's
// ids come from the shown weapon and hold just for that one, so a weapon change calls for
// resolving again.
void tvx_PlayerModel::resolveAnimations() {
    auto find = [this](const std::string& name) { return findAnimationVariant(name.c_str(), nullptr); };
    struct Named {
        int32_t* lower;
        int32_t* upper;
        const char* name;
    };
    for (const Named& n : {Named{&climbAnim, &ubClimbAnim, "climb"}, Named{&crouchClimbAnim, &ubCrouchClimbAnim, "crouch_climb"},
                           Named{&idleAnim, &ubIdleAnim, "idle"}, Named{&crouchIdleAnim, &ubCrouchIdleAnim, "crouch_idle"},
                           Named{&fallAnim, &ubFallAnim, "fall"}, Named{&jumpAnim, &ubJumpAnim, "jump"}}) {
        *n.lower = find(n.name);
        *n.upper = find(std::string("ub_") + n.name);
    }
    for (int d = 0; d < 8; ++d) {
        const std::string dir = kDirections[d];
        // For d = 1 and "ub_" the names run from "ub_fwd_left_fast" to "ub_jump_fwd_left", stored
        // at index 1 of the ub arrays.
        for (const std::string prefix : {"", "ub_"}) {
            const bool ub = !prefix.empty();
            (ub ? ubRunAnims : runAnims)[d] = find(prefix + dir + "_fast");
            (ub ? ubWalkAnims : walkAnims)[d] = find(prefix + dir + "_slow");
            (ub ? ubCrouchRunAnims : crouchRunAnims)[d] = find(prefix + "crouch_" + dir + "_fast");
            (ub ? ubCrouchWalkAnims : crouchWalkAnims)[d] = find(prefix + "crouch_" + dir + "_slow");
            (ub ? ubJumpDirAnims : jumpDirAnims)[d] = find(prefix + "jump_" + dir);
        }
    }
    // Reset before the early return, so that no ids of an earlier weapon stay behind when none is
    // shown.
    upperBodyWeaponAnim = -1;
    for (int32_t m = 0; m < 2; ++m) upperBodyFireAnim[m] = upperBodyPreFireAnim[m] = weaponFireAnim[m] = -1;
    tvx_WeaponModelType* weapon = shownWeaponType();
    if (!weapon) return;
    upperBodyWeaponAnim = find(weapon->getUpperBodyAnimName());
    for (int32_t m = 0; m < 2; ++m) {
        tvx_fireMode* mode = weapon->getFireMode(m);
        if (!mode) continue;
        upperBodyFireAnim[m] = find(mode->getUpperBodyFireAnimName());
        upperBodyPreFireAnim[m] = find(mode->getPrefireAnimName());
        // This id is looked up on the weapon's own model, so it is meaningful there and not on the
        // player model.
        if (!weaponModel.isDead()) weaponFireAnim[m] = weaponModel->findAnimationVariant(mode->getFireAnimName().c_str(), nullptr);
    }
}

// Picks one of three courses: a fast fall, movement through updateLegs(), or updateIdle(). Dead,
// gibbed or passed out models are left alone.
void tvx_PlayerModel::updateMovementAnimation(float dt) {
    tvx_Player* p = livePlayer();
    tvx_PlayerModelVersion* v = state();
    if (!p || !v || (stateFlags & (kDead | kGibbed | kPassedOut))) return;
    mat3 m;
    v->orientation.quaternion.toMatrix(m);
    const vec3& w = smoothedVelocity;
    // Dot products with the matrix columns turn the world velocity into the model's own right,
    // forward and up parts. At 320 world units a second straight ahead, f is 10.
    const float r = (m.m[0] * w.x + m.m[3] * w.y + m.m[6] * w.z) * kSpeedUnit;
    const float f = (m.m[1] * w.x + m.m[4] * w.y + m.m[7] * w.z) * kSpeedUnit;
    const float u = (m.m[2] * w.x + m.m[5] * w.y + m.m[8] * w.z) * kSpeedUnit;
    const bool fly = p->state() && (p->state()->cheats & tvx_Player::kFly);
    const bool relaxed = v->relaxedHold != 0;
    tvx_FPCamera* camera = fpCamera.isDead() ? nullptr : fpCamera.get();
    auto stillCamera = [&] {
        if (!camera || !(dt > 0)) return;
        camera->bobStrength = 0;
        camera->setLean(0, tvx_FPCamera::kLeanNone, dt);
    };
    if (!(v->moveFlags & (tvx_PlayerModelVersion::kOnGround | tvx_PlayerModelVersion::kClimbing)) &&
        w.z < kFallSpeed && !fly) {
        startLayeredAnimation(fallAnim, 1.0f);
        if (relaxed) startLayeredAnimation(ubFallAnim, 1.0f);
        stillCamera();
        return;
    }
    // Taken from the unscaled velocity, unlike f, r and u.
    const float speed = w.length();
    if (speed >= kMinSpeed && (airTime <= kAirborneGrace || fly)) {
        if (camera && dt > 0 && firstPerson) {
            tvx_PlayerModelType* type = playerType();
            // The fallback of 1 keeps the divisions below from dividing by zero.
            const float run = type && type->run_speed > 0 ? float(type->run_speed) : 1.0f;
            camera->bobStrength = std::clamp(speed / run, 0.0f, 1.0f);
            // Sideways motion leans the view: side 1 moving right, 2 left.
            const float full = run * kSpeedUnit;
            if (r > 1.0f)
                camera->setLean(std::clamp(r / full, 0.0f, 1.0f), 1, dt);
            else if (r < -1.0f)
                camera->setLean(std::clamp(-r / full, 0.0f, 1.0f), 2, dt);
            else
                camera->setLean(0, 0, dt);
        }
        updateLegs(f, r, u);
        return;
    }
    updateIdle();
    stillCamera();
}

// Relaxed models get the matching upper body animation with the legs; otherwise the weapon's
// animation takes the upper body at the end. A pending jump is played once, ahead of any walking.
void tvx_PlayerModel::updateLegs(float f, float r, float u) {
    tvx_PlayerModelVersion* v = state();
    const bool relaxed = v->relaxedHold != 0;
    auto play = [&](int32_t lower, int32_t upper, float rate) {
        qx_AnimController* c = startLayeredAnimation(lower, rate);
        if (relaxed) startLayeredAnimation(upper, rate);
        return c;
    };
    // Has to come before directionSector(), which has no direction to give for zero motion.
    if (f == 0 && r == 0) {
        if (jumpPending) {
            jumpPending = false;
            play(jumpAnim, ubJumpAnim, 1.0f);
        }
    } else if (const int d = directionSector(f, r); jumpPending) {
        jumpPending = false;
        play(jumpDirAnims[d], ubJumpDirAnims[d], 1.0f);
    } else {
        const float s = std::sqrt(f * f + r * r);
        const bool crouched = v->moveFlags & tvx_PlayerModelVersion::kCrouched;
        if (v->moveFlags & tvx_PlayerModelVersion::kClimbing) {
            // The climbing rate moves in whole steps: u = 2.7 plays at 2, and anything below 1
            // gives a rate of 0.
            const float rate = std::trunc(std::fabs(u));
            if (crouched)
                play(crouchClimbAnim, ubCrouchClimbAnim, rate);
            else
                play(climbAnim, ubClimbAnim, rate);
            footstepPhase = 0;
        } else if (crouched) {
            play(crouchWalkAnims[d], ubCrouchWalkAnims[d], s);
            footstepPhase = 0;
        } else {
            tvx_PlayerModelType* type = playerType();
            // The factor is half of kSpeedUnit, so this is the mean of run and walk speed in
            // scaled units. With 320 and 160 it is 480 / 64 = 7.5, and faster than that counts as
            // running.
            const float threshold = type ? float(type->run_speed + type->walk_speed) * 0.015625f : 0.0f;
            const bool running = s > threshold;
            qx_AnimController* lower =
                running ? play(runAnims[d], ubRunAnims[d], s) : play(walkAnims[d], ubWalkAnims[d], s);
            if (running && lower && isRemote()) {
                const double phase = lower->getPhase();
                // A foot lands as the phase passes 0.25 and 0.75. Going from 0.20 to 0.30 sounds
                // one step; wrapping from 0.95 to 0.05 sounds none.
                if ((footstepPhase < 0.25 && phase > 0.25) || (footstepPhase < 0.75 && phase > 0.75)) footstep();
                footstepPhase = phase;
            }
        }
    }
    if (!relaxed) startLayeredAnimation(upperBodyWeaponAnim, 1.0f);
}

// A crouched model gets its upper body idle whether relaxed or not; when not relaxed the weapon's
// animation is started after it.
void tvx_PlayerModel::updateIdle() {
    tvx_PlayerModelVersion* v = state();
    const bool relaxed = v->relaxedHold != 0;
    if (v->moveFlags & tvx_PlayerModelVersion::kCrouched) {
        startLayeredAnimation(crouchIdleAnim, 1.0f);
        startLayeredAnimation(ubCrouchIdleAnim, 1.0f);
    } else {
        startLayeredAnimation(idleAnim, 1.0f);
        if (relaxed) startLayeredAnimation(ubIdleAnim, 1.0f);
    }
    if (!relaxed) startLayeredAnimation(upperBodyWeaponAnim, 1.0f);
}

// The type's footstep, then the footstep of the floor: the controller's
// ground contact, else the contacts below the collision proxy.
void tvx_PlayerModel::footstep() {
    if (tvx_PlayerModelType* type = playerType(); type && type->foot_step_sound.get())
        givePlaySound(type->foot_step_sound.get());
    qx_CollisionMat* ground = nullptr;
    // A controller's answer is final: if it reports no ground material, the proxy is not tried and
    // the floor stays silent.
    if (tvx_PlayerController* controller = getPlayerController()) {
        ground = controller->getGroundMaterial();
    } else if (qx_BoundedController* proxy = collisionProxy()) {
        auto* scene = dynamic_cast<qx_Scene*>(getScene());
        ground = groundBelow(scene ? scene->collisionSystem() : nullptr, proxy->bound());
    }
    if (ground && ground->footstepSound()) givePlaySound(ground->footstepSound());
}
