/*
 * Builds, resets, saves, loads and tears down a player's controller, and trims its movement queue
 * when a peer acknowledges a version. Construction sets the fields or reads them from a save. The
 * links to the player, private player, spectate target and detonation effect are written by
 * postSave and resolved in postLoad. Input counters and the movement queue live in the version
 * that state() returns, which can be null, while timers and physics values are members. The saved
 * record's length, writer and reader cover the same fields and have to change together.
 */
#include "tvx/players/controller/tvx_player_controller.h"

#include "tvx/framework/api_clock.h"
#include "tvx/framework/observer_binding.h"
#include "tvx/framework/saved_game.h"
#include "tvx/models/model.h"
#include "tvx/framework/wire_bytes.h"
#include "tvx/players/movement/player_bounds.h"
#include "tvx/players/tvx_player.h"
#include "tvx/players/tvx_private_player.h"
#include "vorn2/runtime.h"
#include "vorn2/wire_object.h"

tvx_PlayerController::tvx_PlayerController(const std::string& name, bool makeVersion) : qx_ModelController(false) {
    // Set before the early return, so an unbound controller has valid times as well.
    useTime = pushCorrectionTime = gameClock().sample();
    if (!isBound()) return;
    if (makeVersion)
        finishConstruction(new tvx_PlayerControllerVersion(this, name), false);
    else
        u_Refcount_createUnlock(engine);
}

tvx_PlayerController::tvx_PlayerController(const char** cursor, const char* end, bool fromSave, bool makeVersion)
    : qx_ModelController(cursor, end, fromSave, false) {
    useTime = pushCorrectionTime = gameClock().sample();
    // A peer's creation data holds nothing of the controller's own.
    const bool read = isBound() && streamRead() && (!fromSave || readSaved(cursor, end));
    // For a save, readSaved has moved the cursor past the controller's own fields by now. This
    // call is made after a failed read too, with `read` false.
    replica::finishFromStream<tvx_PlayerControllerVersion>(this, cursor, end, fromSave, makeVersion, read);
}

tvx_PlayerController::~tvx_PlayerController() = default;

void tvx_PlayerController::constructObject() {
    qx_ModelController::constructObject();
    if (isBound()) wire_Object_shouldAge_bool(object(), true);
    gravity = 0.0f;
    jumpSpeed = 300.0f;
    runSpeed = 300.0f;
    walkSpeed = 100.0f;
    onGround = wasOnGround = flying = 0;
    // A new controller starts in the air: this is set while onGround and wasOnGround are clear.
    airborne = 1;
    climbing = 0;
    climbAbility = 1;
    boundShape = kNoBound;
    jumpTimer = 0.25f;
    // The identity rotation, which getViewDirection turns into a look along +y.
    viewRotation = Quaternion{0, 0, 0, 1};
    fireCameraJoint = cameraJoint = nullptr;
    frameTime = passedOutTime = 0.0f;
    sideSlope = 0.15f;
    fallAnchor.setZero();
    fallDisplacement.setZero();
    movementMode = kNoModel;
    reposing = 0;
    velocity.setZero();
    pendingImpulse.setZero();
    velocityBeforeClipping.setZero();
    acceleration.setZero();
    impulseReplaces = 0;
    simulateRemoteMoves = 0;
    aimAccuracy = 1.0f;
    desiredYaw = desiredPitch = 0.0f;
    zoomKeyWasDown = 0;
    zoomState = 0;
    currentWeaponSlot = -1;
    // Shared with resetForRespawn, so a firing field set there starts each life as it started the
    // first.
    resetFiring();
}

// What a respawn returns to its construction values as well.
void tvx_PlayerController::resetFiring() {
    requestedFireCount[0] = requestedFireCount[1] = 0;
    fireTime[0] = fireTime[1] = 0.0f;
    triggerTime[0] = triggerTime[1] = -1.0f;
    aiFire[0] = aiFire[1] = 0;
    forcedCrouch = 0;
    autoSwitchDone = 1;
    reloadRequested[0] = reloadRequested[1] = 0;
    chargeUpTime[0] = chargeUpTime[1] = -1.0f;
    detonationTimer = 0.0f;
    lastFireMode = 0;
    switchTimer = reloadTimer = 0.0f;
    chargeTime[0] = chargeTime[1] = 0.0;
}

// The links go first, so that the player, its private half and this
// controller, which hold each other strongly, leave no cycle behind.
void tvx_PlayerController::destroy() {
    if (destroyed_ || isDead()) return;
    // Set before the links go, so that a call coming back here while they are released returns at
    // once.
    destroyed_ = true;
    privatePlayer = nullptr;
    player = nullptr;
    pendingInteractions.clear();
    if (detonationEffect) {
        // The effect may have been destroyed already; the reference is dropped either way.
        if (!detonationEffect->isDead()) detonationEffect->destroy();
        detonationEffect = nullptr;
    }
    qx_ModelController::destroy();
}

void tvx_PlayerController::createdFrom(wire_Observer* observer) {
    // The model reference of a peer's controller is let go; the player's
    // model arrives with the player.
    holdModel(nullptr);
    // Names qx_Controller, where the other overrides here call qx_ModelController, so the latter's
    // own handling is passed over.
    qx_Controller::createdFrom(observer);
}

void tvx_PlayerController::createdIn(wire_Observer* observer) {
    // Besides emptying the list this marks the queue as fresh, so the first merge takes the
    // received list whole.
    if (tvx_PlayerControllerVersion* v = state()) v->queue.reset();
    // Asks for the acknowledgements that onVersionAck needs to trim the queue.
    if (observer) observer->setAckNotify(u_RefPtr<wire_Object>(this), true);
    qx_ModelController::createdIn(observer);
}

void tvx_PlayerController::onVersionAck(wire_Version* version, wire_Observer* observer) {
    auto* acked = dynamic_cast<tvx_PlayerControllerVersion*>(version);
    // The acknowledged version is an earlier state the peer now holds, and what it shows is
    // trimmed from the current one. If both are the same object, nothing is trimmed, as a queue
    // should not be measured against itself.
    if (tvx_PlayerControllerVersion* v = state(); v && acked && acked != v) v->queue.acknowledge(acked->queue);
    qx_ModelController::onVersionAck(version, observer);
}

void tvx_PlayerController::setPrivatePlayer(tvx_PrivatePlayer* p) { privatePlayer = p; }

void tvx_PlayerController::setPlayer(tvx_Player* p) { player = p; }

// Lets go of a link to a destroyed object before answering, so callers get a live object or null.
// The pointer is borrowed: the controller's link holds the reference.
tvx_PrivatePlayer* tvx_PlayerController::livePrivatePlayer() {
    if (privatePlayer && privatePlayer->isDead()) privatePlayer = nullptr;
    return privatePlayer.get();
}

tvx_Player* tvx_PlayerController::livePlayer() {
    if (player && player->isDead()) player = nullptr;
    return player.get();
}

// Two kinds of dead meet here. livePlayer drops a player whose object is destroyed, and the flag
// marks one killed in the game. With no player or no state the answer is false.
bool tvx_PlayerController::isPlayerDead() {
    tvx_Player* p = livePlayer();
    return p && p->state() && (p->state()->flags & tvx_Player::kFlaggedDead);
}

// The four lists run in parallel: index i in each describes the same order. They must grow
// together here and be emptied together in clearMoveTargets.
void tvx_PlayerController::addMoveTarget(const vec3& position, double stepTime, int32_t flags, float speed) {
    orderPositions.push_back(position);
    orderStepTimes.push_back(stepTime);
    orderFlags.push_back(flags);
    orderSpeeds.push_back(speed);
}

void tvx_PlayerController::clearMoveTargets() {
    orderPositions.clear();
    orderStepTimes.clear();
    orderFlags.clear();
    orderSpeeds.clear();
}

bool tvx_PlayerController::isInputIdle() const {
    const tvx_PlayerControllerVersion* v = state();
    // Without a state there is no input to speak of, which counts as idle.
    if (!v) return true;
    // Signed and unsigned counters are gathered as bytes so that one loop can test them all for 0.
    const uint8_t bytes[] = {v->fireCount0,
                             v->fireCount1,
                             uint8_t(v->triggerCount0),
                             uint8_t(v->triggerCount1),
                             uint8_t(v->fireHeld0),
                             uint8_t(v->fireHeld1),
                             v->jumpCount,
                             v->reloadCount0,
                             v->reloadCount1,
                             v->emptyClickCount0,
                             v->emptyClickCount1,
                             uint8_t(v->preFireCount0),
                             uint8_t(v->preFireCount1)};
    for (uint8_t b : bytes)
        if (b) return false;
    // The slot is tested apart because its idle value is kNoSlot. The cast lets a slot of -1
    // compare as 255.
    return uint8_t(v->weaponSlot) == tvx_PlayerControllerVersion::kNoSlot && v->useCount == 0;
}

void tvx_PlayerController::resetForRespawn() {
    tvx_PlayerControllerVersion* v = state();
    // Where the controller is not local, the input counters are left alone and only the private
    // player's respawn counter moves on. Where it is local, every input that isInputIdle looks at
    // is cleared.
    if (!isLocal()) {
        if (tvx_PrivatePlayer* pp = livePrivatePlayer(); pp && pp->state()) ++pp->state()->respawnCounter;
    } else if (v) {
        v->fireCount0 = v->fireCount1 = v->jumpCount = v->reloadCount0 = v->reloadCount1 = 0;
        v->triggerCount0 = v->triggerCount1 = v->fireHeld0 = v->fireHeld1 = 0;
        v->emptyClickCount0 = v->emptyClickCount1 = 0;
        v->preFireCount0 = v->preFireCount1 = 0;
        v->weaponSlot = -1;
        v->useCount = 0;
    }
    // This part runs whether or not the controller is local.
    if (v) {
        v->movementState = 0;
        v->reserved = 0;
        v->modelTypeName = "player";
    }
    resetFiring();
    // An effect left from the previous life must not carry over into the new one.
    if (detonationEffect) {
        if (!detonationEffect->isDead()) detonationEffect->destroy();
        detonationEffect = nullptr;
    }
}

// ---- saved game: the links, after the record

void tvx_PlayerController::postSave(wire_SavedGame* saver) {
    qx_ModelController::postSave(saver);
    if (!saver) return;
    wire_GameSaver out(*saver);
    // Links to destroyed objects are let go before writing; the live accessors do the same for the
    // two players.
    if (spectateTarget.isDead()) spectateTarget.reset();
    // postLoad reads the pointers back in this order: private player, player, spectate target,
    // detonation effect. Nothing in the data marks which is which, so both places must change
    // together.
    out.writePointer(livePrivatePlayer());
    out.writePointer(livePlayer());
    out.writePointer(spectateTarget.get());
    if (detonationEffect && detonationEffect->isDead()) detonationEffect = nullptr;
    out.writePointer(detonationEffect.get());
}

bool tvx_PlayerController::postLoad(wire_SavedGame* loader, int phase) {
    if (!qx_ModelController::postLoad(loader, phase)) return false;
    if (!loader) return true;
    // Once every object is in the world the model is in its scene.
    if (phase == 3) {
        // A bound that cannot be rebuilt is logged, but the load goes on.
        if (boundShape != kBoundNone && !rebuildSavedBound()) slog("^1A loaded player controller has no bound");
        return true;
    }
    // Phase 1 resolves the links and phase 3 rebuilds the bound; in other phases only the base
    // class has work.
    if (phase != 1) return true;
    wire_GameLoader in(*loader);
    fireCameraJoint = nullptr;
    // The cast gives null for an object of another type, so a wrong reference becomes an empty
    // link.
    privatePlayer = dynamic_cast<tvx_PrivatePlayer*>(in.readObjectPointer().get());
    player = dynamic_cast<tvx_Player*>(in.readObjectPointer().get());
    spectateTarget = dynamic_cast<tvx_Player*>(in.readObjectPointer().get());
    detonationEffect = in.readObjectPointer();
    qx_Model* model = getModel();
    // Only a model whose type describes a player serves as the player model; any other leaves this
    // null.
    playerModel = playerTypeOf(model) ? model : nullptr;
    if (model) {
        // The joint is not in the save, so it is looked up again by name, with the root joint as
        // the fallback. getCamPos reads its position.
        cameraJoint = model->findJoint("Camera");
        if (!cameraJoint) cameraJoint = model->rootJoint();
    }
    return true;
}

// ---- saved record

namespace {

void putVec(char** c, const vec3& v) {
    writeFloat(c, v.x);
    writeFloat(c, v.y);
    writeFloat(c, v.z);
}
bool takeVec(const char** c, const char* end, vec3& v) {
    return readFloat(c, end, v.x) && readFloat(c, end, v.y) && readFloat(c, end, v.z);
}
bool takeByte(const char** c, const char* end, uint8_t& v) { return readU8(c, end, v); }
bool takeInt(const char** c, const char* end, int32_t& v) { return readSignedVarint32(c, end, v); }

// A list count the remaining bytes can hold at `least` bytes an entry.
bool takeCount(const char** c, const char* end, uint32_t least, uint32_t& n) {
    // Checked before a list is sized, so a damaged count cannot ask for a huge allocation. With 40
    // bytes left and 12 an entry, at most 3 are accepted.
    return readVarUint(c, end, n) && n <= uint32_t(end - *c) / least;
}

}  // namespace

// The one extra is the useTarget reference that _saveSerialize writes through the fixups.
int tvx_PlayerController::_saveFixupCount() { return qx_ModelController::_saveFixupCount() + 1; }

int tvx_PlayerController::_saveSerializeLength() {
    auto sv = [](int32_t v) { return replica::varintBytes(replica::folded(v)); };
    // The fixed part: 217 bytes of floats, doubles and single bytes, plus 4 for the useTarget
    // reference. Adding a fixed-size field to the record means raising this number by its size.
    int n = qx_ModelController::_saveSerializeLength() + 221;
    n += varUintSize(uint32_t(orderPositions.size())) + 12 * int(orderPositions.size());
    n += varUintSize(uint32_t(orderStepTimes.size())) + 8 * int(orderStepTimes.size());
    n += varUintSize(uint32_t(orderSpeeds.size())) + 4 * int(orderSpeeds.size());
    n += varUintSize(uint32_t(orderFlags.size()));
    // Flags are variable-length integers, so each is measured by itself, unlike the fixed 12, 8
    // and 4 bytes an entry above.
    for (int32_t f : orderFlags) n += sv(f);
    n += sv(climbing) + sv(climbAbility) + sv(boundShape) + sv(lastFireMode) + sv(movementMode);
    n += varUintSize(uint32_t(boundPoints.size())) + 12 * int(boundPoints.size());
    n += varUintSize(lastMoveStamp) + sv(currentWeaponSlot) + sv(zoomState);
    return n;
}

bool tvx_PlayerController::_saveSerialize(char** c, char*** fixups) {
    if (!qx_ModelController::_saveSerialize(c, fixups)) return false;
    const replica::SaveClock clock;
    writeFloat(c, aimAccuracy);
    for (const vec3* v : {&velocity, &pendingImpulse, &velocityBeforeClipping, &acceleration}) putVec(c, *v);
    // Each order list carries its own count, and speeds come before flags, unlike the argument
    // order of addMoveTarget. readSaved follows the order used here.
    writeVarUint(c, uint32_t(orderPositions.size()));
    for (const vec3& p : orderPositions) putVec(c, p);
    writeVarUint(c, uint32_t(orderStepTimes.size()));
    for (double t : orderStepTimes) writeDouble(c, t);
    writeVarUint(c, uint32_t(orderSpeeds.size()));
    for (float s : orderSpeeds) writeFloat(c, s);
    writeVarUint(c, uint32_t(orderFlags.size()));
    for (int32_t f : orderFlags) writeSignedVarint32(c, f);
    for (uint8_t b : {impulseReplaces, simulateRemoteMoves, reposing}) *(*c)++ = char(b);
    for (float f : {gravity, jumpSpeed, walkSpeed, runSpeed}) writeFloat(c, f);
    for (uint8_t b : {onGround, flying, airborne, wasOnGround}) *(*c)++ = char(b);
    for (int32_t i : {climbing, climbAbility, boundShape}) writeSignedVarint32(c, i);
    writeFloat(c, jumpTimer);
    for (float f : {viewRotation.x, viewRotation.y, viewRotation.z, viewRotation.w}) writeFloat(c, f);
    *(*c)++ = char(requestedFireCount[0]);
    *(*c)++ = char(requestedFireCount[1]);
    for (float f : {fireTime[0], fireTime[1], triggerTime[0], triggerTime[1]}) writeFloat(c, f);
    // The fourth of the seven flag bytes carries nothing in this game.
    for (uint8_t b : {aiFire[0], aiFire[1], forcedCrouch, uint8_t(0), autoSwitchDone, reloadRequested[0],
                      reloadRequested[1]})
        *(*c)++ = char(b);
    for (float f : {chargeUpTime[0], chargeUpTime[1], detonationTimer}) writeFloat(c, f);
    writeSignedVarint32(c, lastFireMode);
    writeFloat(c, switchTimer);
    writeFloat(c, reloadTimer);
    writeDouble(c, chargeTime[0]);
    writeDouble(c, chargeTime[1]);
    writeFloat(c, frameTime);
    writeFloat(c, passedOutTime);
    writeSignedVarint32(c, movementMode);
    writeFloat(c, sideSlope);
    putVec(c, fallAnchor);
    putVec(c, fallDisplacement);
    writeVarUint(c, uint32_t(boundPoints.size()));
    for (const vec3& p : boundPoints) putVec(c, p);
    // A destroyed target is saved as no target.
    writeObjectRef(c, fixups, useTarget.isDead() ? nullptr : useTarget.get());
    // Written as an age, which readSaved turns back into a time on the clock of the loading game.
    writeDouble(c, clock.age(useTime));
    writeDouble(c, clock.age(pushCorrectionTime));
    writeVarUint(c, lastMoveStamp);
    writeSignedVarint32(c, currentWeaponSlot);
    *(*c)++ = char(zoomKeyWasDown);
    writeSignedVarint32(c, zoomState);
    writeFloat(c, desiredYaw);
    writeFloat(c, desiredPitch);
    return true;
}

// Lists are read entry by entry: one that ends early keeps what it read.
bool tvx_PlayerController::readSaved(const char** c, const char* end) {
    const replica::SaveClock clock;
    uint32_t n = 0;
    if (!readFloat(c, end, aimAccuracy)) return false;
    for (vec3* v : {&velocity, &pendingImpulse, &velocityBeforeClipping, &acceleration})
        if (!takeVec(c, end, *v)) return false;
    // The minimum entry size matches the writer: 12 bytes for a vector, 8 for a double, 4 for a
    // float and at least 1 for a variable-length integer.
    if (!takeCount(c, end, 12, n)) return false;
    orderPositions.assign(n, vec3{0, 0, 0});
    for (vec3& p : orderPositions)
        if (!takeVec(c, end, p)) return false;
    if (!takeCount(c, end, 8, n)) return false;
    orderStepTimes.assign(n, 0.0);
    for (double& t : orderStepTimes)
        if (!readDouble(c, end, t)) return false;
    if (!takeCount(c, end, 4, n)) return false;
    orderSpeeds.assign(n, 0.0f);
    for (float& s : orderSpeeds)
        if (!readFloat(c, end, s)) return false;
    if (!takeCount(c, end, 1, n)) return false;
    orderFlags.assign(n, 0);
    for (int32_t& f : orderFlags)
        if (!takeInt(c, end, f)) return false;
    for (uint8_t* b : {&impulseReplaces, &simulateRemoteMoves, &reposing})
        if (!takeByte(c, end, *b)) return false;
    for (float* f : {&gravity, &jumpSpeed, &walkSpeed, &runSpeed})
        if (!readFloat(c, end, *f)) return false;
    for (uint8_t* b : {&onGround, &flying, &airborne, &wasOnGround})
        if (!takeByte(c, end, *b)) return false;
    for (int32_t* i : {&climbing, &climbAbility, &boundShape})
        if (!takeInt(c, end, *i)) return false;
    if (!readFloat(c, end, jumpTimer)) return false;
    for (float* f : {&viewRotation.x, &viewRotation.y, &viewRotation.z, &viewRotation.w})
        if (!readFloat(c, end, *f)) return false;
    if (!takeByte(c, end, requestedFireCount[0]) || !takeByte(c, end, requestedFireCount[1])) return false;
    for (float* f : {&fireTime[0], &fireTime[1], &triggerTime[0], &triggerTime[1]})
        if (!readFloat(c, end, *f)) return false;
    // Takes up the fourth flag byte, so that the three after it land in their own fields.
    uint8_t unused = 0;
    for (uint8_t* b : {&aiFire[0], &aiFire[1], &forcedCrouch, &unused, &autoSwitchDone, &reloadRequested[0],
                       &reloadRequested[1]})
        if (!takeByte(c, end, *b)) return false;
    for (float* f : {&chargeUpTime[0], &chargeUpTime[1], &detonationTimer})
        if (!readFloat(c, end, *f)) return false;
    if (!takeInt(c, end, lastFireMode) || !readFloat(c, end, switchTimer) || !readFloat(c, end, reloadTimer) ||
        !readDouble(c, end, chargeTime[0]) || !readDouble(c, end, chargeTime[1]) || !readFloat(c, end, frameTime) ||
        !readFloat(c, end, passedOutTime) || !takeInt(c, end, movementMode) || !readFloat(c, end, sideSlope) ||
        !takeVec(c, end, fallAnchor) || !takeVec(c, end, fallDisplacement))
        return false;
    if (!takeCount(c, end, 12, n)) return false;
    boundPoints.assign(n, vec3{0, 0, 0});
    for (vec3& p : boundPoints)
        if (!takeVec(c, end, p)) return false;
    wire_Object* target = nullptr;
    double sinceUse = 0, sincePush = 0;
    uint32_t stamp = 0;
    if (!readObjectRef(c, end, target) || !readDouble(c, end, sinceUse) || !readDouble(c, end, sincePush) ||
        !readVarUint(c, end, stamp) || !takeInt(c, end, currentWeaponSlot) || !takeByte(c, end, zoomKeyWasDown) ||
        !takeInt(c, end, zoomState) || !readFloat(c, end, desiredYaw) || !readFloat(c, end, desiredPitch))
        return false;
    auto* bounded = dynamic_cast<qx_BoundedController*>(target);
    // A target of another type becomes null through the cast, and a controller is not accepted as
    // its own target.
    useTarget = bounded == this ? nullptr : bounded;
    useTime = clock.stamp(sinceUse);
    pushCorrectionTime = clock.stamp(sincePush);
    // Read as a 32-bit value and cut to the 16 bits a move stamp has.
    lastMoveStamp = uint16_t(stamp);
    return true;
}

// ---- what the server's client asks

std::string tvx_PlayerController::getPlayerName() { return state() ? state()->playerName : std::string(); }

std::string tvx_PlayerController::getPlayerModelName() { return state() ? state()->modelTypeName : std::string(); }

// 255 stands for having no state, so callers can tell that from a ready value of 0.
uint8_t tvx_PlayerController::getReadyValue() { return state() ? uint8_t(state()->ready) : uint8_t(255); }

// Without a state the answer is false, the opposite of isInputIdle.
bool tvx_PlayerController::isMoveQueueIdle() { return state() && state()->queue.isIdle(); }

vec3 tvx_PlayerController::getMoveQueuePosition() {
    // The same position getCamPos falls back on when there is no camera joint or model.
    return state() ? state()->queue.newest().vector : vec3{0, 0, 0};
}

Quaternion tvx_PlayerController::getViewRotation() {
    Quaternion q;
    getViewRotation(q);
    return q;
}

void tvx_PlayerController::killPlayer() { killPlayer(0, false, vec3{0, 0, 0}, nullptr, -1); }
