#include "tvx/players/tvx_private_player.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tvx/framework/api_clock.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/unit_float.h"
#include "tvx/combat/types/fire_mode.h"
#include "tvx/combat/types/weapon_model_type.h"
#include "tvx/interface/game_huds.h"
#include "tvx/players/type/player_model_type.h"
#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/rules/tvx_game.h"
#include "vorn2/wire_object.h"
#include "vorn2/runtime.h"

namespace {

constexpr uint32_t kGodCheat = 2;
constexpr uint32_t kFlyCheat = 4;
// The weapon slots a player has.
constexpr uint32_t kWeaponSlotBits = (1u << tvx_PrivatePlayerVersion::kWeaponSlots) - 1u;

// A pickup the owner is told of: in the log, and on the pickup display when
// the game has one.
void announcePickup(const char* kind, int number, const char* text) {
    slog("Picked up %s", text);
    if (qx_Game* game = qx_Game::getGame())
        if (auto* hud = dynamic_cast<tvx_PickupHUD*>(game->findInterfaceItem("pickuphud"))) hud->showPickup(kind, number);
}

void announceNumbered(const char* kind, int number, const char* format) {
    char text[50];
    std::snprintf(text, sizeof text, format, number);
    announcePickup(kind, number, text);
}

// The name of the type a weapon type comes from at the root of its line.
std::string baseName(qx_ModelType* type) {
    while (qx_ModelType* parent = type->record().liveParent()) type = parent;
    return type->record().name.c_str();
}

}  // namespace

tvx_PrivatePlayerVersion::tvx_PrivatePlayerVersion(tvx_PrivatePlayer* owner) : Version(owner) {
    owner->staminaSpeedFactor = owner->staminaJumpFactor = 1.0f;
}

tvx_PrivatePlayerVersion::tvx_PrivatePlayerVersion(tvx_PrivatePlayer* owner, float time, const char** cursor,
                                                   const char* end)
    : Version(owner, time, cursor, end) {
    owner->staminaSpeedFactor = owner->staminaJumpFactor = 1.0f;
    readReceived(cursor, end);
}

tvx_PrivatePlayerVersion::tvx_PrivatePlayerVersion(tvx_PrivatePlayer* owner, const char** cursor, const char* end)
    : Version(owner, cursor, end) {
    readSaved(cursor, end);
}

uint16_t tvx_PrivatePlayerVersion::pack(float value, const tvx_PackRange* range) {
    if (!range || !(range->max > range->min)) return uint16_t(packunitfloat(0.0f, kPackBits));
    const float clamped = std::clamp(value, range->min, range->max);
    const float unit = std::clamp((clamped - range->min) / (range->max - range->min) * 2.0f - 1.0f, -1.0f, 1.0f);
    return uint16_t(packunitfloat(unit, kPackBits));
}

float tvx_PrivatePlayerVersion::unpack(uint16_t code, const tvx_PackRange& range) {
    const float unit = unpackunitfloat(code, kPackBits);
    return range.min + (unit + 1.0f) * 0.5f * (range.max - range.min);
}

void tvx_PrivatePlayerVersion::setHealth(float value, const tvx_PackRange* range) {
    if (!std::isfinite(value)) return;
    health = value;
    healthPacked = pack(value, range);
}

void tvx_PrivatePlayerVersion::setStamina(float value, const tvx_PackRange* range, uint32_t cheats) {
    if (cheats & (kGodCheat | kFlyCheat)) value = 100.0f;
    if (!std::isfinite(value)) return;
    stamina = value;
    staminaPacked = pack(value, range);
}

float tvx_PrivatePlayerVersion::getHealth(const tvx_PackRange* range) {
    if (!isReplica()) return health;
    if (!range) return 0.0f;
    if (healthFresh) {
        health = unpack(healthPacked, *range);
        healthFresh = 0;
    }
    return health;
}

float tvx_PrivatePlayerVersion::getStamina(const tvx_PackRange* range) {
    if (!isReplica()) return stamina;
    if (!range) return 0.0f;
    if (staminaFresh) {
        stamina = unpack(staminaPacked, *range);
        staminaFresh = 0;
    }
    return stamina;
}

int32_t& tvx_PrivatePlayerVersion::ammoWord(int kind) {
    int32_t* const words[kAmmoKinds] = {&ammo0, &ammo1, &ammo2, &ammo3, &ammo4,
                                        &ammo5, &ammo6, &ammo7, &ammo8, &ammo9};
    return *words[std::clamp(kind, 0, kAmmoKinds - 1)];
}

uint8_t& tvx_PrivatePlayerVersion::armourLevel(int slot) {
    uint8_t* const levels[kArmourSlots] = {&armourLevel0, &armourLevel1, &armourLevel2,
                                           &armourLevel3, &armourLevel4, &armourLevel5};
    return *levels[std::clamp(slot, 0, kArmourSlots - 1)];
}

bool tvx_PrivatePlayerVersion::isReplica() const {
    wire_Object* o = getObject();
    return o && o->getOwner() != nullptr;
}

void tvx_PrivatePlayerVersion::changeStamina(const uint16_t& code) {
    staminaPacked = code;
    staminaFresh = 1;
}

void tvx_PrivatePlayerVersion::changeHealth(const uint16_t& code) {
    healthPacked = code;
    healthFresh = 1;
}

// The reader's handlers run on the owner's copy of a peer's private
// player only: the server changes its own in place. A word given silently
// (a loadout) is kept without its silent bit and announces nothing.
tvx_PlayerController* tvx_PrivatePlayerVersion::liveController() const {
    auto* owner = dynamic_cast<tvx_PrivatePlayer*>(getObject());
    auto* c = owner ? dynamic_cast<tvx_PlayerController*>(owner->controller.get()) : nullptr;
    return c && !c->isDead() ? c : nullptr;
}

void tvx_PrivatePlayerVersion::takeAmmo(int kind, int32_t word) {
    int32_t& held = ammoWord(kind);
    const int32_t count = word >> 1, old = held >> 1;
    if (!(word & 1) && count > old) announceNumbered("ammo", kind, "Ammo%d");
    held = word & ~1;
    // Ammunition for an empty weapon: the mode it fits is reloaded once.
    tvx_PlayerController* c = liveController();
    if (old != 0 || count == 0 || !c) return;
    int32_t mode = 0;
    tvx_fireMode* fireMode = c->findModeToReload(mode);
    if (fireMode && fireMode->weapon_ammo_index == kind) c->requestReload(mode);
}

void tvx_PrivatePlayerVersion::takeArmour(int slot, uint8_t level) {
    uint8_t& held = armourLevel(slot);
    if (level > held) announceNumbered("armor", slot, "Armor%d");
    held = level;
}

void tvx_PrivatePlayerVersion::changeOwnedWeapons(const uint32_t& mask) {
    const uint32_t owned = mask & kWeaponSlotBits, gained = owned & ~ownedWeapons;
    ownedWeapons = owned;
    tvx_PlayerController* c = liveController();
    for (int32_t slot = 0; slot < kWeaponSlots && gained; ++slot) {
        if (!(gained & (1u << slot))) continue;
        if (c && isReplica()) c->autoSwitchOnPickup(slot);
        tvx_PlayerModelType* type = c ? c->playerType() : nullptr;
        if (tvx_WeaponModelType* weapon = type ? type->getWeaponType(slot) : nullptr)
            announcePickup("weapon", slot, baseName(weapon).c_str());
    }
}

// A slot no player has is not taken: the last selection stays.
void tvx_PrivatePlayerVersion::changeSelectedSlot(const int32_t& slot) {
    if (slot >= -1 && slot < kWeaponSlots) selectedSlot = slot;
}

// The server reset its copy of the controller for a respawn: the owning
// client's own one clears its input too, else its counts from the last life
// keep the server's spawn check from ever seeing it idle.
void tvx_PrivatePlayerVersion::changeRespawnCounter(const uint8_t& value) {
    const bool fresh = value != respawnCounter;
    respawnCounter = value;
    tvx_PlayerController* c = liveController();
    if (fresh && c && c->isLocal()) c->resetForRespawn();
}

tvx_PrivatePlayer::tvx_PrivatePlayer(wire_Object* c, bool makeVersion) : controller(c), lastUpdate(gameClock().sample()) {
    table = &kScriptTable;
    if (!isBound()) return;
    if (makeVersion) {
        constructObject();
        new tvx_PrivatePlayerVersion(this);
    }
    u_Refcount_createUnlock(engine);
    // The controller's reference takes the construction count: the maker
    // gets one of its own.
    if (auto* pc = dynamic_cast<tvx_PlayerController*>(c)) {
        pc->setPrivatePlayer(this);
        takeMakerReference(this);
    }
}

tvx_PrivatePlayer::tvx_PrivatePlayer(const char** cursor, const char* end, bool fromSave, bool makeVersion)
    : wire_Object(cursor, end, fromSave, makeVersion), lastUpdate(gameClock().sample()) {
    table = &kScriptTable;
    const bool read =
        isBound() && (fromSave ? Saved::readSave(*this, cursor, end) : Record::readRecord(*this, cursor, end));
    replica::finishFromStream<tvx_PrivatePlayerVersion>(this, cursor, end, fromSave, makeVersion, read);
    // The owning client's copy: its own controller learns it, as the
    // server's did when it was made.
    if (auto* pc = dynamic_cast<tvx_PlayerController*>(controller.get());
        read && !fromSave && pc && !pc->isDead() && pc->isLocal())
        pc->setPrivatePlayer(this);
}

void tvx_PrivatePlayer::constructObject() {
    wire_Object::constructObject();
    if (isBound()) wire_Object_shouldAge_bool(object(), true);
    hitDirection = 0;
    hitDamage = 0.0f;
}

void tvx_PrivatePlayer::destroy() {
    if (destroyed_) return;
    destroyed_ = true;
    if (auto* pc = dynamic_cast<tvx_PlayerController*>(controller.get()); pc && pc->privatePlayer.get() == this)
        pc->setPrivatePlayer(nullptr);
    controller = nullptr;
    clearTrackedDamage();
    wire_Object::destroy();
}

// Stamina first; the server then runs the damage over time, passing out
// and tells the owning client of the hits since the last update, once, not
// kept for resending.
void tvx_PrivatePlayer::ageTo(const u_Time& time) {
    if (u_Time_diff(time, lastUpdate) <= 0) return;
    const float dt = float(double(u_Time_diff(time, lastUpdate)) * gameClock().secondsPerTick);
    lastUpdate = time;
    updateStamina(dt);
    tvx_Game* game = tvx_Game::get();
    if (game && game->isServer()) {
        updateTrackedDamage(dt);
        updatePassedOut();
        const tvx_HitReport report = takeHitReport();
        wire_Observer* owner = controller && !controller->isDead() ? controller->getOwner() : nullptr;
        if (report.command && owner) game->sendBufferCommand(owner, report.command, &report.strength, 1);
    }
    wire_Object::ageTo(time);
}

tvx_HitReport tvx_PrivatePlayer::takeHitReport() {
    tvx_HitReport r;
    switch (hitDirection) {
        case 1: r.command = 3; break;   // front
        case 2: r.command = 1; break;   // left
        case 4: r.command = 2; break;   // right
        case 32: r.command = 4; break;  // back
        case 8: r.command = 5; break;   // up
        case 16: r.command = 6; break;  // down
        default: break;
    }
    const double strength = double(hitDamage) * 255.0 / 100.0;
    r.strength = strength > 0.0 ? uint8_t(std::min(strength, 255.0)) : 0;
    hitDirection = 0;
    hitDamage = 0.0f;
    return r;
}

int tvx_PrivatePlayer::_saveFixupCount() { return wire_Object::_saveFixupCount() + Saved::saveReferences(*this); }
int tvx_PrivatePlayer::_saveSerializeLength() { return wire_Object::_saveSerializeLength() + Saved::saveLength(*this); }
bool tvx_PrivatePlayer::_saveSerialize(char** cursor, char*** fixups) {
    if (!wire_Object::_saveSerialize(cursor, fixups)) return false;
    Saved::writeSave(*this, cursor, fixups);
    return true;
}
