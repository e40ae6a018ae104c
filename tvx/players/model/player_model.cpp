/*
 * Keeps a player's character model in step with its replicated version. Received values land in
 * the version, whose change handlers either act on the model at once or leave a flag or target for
 * the model's ageTo. On a replica, arriving base positions feed an estimate of the update
 * interval; followArrival turns the newest into a straight line, the version's ageTo places the
 * model along it, and smoothMotion eases the shown position after that. A model made new or from
 * the network is reset by constructObject before its version is built, because building the
 * version writes into the model.
 */
#include "tvx/players/model/player_model.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "tvx/framework/api_clock.h"
#include "tvx/framework/unit_float.h"
#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/players/tvx_player.h"
#include "tvx/players/type/player_model_type.h"
#include "tvx/scene/model_bound.h"
#include "vorn2/wire_object.h"

namespace {

// Rates per second of exponential blends: after 0.1 s about 37% of a look angle's gap is left, and
// after 0.05 s about half of a position's.
constexpr double kLookSmoothing = 10.0;
constexpr double kPositionSmoothing = 125.0 / 9.0;

bool finite(const vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

// ---- version

tvx_PlayerModelVersion::tvx_PlayerModelVersion(tvx_PlayerModel* model, const TransformRecord* at)
    : Version(model, at) {
    initFields();
}

tvx_PlayerModelVersion::tvx_PlayerModelVersion(tvx_PlayerModel* model, float time, const char** cursor,
                                               const char* end)
    : Version(model, time, cursor, end) {
    initFields();
    if (!qx_ModelVersion::readOk) {
        readOk = false;
        return;
    }
    // The values read here describe what has already happened, so handlers that test suppressed()
    // store them without starting a sound or animation.
    effectsSuppressed = true;
    readReceived(cursor, end);
    effectsSuppressed = false;
    // Creation data counts as the first arrival, which gives followArrival something to act on in
    // the first valid frame.
    if (model) model->sampleUpdateInterval(gameClock().sample());
}

tvx_PlayerModelVersion::tvx_PlayerModelVersion(tvx_PlayerModel* model, const char** cursor, const char* end)
    : Version(model, cursor, end) {
    readOk = qx_ModelVersion::readOk;
    if (readOk) readSaved(cursor, end);
}

// The initial values are the members' own; a player model's motion is
// extrapolated by its own ageing, not integrated by the model version.
void tvx_PlayerModelVersion::initFields() {
    // ageTo extrapolates only while kMoving is clear.
    state = std::uint8_t(state & ~kMoving);
    if (tvx_PlayerModel* m = playerModel()) m->resolveAnimations();
}

tvx_PlayerModel* tvx_PlayerModelVersion::playerModel() const {
    return dynamic_cast<tvx_PlayerModel*>(getObject());
}

bool tvx_PlayerModelVersion::isRemote() const {
    wire_Object* o = getObject();
    return o && o->isBound() && wire_Object_isRemote(o->object());
}

void tvx_PlayerModelVersion::ageTo(const u_Time& time) {
    // The difference is unsigned: 0 means no time has passed, and a time slightly before ageTime
    // wraps to a value above 0xBFFFFFFF, so neither moves the position.
    const std::uint32_t ahead = time - ageTime;
    tvx_PlayerModel* m = playerModel();
    if (ahead >= 1 && ahead <= 0xBFFFFFFFu && !(state & kMoving) && m && isRemote() && isMain() &&
        !m->firstPerson) {
        // Behind the expected arrival the replica trails the base position;
        // past it, it runs on for half an interval at most.
        double dt = double(u_Time_diff(time, m->expectedArrival)) * gameClock().secondsPerTick;
        // A player flagged as still is not carried past the base position.
        if ((moveFlags & kStill) && dt > 0) dt = 0;
        // The step is negative before the expected arrival. With 0.1 s to go and a base velocity
        // of 10 units/s, the position lies 1 unit short of the base; with a mean interval of 0.1 s
        // it later runs at most 0.05 s beyond it.
        const float step = float(std::min(dt, 0.5 * m->meanInterval));
        position.set(basePosition.x + step * baseVelocity.x, basePosition.y + step * baseVelocity.y,
                     basePosition.z + step * baseVelocity.z);
    }
    qx_ModelVersion::ageTo(time);
}

void tvx_PlayerModelVersion::setBasePosition(const vec3& p) {
    tvx_PlayerModel* m = playerModel();
    // This only records the arrival; the line to the new position is laid by followArrival in the
    // model's next valid ageTo.
    if (m && !m->firstPerson && isRemote()) m->sampleUpdateInterval(gameClock().sample());
    qx_ModelVersion::setBasePosition(p);
    // The proxy's bound goes with the received position.
    if (qx_BoundedController* proxy = m ? m->collisionProxy() : nullptr)
        if (qx_ModelBound* bound = proxy->bound()) {
            const float at[3] = {p.x, p.y, p.z};
            bound->setPosition(at, true);
        }
}

// Sets the target alone; smoothLookAngle brings the shown angle to it, at once or gradually.
void tvx_PlayerModelVersion::changeLookAngle(const uint8_t& v) {
    lookAngle = v;
    if (tvx_PlayerModel* m = playerModel())
        m->targetLookAngle = float(double(unpackunitfloat(v, 8)) * 2.0 * std::numbers::pi);
}

// The count itself is not compared. The flag becomes one firePresentation call in ageTo, so two
// changes between frames show as a single shot.
void tvx_PlayerModelVersion::changeFireCount0(const uint8_t& v) {
    fireCount0 = v;
    if (tvx_PlayerModel* m = playerModel()) m->firePending[0] = true;
}

void tvx_PlayerModelVersion::changeFireCount1(const uint8_t& v) {
    fireCount1 = v;
    if (tvx_PlayerModel* m = playerModel()) m->firePending[1] = true;
}

void tvx_PlayerModelVersion::changeJumpCount(const uint8_t& v) {
    jumpCount = v;
    tvx_PlayerModel* m = playerModel();
    // A count from creation data is not a new jump, so it neither sounds nor sets jumpPending.
    if (suppressed() || !m) return;
    if (isRemote() && !m->firstPerson)
        if (tvx_PlayerModelType* type = m->playerType(); type && type->jump_sound.get())
            m->givePlaySound(type->jump_sound.get());
    m->jumpPending = true;
}

// actCount stands before actIndex in the field table, so the index is not read here; the act is
// only flagged for replay.
void tvx_PlayerModelVersion::changeActCount(const uint8_t& v) {
    actCount = v;
    if (tvx_PlayerModel* m = playerModel()) m->stateFlags |= tvx_PlayerModel::kActReplay;
}

void tvx_PlayerModelVersion::changeWeaponSlot(const uint8_t& v) {
    weaponSlot = v;
    tvx_PlayerModel* m = playerModel();
    if (suppressed() || !m) return;
    // No weapon goes at once, without the holster animation.
    if (v == kNoWeapon) m->removeWeaponModel();
    // A dead, gibbed or passed out model only takes the new slot. Otherwise the weapon is
    // presented here only when no holstering starts, and with the unholster animation only if a
    // slot was shown before.
    if (!(m->stateFlags & (tvx_PlayerModel::kDead | tvx_PlayerModel::kGibbed | tvx_PlayerModel::kPassedOut)) &&
        !m->startHolster())
        m->presentWeapon(m->shownWeaponSlot != -1);
}

// Unlike most handlers, this one does not store first when there is a model: the field still holds
// the old flags when setTriggerFlags is called with the new ones.
void tvx_PlayerModelVersion::changeTriggerFlags0(const int8_t& v) {
    if (tvx_PlayerModel* m = playerModel())
        m->setTriggerFlags(0, v);
    else
        triggerFlags0 = v;
}

void tvx_PlayerModelVersion::changeTriggerFlags1(const int8_t& v) {
    if (tvx_PlayerModel* m = playerModel())
        m->setTriggerFlags(1, v);
    else
        triggerFlags1 = v;
}

void tvx_PlayerModelVersion::changeReloadCount0(const uint8_t& v) {
    reloadCount0 = v;
    if (tvx_PlayerModel* m = playerModel(); m && !suppressed() && isRemote()) m->reloadPresentation(0);
}

void tvx_PlayerModelVersion::changeReloadCount1(const uint8_t& v) {
    reloadCount1 = v;
    if (tvx_PlayerModel* m = playerModel(); m && !suppressed() && isRemote()) m->reloadPresentation(1);
}

void tvx_PlayerModelVersion::changeDryFireCount0(const uint8_t& v) {
    dryFireCount0 = v;
    if (tvx_PlayerModel* m = playerModel(); m && !suppressed() && isRemote()) m->dryFire(0);
}

void tvx_PlayerModelVersion::changeDryFireCount1(const uint8_t& v) {
    dryFireCount1 = v;
    if (tvx_PlayerModel* m = playerModel(); m && !suppressed() && isRemote()) m->dryFire(1);
}

void tvx_PlayerModelVersion::changePreFireCount0(const uint8_t& v) {
    preFireCount0 = v;
    // There is no isRemote test here, unlike for reloads and dry fire, so the owner's model runs
    // preFire too.
    if (tvx_PlayerModel* m = playerModel(); m && !suppressed()) m->preFire(0);
}

void tvx_PlayerModelVersion::changePreFireCount1(const uint8_t& v) {
    preFireCount1 = v;
    if (tvx_PlayerModel* m = playerModel(); m && !suppressed()) m->preFire(1);
}

void tvx_PlayerModelVersion::changeRelaxedHold(const uint8_t& v) { relaxedHold = v ? 1 : 0; }

// Any change clears the weapon and its accessories; which value came makes no difference here.
void tvx_PlayerModelVersion::changeReleaseByte(const int8_t& v) {
    releaseByte = v;
    tvx_PlayerModel* m = playerModel();
    if (!suppressed() && m) {
        m->removeWeaponModel();
        m->removeWeaponAccessories();
    }
}

// ---- model

tvx_PlayerModel::tvx_PlayerModel(qx_CharacterModelType* type, const TransformRecord* at, bool makeVersion)
    : qx_CharacterModel(type, at, false) {
    lastArrival = expectedArrival = gameClock().sample();
    if (!isBound()) return;
    // Players turn about the vertical only.
    setOrientationKind(kYawOnly);
    if (makeVersion) {
        constructObject();
        installMainVersion(new tvx_PlayerModelVersion(this, at));
        // The reset left the smoothed position at the origin; without this the model would be seen
        // gliding in from there.
        if (tvx_PlayerModelVersion* v = state()) {
            smoothedPosition = v->position;
            smoothedOrientation = v->orientation.quaternion;
        }
    }
    stateFlags = 0;
    createLookController();
}

tvx_PlayerModel::tvx_PlayerModel(const char** cursor, const char* end, bool fromSave, bool makeVersion)
    : qx_CharacterModel(cursor, end, fromSave, false) {
    lastArrival = expectedArrival = orientationTime = gameClock().sample();
    meanInterval = 0;
    if (!isBound()) return;
    // The order of the reads follows the stream: the base class's data, then this model's own,
    // then the version's. If one fails, the next is not tried.
    const bool read = streamRead() && (fromSave ? readSavedState(cursor, end) : Record::readRecord(*this, cursor, end));
    if (!makeVersion) return;
    if (!read) {
        constructReceivedVersion(this, nullptr);
        return;
    }
    // No constructObject call is made in this branch: its reset would wipe the presentation state
    // just read from the save.
    if (fromSave) {
        // The shown position and orientation are the saved ones.
        auto* v = new tvx_PlayerModelVersion(this, cursor, end);
        constructSavedVersion(this, v->readOk ? v : nullptr);
        return;
    }
    // This must come before the version is built. The version resolves the animation indices, sets
    // the target look angle and marks an arrival on the model, and a later reset would undo all
    // three.
    constructObject();
    // A version that did not read is the engine's to release, as every
    // bound version is.
    auto* v = new tvx_PlayerModelVersion(this, 0.0f, cursor, end);
    if (v->readOk)
        installMainVersion(v);
    else
        constructReceivedVersion(this, nullptr);
    if (tvx_PlayerModelVersion* made = state()) {
        smoothedPosition = made->position;
        smoothedOrientation = made->orientation.quaternion;
    }
}

void tvx_PlayerModel::constructObject() {
    qx_CharacterModel::constructObject();
    resetPresentation();
}

// stateFlags is left alone on purpose of order: a received record fills it before constructObject
// runs, and createdFrom still needs its kPassedOut bit.
void tvx_PlayerModel::resetPresentation() {
    smoothedPosition.setZero();
    smoothedVelocity.setZero();
    hitPoint.setZero();
    airTime = 0;
    targetLookAngle = lookAngle = 0;
    firstPerson = jumpPending = passedOutDeath = arrivalSampled = false;
    firePending[0] = firePending[1] = false;
    shownWeaponSlot = -1;
    weaponSwitchState = 0;
    hitDamageTypes = 0;
    hitHealthDamage = hitStaminaDamage = 0;
    hitDirection = kNoHitYet;
    hitJoint = -1;
    painTimer = 0;
    meanInterval = 0.1;
    forceGib = false;
    footstepPhase = 0;
    hideAttachments = 0;
    for (int32_t m = 0; m < 2; ++m) {
        phase[m] = requestedPhase[m] = 0;
        launchJoint[m] = nullptr;
    }
    releaseModeSounds();
    staminaLoopInstance.release();
    voiceSound.release();
    modLoopSound.release();
    voiceLevel = 0;
    orientationTime = gameClock().sample();
    clearAnimations();
}

// Every index goes to -1, none, until resolveAnimations looks the names up again.
void tvx_PlayerModel::clearAnimations() {
    for (int32_t* i : {&climbAnim, &crouchClimbAnim, &idleAnim, &crouchIdleAnim, &fallAnim, &jumpAnim, &ubClimbAnim,
                       &ubCrouchClimbAnim, &ubIdleAnim, &ubCrouchIdleAnim, &ubFallAnim, &ubJumpAnim, &upperBodyWeaponAnim})
        *i = -1;
    for (Sectors* t : {&runAnims, &walkAnims, &crouchRunAnims, &crouchWalkAnims, &jumpDirAnims, &ubRunAnims, &ubWalkAnims,
                       &ubCrouchRunAnims, &ubCrouchWalkAnims, &ubJumpDirAnims})
        *t = kNoSectors;
}

tvx_PlayerModelType* tvx_PlayerModel::playerType() const { return dynamic_cast<tvx_PlayerModelType*>(modelType()); }

// Drops a reference to a dead player on the way, so the caller gets a live player or null.
tvx_Player* tvx_PlayerModel::livePlayer() {
    if (player.isDead()) {
        player = nullptr;
        return nullptr;
    }
    return player.get();
}

bool tvx_PlayerModel::isRemote() const { return isBound() && wire_Object_isRemote(object()); }

void tvx_PlayerModel::createdFrom(wire_Observer* observer) {
    tvx_PlayerModelVersion* v = state();
    tvx_PlayerModelType* type = playerType();
    if (v && type && getScene()) {
        // A gib takes precedence over a death act, and both over passing out. Only a model in none
        // of these states gets a collision proxy and a weapon here.
        if (v->gibIndex >= 0) {
            stateFlags |= kGibbed;
        } else if (v->deathAct >= 0) {
            // Arriving dead, the model stands at the end of its death act
            // and does not play it again.
            stateFlags |= kDead;
            presentWeapon(false);
            // The index is checked against this type's list; one beyond it leaves the model dead
            // but unposed.
            if (size_t(v->deathAct) < type->deathActs.size())
                poseAtAnimEnd(type->deathActs[size_t(v->deathAct)].anim.c_str(), nullptr);
            attachPlayerAccessories();
        } else {
            if (stateFlags & kPassedOut) {
                poseAtAnimEnd(type->passout_anim.c_str(), nullptr);
            } else {
                buildCollisionProxy();
                presentWeapon(false);
            }
            setLookAngle(0);
            createLookController();
            attachPlayerAccessories();
        }
    }
    qx_CharacterModel::createdFrom(observer);
}

void tvx_PlayerModel::sampleUpdateInterval(u_Time now) {
    double dt = double(u_Time_diff(now, lastArrival)) * gameClock().secondsPerTick;
    // An arrival stamped before the last one adds nothing to the estimate.
    if (!std::isfinite(dt) || dt < 0) dt = 0;
    // The longer the gap, the more it weighs. From a mean of 0.1 s, a gap of 0.2 s gives k = 0.67
    // and a new mean of about 0.133 s; a gap of 1 s would give 0.88 and is cut to
    // kMaxMeanInterval. A gap of 0 leaves the mean unchanged.
    const double k = std::exp(-2.0 * dt);
    meanInterval = std::min((1.0 - k) * dt + k * meanInterval, kMaxMeanInterval);
    lastArrival = now;
    arrivalSampled = true;
    expectedArrival = now + u_Time(std::llround(meanInterval * gameClock().ticksPerSecond));
}

// The owner and a model seen in first person show the angle itself.
void tvx_PlayerModel::smoothLookAngle(float dt) {
    if (firstPerson || !isRemote()) {
        lookAngle = targetLookAngle;
    } else if (dt != 0) {
        const double k = std::exp(-kLookSmoothing * double(dt));
        lookAngle = float(k * lookAngle + (1.0 - k) * targetLookAngle);
    }
}

// A base position came: the replica heads straight for it, to arrive when
// the next update is expected; with less than 0.01 s to go it stands there.
void tvx_PlayerModel::followArrival(u_Time now) {
    tvx_PlayerModelVersion* v = state();
    if (!v || !arrivalSampled) return;
    // Cleared at once, so each arrival lays one line and later frames keep following it.
    arrivalSampled = false;
    const double e = double(u_Time_diff(now, expectedArrival)) * gameClock().secondsPerTick;
    if (e <= -0.01 && finite(v->basePosition) && finite(v->position)) {
        // e is minus the time left. With 0.1 s to go and 2 units to cover, the velocity is 20
        // units/s, and the version's ageTo then starts from the present position: base - 0.1 * 20
        // is 2 units back, so nothing jumps.
        const float k = float(1.0 / -e);
        v->baseVelocity.set((v->basePosition.x - v->position.x) * k, (v->basePosition.y - v->position.y) * k,
                            (v->basePosition.z - v->position.z) * k);
        v->velocity = v->baseVelocity;
    } else {
        // Zero velocity keeps the extrapolation on the base position until the next arrival. A
        // shown position that is not a number is replaced here as well.
        if (finite(v->basePosition)) v->position = v->basePosition;
        v->baseVelocity.setZero();
        v->velocity.setZero();
    }
}

// A received position that is not a number is not followed: the shown
// position stays where it was.
void tvx_PlayerModel::smoothMotion(float dt) {
    tvx_PlayerModelVersion* v = state();
    if (!v) return;
    if (dt != 0 && finite(v->position)) {
        const float k = float(std::exp(-kPositionSmoothing * double(dt)));
        const vec3 before = smoothedPosition;
        smoothedPosition.set(k * before.x + (1 - k) * v->position.x, k * before.y + (1 - k) * v->position.y,
                             k * before.z + (1 - k) * v->position.z);
        // The velocity is that of the smoothed position, not the received one; the dt test above
        // also guards this division.
        smoothedVelocity.set((smoothedPosition.x - before.x) / dt, (smoothedPosition.y - before.y) / dt,
                             (smoothedPosition.z - before.z) / dt);
    }
    if (v->moveFlags & (tvx_PlayerModelVersion::kOnGround | tvx_PlayerModelVersion::kClimbing))
        airTime = 0;
    else
        airTime += dt;
}

void tvx_PlayerModel::ageTo(const u_Time& time) {
    // The first call has no earlier stamp to measure from, so it counts as 0 seconds, as does a
    // time that runs backwards.
    float dt = aged_ ? float(double(u_Time_diff(time, agedAt_)) * gameClock().secondsPerTick) : 0.0f;
    if (!(dt > 0)) dt = 0;
    agedAt_ = time;
    aged_ = true;
    const bool remote = isRemote();
    tvx_PlayerController* controller = getPlayerController();
    if (dt > 0 && !remote && controller) controller->updatePosture();
    smoothLookAngle(dt);
    if (!lookController.isDead() && !firstPerson) setLookControllerAngle(lookAngle);
    actEndCheck();
    tvx_PlayerModelVersion* v = state();
    // While the replica stands still, has a controller or is moved by the model version, the
    // arrival stamp follows the clock. After 3 s of standing, the next update is measured from the
    // last frame, so the pause does not swell the mean interval.
    if (remote && v &&
        (controller || (v->moveFlags & tvx_PlayerModelVersion::kStill) || (v->state & qx_ModelVersion::kMoving)))
        lastArrival = gameClock().sample();
    const bool valid = dt > 0 && !isDead() && playerType();
    const int8_t shownBefore = shownWeaponSlot;
    if (valid) {
        // Both steps come before the base class ages the model, so a newly laid line and a weapon
        // switch already count in this frame.
        followArrival(gameClock().sample());
        weaponSwitchStep(time);
    }
    qx_CharacterModel::ageTo(time);
    // Tested again because the model may have died during the ageing above.
    if (isDead() || !valid) return;
    // A weapon that came into the hand during this call is brought to the same time as the model.
    if (shownWeaponSlot != shownBefore && !weaponModel.isDead()) weaponModel->ageTo(time);
    for (int32_t m = 0; m < 2; ++m)
        if (firePending[m]) {
            // Cleared before the call, so a shot flagged while it runs is kept for the next frame.
            firePending[m] = false;
            firePresentation(m);
        }
    if (player.isDead()) player = nullptr;
    // Runs after the ageing, so that it eases towards this frame's position.
    smoothMotion(dt);
    if (remote) {
        chooseStaminaLoop();
        updateGibs();
        updateArmour();
        updateStaminaLoop();
        phaseStep(0);
        phaseStep(1);
    } else {
        painTimer = std::max(0.0f, painTimer - dt);
        // Tried each frame until the weapon's controller has a bound.
        if (!weaponController.isDead() && !weaponController->bound()) buildWeaponBound();
    }
    deathCheck();
    updatePassOut();
    painStep();
    updateMovementAnimation(dt);
}
