// The movement-command queue around the physics step: the client samples
// its position into the queue each frame; the server applies what it takes
// from a client's queue, checks the positions it is told and builds the
// owning client's view of its own model, in which a position more than 2
// units from the server's is given back as the client's own.
#include <cmath>

#include "tvx/framework/api_clock.h"
#include "tvx/models/model.h"
#include "tvx/models/model_version.h"
#include "tvx/players/type/player_model_type.h"
#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/players/movement/push_rules.h"
#include "tvx/players/tvx_player.h"
#include "tvx/players/tvx_private_player.h"
#include "tvx/rules/tvx_game.h"
#include "tvx/scene/model_bound.h"
#include "tvx/scene/scene_collision.h"
#include "tvx/effects/effect_type.h"
#include "tvx/framework/observer_binding.h"
#include "tvx/framework/observer_object.h"
#include "tvx/rules/tvx_scene.h"
#include "vorn2/runtime.h"
#include "vorn2/wire_observer.h"

namespace {

bool isGameClient() {
    tvx_Game* game = tvx_Game::get();
    return game && game->isClient();
}

// Refusals of what clients report, told at most once a second.
tvx_RateLimit& refusalsTold() {
    // Being static, the one limiter is shared by the controllers of all players, not kept per
    // client.
    static tvx_RateLimit limit(1.0, 4.0);
    return limit;
}

const char* verdictText(tvx_MoveCheck::Verdict v) {
    switch (v) {
        case tvx_MoveCheck::Verdict::NotFinite: return "a position that is not a number";
        case tvx_MoveCheck::Verdict::TooFar: return "a move farther than the player can go";
        case tvx_MoveCheck::Verdict::ThroughSolid: return "a move through the level";
        case tvx_MoveCheck::Verdict::Unasked: return "a confirmation of no correction";
        default: return "a move";
    }
}

// The level's geometry between two points, or the end inside it.
bool solidBetween(const vec3& from, const vec3& to, void* context) {
    // The context must be exactly the qx_ScenePS pointer that admitCommand passes; a pointer to
    // another base of the object would be misread by this cast.
    auto* system = static_cast<qx_ScenePS*>(context);
    const float a[3] = {from.x, from.y, from.z};
    const float b[3] = {to.x, to.y, to.z};
    // An end point outside what the system contains counts as solid at once, without a ray.
    // Otherwise a true result from castRay means the way is clear, hence the negation.
    if (!system->containsPoint(b)) return true;
    RayCastResult hit;
    return !system->castRay(hit, a, b, 1, false, nullptr, nullptr, nullptr);
}

}  // namespace

// ---- the server's check

void tvx_PlayerController::refuseReport(const char* what, int32_t kind) {
    if (refusalsTold().allow(gameClock().sample(), gameClock().secondsPerTick)) {
        tvx_Player* p = livePlayer();
        slog("^1%s refused from the client of %s (kind %d)", what,
             p && p->state() ? p->state()->name.c_str() : "a player", int(kind));
    }
}

// Decides whether a reported command may be applied; false means refused. Kind 6 is only compared
// with the correction that was sent, while other kinds are checked as movement against the
// player's speeds and the level. Only kind 0 goes on to the fall measurement.
bool tvx_PlayerController::admitCommand(int32_t kind, const vec3& at, double ahead) {
    tvx_MoveCheck::Verdict verdict;
    if (kind == 6) {
        verdict = moveCheck.confirm(at);
    } else {
        tvx_MoveLimits limits;
        tvx_Player* p = livePlayer();
        tvx_PrivatePlayer* pp = livePrivatePlayer();
        // The server's copy takes the player's own multipliers, never less
        // than the plain speeds.
        const float speedMul = p && pp ? std::fmax(1.0f, p->moveSpeedMul * pp->staminaSpeedFactor) : 1.0f;
        const float jumpMul = p && pp ? std::fmax(1.0f, p->jumpMul * pp->staminaJumpFactor) : 1.0f;
        float crouch = 1.0f;
        if (tvx_PlayerModelType* type = playerType()) crouch = std::fmax(1.0f, type->crouch_speed_adj);
        // Factors below 1 were raised to 1 above, so they never tighten the limit. With a run
        // speed of 300, a speed factor of 1.2 and a crouch factor of 0.5 the limit is 300 * 1.2 *
        // 1 = 360.
        limits.runSpeed = runSpeed * speedMul * crouch;
        limits.jumpSpeed = jumpSpeed * jumpMul;
        // If the collision system is of another type, both the solid test and its context are
        // passed as null.
        auto* system = dynamic_cast<qx_ScenePS*>(collisionSystem());
        verdict = moveCheck.check(at, limits, system ? solidBetween : nullptr, system, ahead);
    }
    if (verdict != tvx_MoveCheck::Verdict::Taken) {
        refuseReport(verdictText(verdict), kind);
        // A refusal sends the client back to the server's position with no extra impulse. While a
        // correction is still unconfirmed no second one goes out, so a run of refused reports
        // causes one message, not one each.
        if (!simulateRemoteMoves) sendPushCorrection(vec3{0, 0, 0});
        return false;
    }
    // A discrete command's vector lies between two reports: the fall and
    // the time are measured between the reports.
    if (kind != 0) return true;
    tvx_PlayerControllerVersion* v = state();
    const bool standing = v && (v->movementState & tvx_PlayerControllerVersion::kOnGround);
    const float fall = moveCheck.take(at, standing, v ? v->queue.stamp : 0);
    // Several reports can arrive before updateLanding reads and clears this value, so the greatest
    // fall is kept: 40 followed by 25 stays 40.
    if (fall > fallDisplacement.z) fallDisplacement.z = fall;
    return true;
}

// ---- commands

void tvx_PlayerController::applyMoveCommand(int32_t kind, const vec3& v) {
    // Every command ends the airborne state; only kind 2 sets it again.
    airborne = 0;
    switch (kind) {
        case 0:
        case 5:
            break;
        case 1:
            spawnTeleportEffect(v);
            break;
        case 2: {
            airborne = 1;
            fallAnchor = v;
            spawnTeleportEffect(v);
            if (qx_Model* model = getModel()) {
                JointPose frame = model->getFrame();
                frame.position = v;
                // The flag is up only during setFrame, so that onInteraction treats a touch found
                // there as an arrival by teleport. Left set, it would make later ordinary touches
                // kill.
                reposing = 1;
                model->setFrame(frame);
                clearImpulse();
                reposing = 0;
                // The next report is measured from the destination; without this the teleport
                // itself would be judged as the client's movement.
                moveCheck.placeAt(v);
            }
            break;
        }
        case 3:
            if (getModel()) {
                // Anchor minus landing point, so a drop is positive: an anchor at z 200 and a
                // landing at 50 give 150. For a remote player the claimed height is replaced by
                // what claimFall returns. The anchor then moves to the landing point so that the
                // same height is not counted twice.
                fallDisplacement = fallAnchor.sub(v);
                if (!isLocal()) fallDisplacement.z = moveCheck.claimFall(fallDisplacement.z);
            }
            fallAnchor = v;
            break;
        case 4:
            // Starts a new fall from this point and forgets any height gathered so far.
            fallDisplacement.setZero();
            fallAnchor = v;
            break;
        case 6:
            simulateRemoteMoves = 0;
            // The client's reports go on from where the correction put it.
            if (!isLocal()) {
                moveCheck.placeAt(v);
                // The client has been moving from the corrected place since the correction was
                // sent, so that time is credited to the check after the position is set.
                moveCheck.advance(secondsBetween(gameClock().sample(), pushCorrectionTime));
            }
            break;
        default:
            simulateRemoteMoves = 0;
            break;
    }
}

void tvx_PlayerController::spawnTeleportEffect(const vec3& at) {
    tvx_Player* p = livePlayer();
    tvx_Scene* scene = p ? p->getScene() : nullptr;
    if (!scene) return;
    // The cast gives null both for an unknown effect name and for an effect of another type; in
    // either case nothing is spawned.
    if (auto* effect = dynamic_cast<qx_EffectType*>(scene->getEffectType(scene->teleportEffect.c_str())))
        effect->spawnAt(JointPose(Quaternion{0, 0, 0, 1}, at, 0, 0, 0), false, getOwner(), false);
}

// The same call serves both sides: a client records the command for the server to take from its
// queue, while anywhere else it is applied at once. The kind arrives as a double and is cut to an
// integer.
void tvx_PlayerController::queueMove(const vec3& v, double kind) {
    if (isGameClient()) {
        if (tvx_PlayerControllerVersion* s = state()) s->queue.record(v, int32_t(kind));
        return;
    }
    applyMoveCommand(int32_t(kind), v);
}

void tvx_PlayerController::flushMoveCommands() {
    tvx_PlayerControllerVersion* s = state();
    if (!s) return;
    vec3 v;
    // The vectors read here are thrown away and never reach applyMoveCommand.
    while (s->queue.next(v) != 0) {
    }
}

void tvx_PlayerController::syncMoveFromModel(bool queue) {
    tvx_PlayerControllerVersion* s = state();
    if (!s) return;
    // The anchor comes from the newest queued position, not from the model. When queued as kind 4,
    // the same point also clears the fall on the side that applies the command.
    fallAnchor = s->queue.newest().vector;
    if (queue && isLocal()) queueMove(fallAnchor, 4);
}

void tvx_PlayerController::teleport(const vec3& position, const vec3& impulse, uint16_t serverStamp) {
    if (!isGameClient()) return;
    tvx_PlayerControllerVersion* s = state();
    if (!s) return;
    // The kind 6 entry is the confirmation that admitCommand compares with the correction it sent,
    // so it must carry the given position unchanged.
    s->queue.record(position, 6);
    if (qx_ModelBound* b = bound()) {
        const float p[3] = {position.x, position.y, position.z};
        b->setPosition(p, true);
    }
    // The new place is the model's motion base too, which the next physics
    // step starts from.
    if (qx_Model* model = getModel(); model && model->state()) {
        model->state()->position = position;
        model->state()->resetMotion();
    }
    if (movementMode == kHumanPlayer) addImpulse(impulse, 1.0f);
    // Stamps count milliseconds. A gap of 150 sets the last step 0.15 seconds back, so the next
    // step makes up that time. Anything above 2000 is taken as no gap: in 16 unsigned bits a
    // difference of -5 reads as 65531, which would otherwise become a step of over a minute.
    uint16_t d = moveStampDelta(s->queue, serverStamp);
    if (d > 2000) d = 0;
    setLastStepTime(gameClock().sample() - u_Time(std::llround(d * 0.001 * gameClock().ticksPerSecond)));
}

// ---- the jump count

void tvx_PlayerControllerVersion::changeJumpCount(const uint8_t& value) {
    // The count is stored before any of the checks, so it is right even when no stamina is
    // charged. The charge below applies only to controllers that are not local and not paused.
    jumpCount = value;
    tvx_PlayerController* c = controller();
    if (!c || c->isLocal() || c->isPausedFlag()) return;
    tvx_PrivatePlayer* pp = c->livePrivatePlayer();
    tvx_PlayerModelType* type = c->playerType();
    if (!pp || !pp->state() || !type) return;
    // The packed stamina must be read and written with the same range. A stamina of 80 and a jump
    // cost of 15 leave 65.
    const tvx_PackRange range{float(type->min_stamina), float(type->maxStamina)};
    pp->state()->setStamina(pp->state()->getStamina(&range) - type->jump_stamina, &range, c->getCheatFlags());
}

// ---- queries

bool tvx_PlayerController::isOnGround() const {
    // The local controller answers from its own physics state; others have only the flags in
    // movementState to go by. isClimbing is split in the same way.
    if (isLocal()) return onGround != 0;
    return state() && (state()->movementState & tvx_PlayerControllerVersion::kOnGround);
}

bool tvx_PlayerController::isClimbing() const {
    if (isLocal()) return climbing > 0;
    return state() && (state()->movementState & tvx_PlayerControllerVersion::kClimbing);
}

float tvx_PlayerController::getJumpMultiplier() {
    tvx_Player* p = livePlayer();
    tvx_PrivatePlayer* pp = livePrivatePlayer();
    // Computer players and remote controllers jump at the plain speed; the player's and stamina's
    // factors count only for a local human.
    if (movementMode == kComputerPlayer || !isLocal() || !p || !pp) return 1.0f;
    return p->jumpMul * pp->staminaJumpFactor;
}

float tvx_PlayerController::getJumpSpeed() {
    if (!livePlayer() || !bound()) return 0.0f;
    const float m = getJumpMultiplier();
    // Written as a negation so that a multiplier that is not a number also gives 0.
    if (!(m > 0)) return 0.0f;
    return m * jumpSpeed;
}

void tvx_PlayerController::updateCrouchFlag() {
    tvx_PlayerControllerVersion* s = state();
    // When the player is not local or cannot act, the flag keeps its last value instead of being
    // cleared.
    if (!s || !isLocal() || !canAct()) return;
    tvx_Game* game = tvx_Game::get();
    const bool crouch = (game && game->action(kActionCrouch).value != 0) || forcedCrouch;
    if (crouch)
        s->movementState |= tvx_PlayerControllerVersion::kCrouching;
    else
        s->movementState &= ~tvx_PlayerControllerVersion::kCrouching;
}

// ---- after the model moved

void tvx_PlayerController::processMoves() {
    // Runs after the physics step. The base class's processMoves is called exactly once on every
    // path, at its end. The client records its position and the still flag and returns; the rest
    // is the server's share, which catches up remote fire and writes the owner's view.
    qx_Model* model = getModel();
    vec3 now{0, 0, 0}, before{0, 0, 0};
    if (model) {
        getCurrentPos(now);
        getLastPos(before);
    }
    // An exact comparison: any change of position, however small, counts as movement, and having
    // no model counts as still.
    const bool still = !model || now == before;
    tvx_PlayerControllerVersion* s = state();
    if (!s) {
        qx_ModelController::processMoves();
        return;
    }
    if (isGameClient()) {
        if (model && model->state()) {
            model->state()->resetMotion();
            s->queue.record(model->state()->position, 0);
        }
        if (still)
            s->movementState |= tvx_PlayerControllerVersion::kStill;
        else
            s->movementState &= ~tvx_PlayerControllerVersion::kStill;
        qx_ModelController::processMoves();
        return;
    }
    if (model && model->state()) model->state()->resetMotion();
    lastMoveStamp = s->queue.stamp;
    if (!isLocal()) catchUpRemoteFire(frameTime);
    if (model && model->state()) writeOwnerView(model);
    qx_ModelController::processMoves();
}

// Uses state() and model->state() without testing them, so the caller must have done so, as
// processMoves does.
void tvx_PlayerController::writeOwnerView(qx_Model* model) {
    wire_Observer* owner = getOwner();
    if (!owner) return;
    wire_ObserverObjectRef** cell = wire_Observer_getObserverObject(owner->observer(), model->object());
    // Holds the record while it is looked at.
    const wire_ObserverObject view(cell);
    if (view.empty()) return;
    // Isolation comes before the edits below, because the owner's versions are about to hold
    // values that may differ from the model's main state.
    if (!wire_ObserverObject_isIsolated(*cell)) wire_ObserverObject_setIsolated(*cell, true);
    tvx_PlayerControllerVersion* s = state();
    const qx_ModelVersion* main = model->state();
    const vec3 reported = s->queue.newest().vector;
    double error = 0;
    // The error is a squared distance: offsets of 3 and 4 give 25, not 5. While a correction is
    // unconfirmed it stays 0, so the client's outdated report does not count as a disagreement.
    if (!simulateRemoteMoves) {
        const double dx = double(main->position.x) - reported.x, dy = double(main->position.y) - reported.y,
                     dz = double(main->position.z) - reported.z;
        error = dx * dx + dy * dy + dz * dz;
    }
    std::vector<wire_Version*> versions;
    view.getVersions(versions);
    for (wire_Version* raw : versions) {
        auto* version = dynamic_cast<qx_ModelVersion*>(raw);
        if (!version || isPausedFlag()) continue;
        if (serverStateStands(error)) {
            // Current and base values are copied together, with the base time, so that motion
            // computed from the base matches the position.
            version->position = main->position;
            version->orientation = main->orientation;
            version->velocity = main->velocity;
            version->basePosition = main->basePosition;
            version->baseOrientation = main->baseOrientation;
            version->baseVelocity = main->baseVelocity;
            version->acceleration = main->acceleration;
            version->spin = main->spin;
            version->baseTime = main->baseTime;
        } else {
            const float yaw = s->queue.viewYaw;
            // A rotation around z alone, built from the half angle: a yaw of 90 degrees gives z
            // and w of about 0.707. Pitch and roll are dropped.
            const Quaternion q{0, 0, std::sin(yaw / 2), std::cos(yaw / 2)};
            // Position and base are the same point and all rates are zero, so nothing carries the
            // model away from where the client reported itself.
            version->position = version->basePosition = reported;
            version->orientation.set(q);
            version->baseOrientation.set(q);
            version->velocity.setZero();
            version->baseVelocity.setZero();
            version->acceleration.setZero();
            version->spin.setZero();
        }
    }
}
