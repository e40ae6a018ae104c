// The player controller's hooks in the base motion step: on the machine
// that owns the controller the player physics runs and each step's position
// is recorded in the queue; on the server's copy of a client's player the
// received positions are replayed once the server has checked them.
#include <cmath>

#include "tvx/framework/api_clock.h"
#include "tvx/framework/tools.h"
#include "tvx/models/model.h"
#include "tvx/models/model_version.h"
#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/players/movement/push_rules.h"
#include "tvx/players/tvx_player.h"
#include "tvx/rules/tvx_game.h"
#include "tvx/scene/model_bound.h"
#include "tvx/scene/model_interaction.h"
#include "tvx/scene/nbody_system.h"

namespace {

// A step that takes no time: the base step asks again at once.
constexpr double kNextCommandAtOnce = 1e-12;

bool isGameClient() {
    tvx_Game* game = tvx_Game::get();
    return game && game->isClient();
}

bool isGameServer() {
    tvx_Game* game = tvx_Game::get();
    return game && game->isServer();
}

}  // namespace

// ---- contact planes

void tvx_PlayerController::rebuildContactPlanes() {
    qx_ModelController::rebuildContactPlanes();
    // The normals are changed in place, using onGround as it stood before this rebuild: while the
    // player is on the ground, a slope that is too steep becomes an upright wall.
    for (vec3& n : planes_) n = wallAdjusted(n, onGround != 0, sideSlope);
}

// A blocker whose interaction is gone is dropped while the list is walked; erase hands back the
// next entry, so that path must not step the iterator again. A blocker without a position stays
// listed but gives no plane.
void tvx_PlayerController::appendBlockerPlanes() {
    qx_Model* model = getModel();
    const vec3 at = model && model->state() ? model->state()->position : vec3{0, 0, 0};
    for (auto it = blockers.begin(); it != blockers.end();) {
        if (!it->interaction.get()) {
            it = blockers.erase(it);
            continue;
        }
        float p[3];
        if (it->other && it->other->getPosition(p)) planes_.push_back(blockerPlane(at, vec3{p[0], p[1], p[2]}));
        ++it;
    }
}

void tvx_PlayerController::rebuildAllPlanes() {
    rebuildContactPlanes();
    appendBlockerPlanes();
}

// ---- the motion state

void tvx_PlayerController::addImpulse(const vec3& v, float replace) { tvx_PlayerMotion::addImpulse(v, replace != 0); }

// Puts the player at rest where the model stands: the bound is moved there, the view yaw is taken
// from the model's orientation, and tvx_PlayerMotion::clear drops velocity and impulses. Without a
// model state the planes and the motion are still cleared.
void tvx_PlayerController::clearImpulse() {
    qx_Model* model = getModel();
    planes_.clear();
    if (model && model->state()) {
        const vec3 at = model->state()->position;
        if (qx_ModelBound* b = bound()) {
            NBodySystem* system = collisionSystem();
            if (system) system->remove(b);
            BoundTransform t;
            const float p[3] = {at.x, at.y, at.z};
            t.setPosition(p);
            b->setTransform(&t, true, false);
            if (system) system->add(b);
            b->update();
        }
        if (tvx_PlayerControllerVersion* v = state()) {
            mat3 r;
            model->state()->orientation.quaternion.toMatrix(r);
            vec3 forward = r.column(1);
            // Dropping z leaves the heading alone. Yaw is measured from +Y about the vertical, so
            // a model facing +Y gets 0.
            forward.z = 0;
            float yaw = Tools::signedAngleAround(vec3{0, 1, 0}, forward, vec3{0, 0, 1});
            wrapAngle2Pi(yaw);
            v->queue.viewYaw = yaw;
            desiredYaw = yaw;
            JointPose body;
            yawRotation(body);
            viewRotation = body.q;
        }
    }
    tvx_PlayerMotion::clear();
}

// ---- the base step's hooks

double tvx_PlayerController::getTransform(JointPose& out, double time) {
    if (isLocal()) spectatorInput();
    switch (movementMode) {
        case kHumanPlayer:
        case kComputerPlayer:
            return playerStep(out, time);
        case kFreeSpectator:
            return freeStep(out, time);
        default:
            if (qx_Model* model = getModel()) out = model->getFrame();
            return time;
    }
}

double tvx_PlayerController::playerStep(JointPose& out, double time) {
    qx_Model* model = getModel();
    if (!model || !model->state()) return time;
    qx_ModelBound* b = bound();
    if (b && livePlayer()) {
        const bool noclip = (getCheatFlags() & tvx_Player::kNoclip) != 0;
        if (noclip != ((b->flags & qx_ModelBound::kNonSolid) != 0)) b->setNonSolid(noclip);
    }
    // The old ground state must be saved before it is overwritten. A copy that is not local keeps
    // onGround here and gets it in replayStep.
    wasOnGround = onGround;
    if (isLocal()) onGround = isOnGroundNow() ? 1 : 0;
    tvx_PlayerControllerVersion* v = state();
    if (!v) return time;
    if (isLocal() && livePrivatePlayer()) {
        if (isPlayerDead()) {
            out.position = v->queue.newest().vector;
            yawRotation(out);
            physicsStep(out, time);
            return time;
        }
        if (model->state()->state & qx_ModelVersion::kHidden) {
            out.position = v->queue.newest().vector;
            yawRotation(out);
            v->queue.viewPitch = 0;
            return time;
        }
        // With two or more order times waiting, the step lasts as long as the first of them. The
        // same value is returned, so the time simulated and the time reported agree.
        const double stepTime = orderStepTimes.size() >= 2 ? orderStepTimes.front() : time;
        weaponKeys();
        if (isGameServer()) updateEyeState();
        updateFireModes(frameTime);
        updateCrouchFlag();
        if (canAct())
            if (tvx_Game* game = tvx_Game::get(); game && game->action(kActionReloadWeapon).value != 0)
                requestReload(-1);
        physicsStep(out, stepTime);
        // Written after physicsStep, because settle may clear onGround or climbing during it. Just
        // these two bits are replaced; replayStep reads the ground bit back.
        v->movementState = int8_t((v->movementState & ~(tvx_PlayerControllerVersion::kOnGround |
                                                        tvx_PlayerControllerVersion::kClimbing)) |
                                  (onGround ? tvx_PlayerControllerVersion::kOnGround : 0) |
                                  (climbing != 0 ? tvx_PlayerControllerVersion::kClimbing : 0));
        v->queue.record(out.position, 0);
        return stepTime;
    }
    return replayStep(out, time);
}

// Replays the queue entry by entry. A position uses up the step's time; another kind returns
// almost no time, so that the entry after it is asked for at once.
double tvx_PlayerController::replayStep(JointPose& out, double time) {
    tvx_PlayerControllerVersion* v = state();
    qx_Model* model = getModel();
    // The server's copy of a client's player takes nothing of the client's
    // queue unchecked.
    const bool checked = isGameServer() && !isLocal();
    vec3 at;
    // While this is set, commands other than a position or a confirmation (6) are skipped. On a
    // position the result comes from physicsStep, not from the vector. After an accepted 6 the
    // next entry is read in the ordinary way below.
    if (simulateRemoteMoves) {
        int32_t kind;
        do {
            kind = v->queue.next(at);
        } while (kind != 0 && kind != 6);
        // Only a confirmation from the corrected place ends the correction.
        if (kind == 6 && checked && !admitCommand(kind, at, time)) kind = 0;
        applyMoveCommand(kind, at);
        if (kind == 0) {
            onGround = isOnGroundNow() ? 1 : 0;
            physicsStep(out, time);
            return time;
        }
    }
    const int32_t kind = v->queue.next(at);
    if (checked && !clientMayRecord(kind)) {
        refuseReport("a movement command of a kind a client may not send", kind);
        out = model->getFrame();
        return kNextCommandAtOnce;
    }
    // A landing, a re-synchronisation or a confirmation moves the player to
    // its vector: each is checked as a position report is.
    if (checked && kind != 0 && !admitCommand(kind, at, time)) {
        out = model->getFrame();
        return kNextCommandAtOnce;
    }
    applyMoveCommand(kind, at);
    onGround = (v->movementState & tvx_PlayerControllerVersion::kOnGround) ? 1 : 0;
    double serverSeconds = 0;
    // Other kinds return almost no time and the step is asked for again, so counting them here
    // would add the same interval twice.
    if (kind == 0 && checked) moveCheck.advance(time);
    // The newest position is handed out again until the client reports
    // anew: only a new report is checked.
    if (kind == 0 && checked && moveCheck.isNewReport(v->queue.stamp, at)) {
        // Read before admitCommand, since taking a position sets the check's elapsed time back to
        // zero. The last argument below is 0 because advance has already counted this step.
        serverSeconds = moveCheck.elapsed();
        if (!admitCommand(kind, at, 0)) {
            // The refused report's ground bit is dropped too: contact is tested here, and physics
            // moves the player on from where the model stands.
            onGround = isOnGroundNow() ? 1 : 0;
            physicsStep(out, time);
            return time;
        }
    }
    if (boundShape == kCollapsedBound) {
        out = model->getFrame();
    } else {
        // Stamps count milliseconds. A move of 40 units over a delta of 250 gives 40 / 0.25 = 160
        // units a second. Had the server measured 0.1 s, 0.25 would exceed twice that, and the
        // speed would be 40 / 0.1 = 400.
        const uint16_t d = moveStampDelta(v->queue, lastMoveStamp);
        double seconds = d * 0.001;
        if (serverSeconds > 0) seconds = tvx_MoveCheck::velocityInterval(seconds, serverSeconds);
        vec3 before;
        getLastPos(before);
        velocity = seconds > 0 ? at.sub(before).mulScalar(float(1.0 / seconds)) : vec3{0, 0, 0};
        out.position = at;
        chargeMove(at, time);
        yawRotation(out);
    }
    return kind != 0 ? kNextCommandAtOnce : time;
}

double tvx_PlayerController::freeStep(JointPose& out, double time) {
    tvx_PlayerControllerVersion* v = state();
    if (!v) return time;
    if (isLocal()) {
        physicsStep(out, time);
        v->queue.record(out.position, 0);
        return time;
    }
    vec3 at;
    while (v->queue.next(at) != 0) {
    }
    out.position = at;
    chargeMove(at, time);
    yawRotation(out);
    return time;
}

// A replayed move costs the player the stamina of the way from where the
// model stands.
void tvx_PlayerController::chargeMove(const vec3& to, double time) {
    tvx_Player* p = livePlayer();
    qx_Model* model = getModel();
    // A position handed out again equals the model's place and so costs nothing.
    if (!p || !model || !model->state() || to == model->state()->position) return;
    p->drainMoveStamina(to.sub(model->state()->position), time);
}

// Moves the player by one step. The order matters: settle decides which rule applyWish follows,
// applyWish changes the velocity, the blockers clip it, and integrate turns what is left into a
// position.
void tvx_PlayerController::physicsStep(JointPose& out, double dt) {
    qx_Model* model = getModel();
    qx_ModelVersion* main = model ? model->state() : nullptr;
    if (!main) return;
    if (isGameClient()) {
        main->position = main->basePosition;
        main->orientation = main->baseOrientation;
    }
    out = model->getFrame();
    if (jumpTimer < kJumpInterval) jumpTimer += float(dt);
    rebuildAllPlanes();
    qx_ModelBound* b = bound();
    const bool nowFlying = (b && (b->flags & qx_ModelBound::kNonSolid)) ||
                           (getCheatFlags() & tvx_Player::kFly) || movementMode == kFreeSpectator;
    const tvx_MoveSituation situation = settle(nowFlying);

    tvx_MoveWish wish;
    if (movementMode == kComputerPlayer) {
        followMoveOrder(dt, wish.velocity, wish.jump, wish.forward);
        turnTowardDesired(dt);
        yawRotation(out);
    } else {
        sampleInput(out, wish.velocity, wish.jump, wish.forward);
    }
    Step step;
    step.dt = dt;
    step.local = isLocal();
    step.computerDriven = movementMode == kComputerPlayer;
    step.jumpSpeed = wish.jump ? getJumpSpeed() : 0.0f;
    // applyWish reads these planes for a jump off a climb, so planes_ must be filled before the
    // call and may be cleared only after it.
    step.planes = &planes_;
    const Outcome outcome = applyWish(situation, wish, step);
    if (outcome.jumped)
        if (tvx_PlayerControllerVersion* v = state()) v->jumpCount = uint8_t(v->jumpCount + 1);

    // Blockers alone first: the level's planes are the sweep's.
    velocityBeforeClipping = velocity;
    planes_.clear();
    appendBlockerPlanes();
    clipMoveToContacts(velocity);
    rebuildAllPlanes();
    // A clipped velocity that points against the unclipped one would send the player back: from
    // (3, 0, 0) to (-1, 0, 0) the dot product is -3, so the player stops.
    if (velocityBeforeClipping.dot(velocity) < 0) velocity.setZero();

    out.position = integrate(main->position, outcome.acceleration, dt);
    if (isLocal()) main->resetMotion();
}

// Works out the move again from fresh contacts: slope, clipping, then a straight path from the
// model's position for `time`. The reversal test uses velocityBeforeClipping as physicsStep left
// it, so that step must come first.
bool tvx_PlayerController::resolveMove(JointPose& out, double time) {
    qx_Model* model = getModel();
    if (!model || !model->state()) return true;
    rebuildAllPlanes();
    onGround = isOnGroundNow() ? 1 : 0;
    if (onGround) followSlope(planes_, velocity);
    clipMoveToContacts(velocity);
    if (velocityBeforeClipping.dot(velocity) < 0) velocity.setZero();
    const vec3 at = model->state()->position;
    out.position.set(float(at.x + velocity.x * time), float(at.y + velocity.y * time),
                     float(at.z + velocity.z * time));
    // Keep a quarter unit from what the bound touches.
    if (qx_ModelBound* b = bound())
        for (qx_ModelInteraction* i = b->solid; i; i = i->nextIn(b)) {
            if (!i->valid || !i->touching || !(i->distance < 0.25f)) continue;
            // The push runs along the normal, reversed when this bound is the interaction's `b`.
            // At distance 0.1 it is 0.15; at -0.5, an overlap, it is 0.75.
            const float sign = i->b == b ? -1.0f : 1.0f;
            const float push = 0.25f - i->distance;
            out.position.x += sign * i->normal[0] * push;
            out.position.y += sign * i->normal[1] * push;
            out.position.z += sign * i->normal[2] * push;
        }
    return true;
}
