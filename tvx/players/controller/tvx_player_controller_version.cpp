/*
 * Holds the networked and saved input state of a player controller: fire, trigger, reload and
 * suicide counts, weapon slot, name and a queue of moves. The queue is handled by hand under bit 0
 * of the group mask, while Fields handles the rest. diff raises that bit, and serializeLength,
 * _serializeVersion and unserialize obey it, so those three must agree on the order of base part,
 * queue, fields. The change handlers pass a new value to the controller as well as storing it, and
 * cope with having no controller.
 */
#include "tvx/players/controller/tvx_player_controller.h"

#include <cmath>

#include "tvx/players/tvx_player.h"
#include "tvx/players/tvx_private_player.h"

namespace {

// A player's name as peers show it: no control characters, at most 32
// bytes.
std::string shownName(const std::string& name) {
    // The limit is tested after control characters are skipped, so dropped bytes don't count
    // towards it: 3 control characters followed by 40 printable ones give the first 32 printable
    // ones.
    std::string out;
    for (char ch : name) {
        const auto u = static_cast<unsigned char>(ch);
        if (u < 0x20 || u == 0x7f) continue;
        if (out.size() == tvx_PlayerControllerVersion::kMaxNameLength) break;
        out.push_back(ch);
    }
    return out;
}

using Self = tvx_PlayerControllerVersion;

// A null source means the version writes its own values. The cast is unchecked, so a source that
// is passed must be of this same type.
Self& sourceOf(Self& self, wire_Version* source) { return source ? *static_cast<Self*>(source) : self; }

}  // namespace

tvx_PlayerControllerVersion::tvx_PlayerControllerVersion(tvx_PlayerController* c, const std::string& name)
    : Version(c), playerName(shownName(name)) {
    // reset() leaves playerName alone, so the name filtered in the initialiser list survives it.
    reset();
}

tvx_PlayerControllerVersion::tvx_PlayerControllerVersion(tvx_PlayerController* c, float time, const char** cursor,
                                                         const char* end)
    : Version(c, time, cursor, end) {
    // Defaults go in first, so a read that stops early still leaves defined values behind. The
    // caller learns of the failure from readOk.
    reset();
    const uint8_t* at = reinterpret_cast<const uint8_t*>(*cursor);
    readOk = queue.unserialize(&at, reinterpret_cast<const uint8_t*>(end));
    // The cursor moves past the queue only once the queue was read whole; on failure it stays at
    // the queue's first byte.
    if (!readOk) return;
    *cursor = reinterpret_cast<const char*>(at);
    // All mask bits are set for both present and applied, since a new version is read complete and
    // not as a difference.
    readOk = Fields::read(*this, cursor, end, ~0u, ~0u);
}

tvx_PlayerControllerVersion::tvx_PlayerControllerVersion(tvx_PlayerController* c, const char** cursor,
                                                         const char* end)
    : Version(c, cursor, end) {
    reset();
    // Queue first, then fields, the order in which _saveSerialize writes them. The && keeps the
    // fields from being read at a wrong position after the queue has failed.
    readOk = queue.saveUnserialize(cursor, end) && Fields::readSave(*this, cursor, end);
}

tvx_PlayerControllerVersion::tvx_PlayerControllerVersion(const tvx_PlayerControllerVersion& o)
    : Version(o),
      fireCount0(o.fireCount0),
      fireCount1(o.fireCount1),
      triggerCount0(o.triggerCount0),
      triggerCount1(o.triggerCount1),
      fireHeld0(o.fireHeld0),
      fireHeld1(o.fireHeld1),
      jumpCount(o.jumpCount),
      reloadCount0(o.reloadCount0),
      reloadCount1(o.reloadCount1),
      movementState(o.movementState),
      emptyClickCount0(o.emptyClickCount0),
      emptyClickCount1(o.emptyClickCount1),
      preFireCount0(o.preFireCount0),
      preFireCount1(o.preFireCount1),
      suicideCount(o.suicideCount),
      weaponSlot(o.weaponSlot),
      reserved(o.reserved),
      ready(o.ready),
      playerName(o.playerName),
      rulesValue(o.rulesValue),
      useCount(o.useCount),
      modelTypeName(o.modelTypeName) {
    queue.assign(o.queue);
}

void tvx_PlayerControllerVersion::reset() {
    // The queue starts with one zero entry instead of whatever it held before.
    queue.record(vec3{0, 0, 0}, 0);
    fireCount0 = fireCount1 = jumpCount = reloadCount0 = reloadCount1 = 0;
    triggerCount0 = triggerCount1 = fireHeld0 = fireHeld1 = movementState = 0;
    emptyClickCount0 = emptyClickCount1 = 0;
    preFireCount0 = preFireCount1 = suicideCount = 0;
    // -1 stands for no slot, the lowest value changeWeaponSlot accepts.
    weaponSlot = -1;
    reserved = 0;
    ready = -1;
    rulesValue = 0;
    useCount = 0;
    modelTypeName = "player";
}

// Null when the version has no object or the object is of another type, so callers test the result
// before use.
tvx_PlayerController* tvx_PlayerControllerVersion::controller() const {
    return dynamic_cast<tvx_PlayerController*>(getObject());
}

// ---- group 0 beside the table

double tvx_PlayerControllerVersion::diff(wire_Version* other) {
    double weight = Version::diff(other);
    if (!other) return weight;
    const double q = queue.diff(static_cast<Self*>(other)->queue);
    // A changed queue must raise bit 0 here, because it lies outside what the base class compares;
    // without the bit the queue would be left out of the data written from this mask.
    if (q > 0) setGroupMask(groupMask() | 1u);
    return weight + q;
}

int tvx_PlayerControllerVersion::serializeLength(wire_Version* source, unsigned groups) {
    // The same mask as in _serializeVersion, and it comes from this version even when the values
    // come from source. Were the two to differ, the length announced would not match the bytes
    // written.
    const unsigned mask = groupMask() | groups;
    Self& src = sourceOf(*this, source);
    return Base::serializeLength(source, groups) + (mask & 1u ? src.queue.serializeLength() : 0) +
           Fields::length(src, mask);
}

bool tvx_PlayerControllerVersion::_serializeVersion(wire_Version* source, char** cursor, char*** fixups,
                                                    wire_Version* second, unsigned groups) {
    if (!Base::_serializeVersion(source, cursor, fixups, second, groups)) return false;
    const unsigned mask = groupMask() | groups;
    Self& src = sourceOf(*this, source);
    if (mask & 1u) {
        uint8_t* at = reinterpret_cast<uint8_t*>(*cursor);
        src.queue.serialize(&at);
        *cursor = reinterpret_cast<char*>(at);
    }
    Fields::write(src, mask, cursor, fixups);
    return true;
}

bool tvx_PlayerControllerVersion::unserialize(int first, const char** cursor, const char* end, unsigned apply) {
    if (!Base::unserialize(first, cursor, end, apply)) return false;
    // The mask says what the data contains and apply says what to keep. With mask 1 and apply 0
    // the queue's bytes are consumed but the queue stays as it was, and the fields after it are
    // still found in the right place.
    if (groupMask() & 1u) {
        // A queue not applied is read into a copy, so that the cursor moves
        // on exactly as for one that is.
        MoveCommandQueue skipped;
        MoveCommandQueue& into = apply & 1u ? queue : (skipped = queue);
        const uint8_t* at = reinterpret_cast<const uint8_t*>(*cursor);
        if (!into.unserialize(&at, reinterpret_cast<const uint8_t*>(end))) return false;
        *cursor = reinterpret_cast<const char*>(at);
    }
    return Fields::read(*this, cursor, end, groupMask(), apply);
}

int tvx_PlayerControllerVersion::_saveSerializeLength() {
    return Base::_saveSerializeLength() + queue.saveSerializeLength() + Fields::saveLength(*this);
}

bool tvx_PlayerControllerVersion::_saveSerialize(char** cursor, char*** fixups) {
    if (!Base::_saveSerialize(cursor, fixups)) return false;
    queue.saveSerialize(cursor);
    Fields::writeSave(*this, cursor, fixups);
    return true;
}

// ---- change handlers

// The owner records the aim of its shot and counts it done; a peer's count
// is what the server still has to fire, done only while the controller is
// paused, so that shots counted then are never fired.
void tvx_PlayerControllerVersion::takeFireCount(int mode, uint8_t value) {
    // The gap between requestedFireCount and this count is the number of shots still open. If a
    // peer sends 5 while this is 3, the request becomes 5 and two shots remain; when paused both
    // become 5 and none remain.
    uint8_t& executed = mode == 0 ? fireCount0 : fireCount1;
    tvx_PlayerController* c = controller();
    if (!c) {
        executed = value;
        return;
    }
    // The eye state is brought up to date before the request is recorded, so the shot has the aim
    // of this moment.
    if (c->isLocal()) c->updateEyeState();
    c->requestedFireCount[mode] = value;
    if (c->isLocal() || c->isPausedFlag()) executed = value;
}

void tvx_PlayerControllerVersion::changeFireCount0(const uint8_t& value) { takeFireCount(0, value); }

void tvx_PlayerControllerVersion::changeFireCount1(const uint8_t& value) { takeFireCount(1, value); }

// A press restarts the mode's charge.
void tvx_PlayerControllerVersion::changeTriggerCount0(const int8_t& value) {
    // Each call zeroes the charge, whatever the value, and leaves the other mode's charge running.
    if (tvx_PlayerController* c = controller()) c->chargeTime[0] = 0.0;
    triggerCount0 = value;
}

void tvx_PlayerControllerVersion::changeTriggerCount1(const int8_t& value) {
    if (tvx_PlayerController* c = controller()) c->chargeTime[1] = 0.0;
    triggerCount1 = value;
}

// A replica's reload waits until its weapon is idle.
void tvx_PlayerControllerVersion::changeReloadCount0(const uint8_t& value) {
    tvx_PlayerController* c = controller();
    // For the owner the incoming count is dropped entirely, neither stored nor turned into a
    // request.
    if (c && c->isLocal()) return;
    if (c) c->reloadRequested[0] = 1;
    reloadCount0 = value;
}

void tvx_PlayerControllerVersion::changeReloadCount1(const uint8_t& value) {
    tvx_PlayerController* c = controller();
    if (c && c->isLocal()) return;
    if (c) c->reloadRequested[1] = 1;
    reloadCount1 = value;
}

// Only the slots a player has, or none; an owned one is switched to.
void tvx_PlayerControllerVersion::changeWeaponSlot(const int8_t& value) {
    // A value out of range changes nothing: the former slot stays and the controller isn't told.
    if (value < -1 || value > kLastWeaponSlot) return;
    // The controller is told first, so weaponSlot still holds the old slot when this call begins.
    if (tvx_PlayerController* c = controller()) c->setWeaponSlotByte(value);
    weaponSlot = value;
}

// A suicide: the player dies by its own hand.
void tvx_PlayerControllerVersion::changeSuicideCount(const int8_t& value) {
    // The count is stored before the checks, so it stays in step even when there is no living
    // player to kill.
    suicideCount = value;
    tvx_PlayerController* c = controller();
    tvx_PrivatePlayer* pp = c ? c->livePrivatePlayer() : nullptr;
    tvx_Player* p = c ? c->livePlayer() : nullptr;
    if (!pp || !pp->state() || !p || c->isPlayerDead()) return;
    tvx_PackRange h;
    const bool ranged = c->healthRange(h);
    // Health drops to the type's minimum but not below 0: a minimum of -50 gives 0, a minimum of 5
    // gives 5. With no type the range is null and health becomes 0.
    pp->state()->setHealth(ranged ? std::fmax(0.0f, h.min) : 0.0f, ranged ? &h : nullptr);
    p->lastAttacker = p;
}

// The reserved value is always 0: what a peer sends is read and dropped.
void tvx_PlayerControllerVersion::changeReserved(const int32_t&) {}

// Goes through the same filter as the constructor that takes a name, so a rename can't bring in
// control characters or exceed the limit.
void tvx_PlayerControllerVersion::changeName(const std::string& value) { playerName = shownName(value); }
