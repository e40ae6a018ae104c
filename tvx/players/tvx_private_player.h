#pragma once
// The owner-only half of a player: health and stamina, the inventory words
// and the hits taken since the last report. Only the client that owns the
// player's controller receives it.
#include <cstdint>
#include <vector>

#include "engine/runtime/shared/script_value.h"
#include "tvx/combat/tvx_damage_types.h"
#include "tvx/framework/object_binding.h"
#include "tvx/framework/vec3.h"
#include "tvx/rules/replication/replicated_state.h"

class tvx_PlayerController;
class tvx_PrivatePlayer;
class tvx_Scene;

// The span a health or stamina packs over: the player type's least and
// greatest value.
struct tvx_PackRange {
    float min;
    float max;
};

class tvx_PrivatePlayerVersion : public replica::Version<tvx_PrivatePlayerVersion> {
public:
    explicit tvx_PrivatePlayerVersion(tvx_PrivatePlayer* owner);
    tvx_PrivatePlayerVersion(tvx_PrivatePlayer* owner, float time, const char** cursor, const char* end);
    tvx_PrivatePlayerVersion(tvx_PrivatePlayer* owner, const char** cursor, const char* end);
    tvx_PrivatePlayerVersion(const tvx_PrivatePlayerVersion& other) = default;

    struct Fields;
    using Object = tvx_PrivatePlayer;
    struct Creation;

    static constexpr int kPackBits = 15;
    static constexpr int kAmmoKinds = 10;
    static constexpr int kArmourSlots = 6;
    static constexpr int kWeaponSlots = 12;

    // The code of a value over `range`: clamped into it, then mapped so that
    // its maximum is +1 and its minimum -1. Without a range (no model to
    // take it from) 0 codes.
    static uint16_t pack(float value, const tvx_PackRange* range);
    static float unpack(uint16_t code, const tvx_PackRange& range);

    // Store and pack; a value that is no number is neither (the last one
    // stays). God and fly hold stamina at 100.
    void setHealth(float value, const tvx_PackRange* range);
    void setStamina(float value, const tvx_PackRange* range, uint32_t cheats);
    // The owner's own value; on a peer's copy the code received last, once
    // unpacked over `range` (0 without one).
    float getHealth(const tvx_PackRange* range);
    float getStamina(const tvx_PackRange* range);

    int32_t& ammoWord(int kind);
    uint8_t& armourLevel(int slot);

    void changeStamina(const uint16_t& code);
    void changeHealth(const uint16_t& code);
    template <int Kind>
    void changeAmmo(const int32_t& word) {
        takeAmmo(Kind, word);
    }
    template <int Slot>
    void changeArmour(const uint8_t& level) {
        takeArmour(Slot, level);
    }
    void changeOwnedWeapons(const uint32_t& mask);
    void changeSelectedSlot(const int32_t& slot);
    void changeRespawnCounter(const uint8_t& value);

    uint16_t staminaPacked = 0;
    uint16_t healthPacked = 0;
    // Ammunition of each kind: count times 2, plus 1 when given silently.
    int32_t ammo0 = 0, ammo1 = 0, ammo2 = 0, ammo3 = 0, ammo4 = 0, ammo5 = 0, ammo6 = 0, ammo7 = 0, ammo8 = 0, ammo9 = 0;
    // Magazine rounds of each weapon slot: primary mode, then secondary.
    uint16_t rounds0a = 0, rounds0b = 0;
    uint16_t rounds1a = 0, rounds1b = 0;
    uint16_t rounds2a = 0, rounds2b = 0;
    uint16_t rounds3a = 0, rounds3b = 0;
    uint16_t rounds4a = 0, rounds4b = 0;
    uint16_t rounds5a = 0, rounds5b = 0;
    uint16_t rounds6a = 0, rounds6b = 0;
    uint16_t rounds7a = 0, rounds7b = 0;
    uint16_t rounds8a = 0, rounds8b = 0;
    uint16_t rounds9a = 0, rounds9b = 0;
    uint16_t rounds10a = 0, rounds10b = 0;
    uint16_t rounds11a = 0, rounds11b = 0;
    uint8_t armourLevel0 = 0, armourLevel1 = 0, armourLevel2 = 0, armourLevel3 = 0, armourLevel4 = 0, armourLevel5 = 0;
    uint32_t ownedWeapons = 0;
    uint8_t respawnCounter = 0;
    int32_t selectedSlot = -1;
    // Not replicated: the values the owner computes with, and whether a
    // code arrived that they do not show yet.
    float stamina = 0.0f;
    float health = 0.0f;
    uint8_t staminaFresh = 1;
    uint8_t healthFresh = 1;

private:
    bool isReplica() const;
    // The owner's controller while it lives.
    tvx_PlayerController* liveController() const;
    void takeAmmo(int kind, int32_t word);
    void takeArmour(int slot, uint8_t level);
};

struct tvx_PrivatePlayerVersion::Fields
    : replica::Table<
          replica::Field<&tvx_PrivatePlayerVersion::staminaPacked, replica::packedUnit(0, tvx_PrivatePlayerVersion::kPackBits, 100.0f), &tvx_PrivatePlayerVersion::changeStamina>,
          replica::Field<&tvx_PrivatePlayerVersion::healthPacked, replica::packedUnit(1, tvx_PrivatePlayerVersion::kPackBits, 100.0f), &tvx_PrivatePlayerVersion::changeHealth>,
          replica::Field<&tvx_PrivatePlayerVersion::ammo0, replica::signedVarint(2), &tvx_PrivatePlayerVersion::changeAmmo<0>>,
          replica::Field<&tvx_PrivatePlayerVersion::ammo1, replica::signedVarint(3), &tvx_PrivatePlayerVersion::changeAmmo<1>>,
          replica::Field<&tvx_PrivatePlayerVersion::ammo2, replica::signedVarint(4), &tvx_PrivatePlayerVersion::changeAmmo<2>>,
          replica::Field<&tvx_PrivatePlayerVersion::ammo3, replica::signedVarint(5), &tvx_PrivatePlayerVersion::changeAmmo<3>>,
          replica::Field<&tvx_PrivatePlayerVersion::ammo4, replica::signedVarint(6), &tvx_PrivatePlayerVersion::changeAmmo<4>>,
          replica::Field<&tvx_PrivatePlayerVersion::ammo5, replica::signedVarint(7), &tvx_PrivatePlayerVersion::changeAmmo<5>>,
          replica::Field<&tvx_PrivatePlayerVersion::ammo6, replica::signedVarint(8), &tvx_PrivatePlayerVersion::changeAmmo<6>>,
          replica::Field<&tvx_PrivatePlayerVersion::ammo7, replica::signedVarint(9), &tvx_PrivatePlayerVersion::changeAmmo<7>>,
          replica::Field<&tvx_PrivatePlayerVersion::ammo8, replica::signedVarint(10), &tvx_PrivatePlayerVersion::changeAmmo<8>>,
          replica::Field<&tvx_PrivatePlayerVersion::ammo9, replica::signedVarint(11), &tvx_PrivatePlayerVersion::changeAmmo<9>>,
          replica::Field<&tvx_PrivatePlayerVersion::rounds0a, replica::unsignedVarint(12)>,
          replica::Field<&tvx_PrivatePlayerVersion::rounds0b, replica::unsignedVarint(12)>,
          replica::Field<&tvx_PrivatePlayerVersion::rounds1a, replica::unsignedVarint(13)>,
          replica::Field<&tvx_PrivatePlayerVersion::rounds1b, replica::unsignedVarint(13)>,
          replica::Field<&tvx_PrivatePlayerVersion::rounds2a, replica::unsignedVarint(14)>,
          replica::Field<&tvx_PrivatePlayerVersion::rounds2b, replica::unsignedVarint(14)>,
          replica::Field<&tvx_PrivatePlayerVersion::rounds3a, replica::unsignedVarint(15)>,
          replica::Field<&tvx_PrivatePlayerVersion::rounds3b, replica::unsignedVarint(15)>,
          replica::Field<&tvx_PrivatePlayerVersion::rounds4a, replica::unsignedVarint(16)>,
          replica::Field<&tvx_PrivatePlayerVersion::rounds4b, replica::unsignedVarint(16)>,
          replica::Field<&tvx_PrivatePlayerVersion::rounds5a, replica::unsignedVarint(17)>,
          replica::Field<&tvx_PrivatePlayerVersion::rounds5b, replica::unsignedVarint(17)>,
          replica::Field<&tvx_PrivatePlayerVersion::rounds6a, replica::unsignedVarint(18)>,
          replica::Field<&tvx_PrivatePlayerVersion::rounds6b, replica::unsignedVarint(18)>,
          replica::Field<&tvx_PrivatePlayerVersion::rounds7a, replica::unsignedVarint(19)>,
          replica::Field<&tvx_PrivatePlayerVersion::rounds7b, replica::unsignedVarint(19)>,
          replica::Field<&tvx_PrivatePlayerVersion::rounds8a, replica::unsignedVarint(20)>,
          replica::Field<&tvx_PrivatePlayerVersion::rounds8b, replica::unsignedVarint(20)>,
          replica::Field<&tvx_PrivatePlayerVersion::rounds9a, replica::unsignedVarint(21)>,
          replica::Field<&tvx_PrivatePlayerVersion::rounds9b, replica::unsignedVarint(21)>,
          replica::Field<&tvx_PrivatePlayerVersion::rounds10a, replica::unsignedVarint(22)>,
          replica::Field<&tvx_PrivatePlayerVersion::rounds10b, replica::unsignedVarint(22)>,
          replica::Field<&tvx_PrivatePlayerVersion::rounds11a, replica::unsignedVarint(23)>,
          replica::Field<&tvx_PrivatePlayerVersion::rounds11b, replica::unsignedVarint(23)>,
          replica::Field<&tvx_PrivatePlayerVersion::armourLevel0, replica::rawByte(24, replica::Measure::Magnitude), &tvx_PrivatePlayerVersion::changeArmour<0>>,
          replica::Field<&tvx_PrivatePlayerVersion::armourLevel1, replica::rawByte(25, replica::Measure::Magnitude), &tvx_PrivatePlayerVersion::changeArmour<1>>,
          replica::Field<&tvx_PrivatePlayerVersion::armourLevel2, replica::rawByte(26, replica::Measure::Magnitude), &tvx_PrivatePlayerVersion::changeArmour<2>>,
          replica::Field<&tvx_PrivatePlayerVersion::armourLevel3, replica::rawByte(27, replica::Measure::Magnitude), &tvx_PrivatePlayerVersion::changeArmour<3>>,
          replica::Field<&tvx_PrivatePlayerVersion::armourLevel4, replica::rawByte(28, replica::Measure::Magnitude), &tvx_PrivatePlayerVersion::changeArmour<4>>,
          replica::Field<&tvx_PrivatePlayerVersion::armourLevel5, replica::rawByte(29, replica::Measure::Magnitude), &tvx_PrivatePlayerVersion::changeArmour<5>>,
          replica::Field<&tvx_PrivatePlayerVersion::ownedWeapons, replica::unsignedVarint(30, replica::Measure::ChangedBits),
                         &tvx_PrivatePlayerVersion::changeOwnedWeapons>,
          replica::Field<&tvx_PrivatePlayerVersion::respawnCounter, replica::rawByte(31, replica::Measure::Magnitude),
                         &tvx_PrivatePlayerVersion::changeRespawnCounter>,
          replica::Field<&tvx_PrivatePlayerVersion::selectedSlot, replica::signedVarint(31), &tvx_PrivatePlayerVersion::changeSelectedSlot>,
          replica::Field<&tvx_PrivatePlayerVersion::stamina, replica::savedOnly(replica::Encoding::Raw32)>,
          replica::Field<&tvx_PrivatePlayerVersion::health, replica::savedOnly(replica::Encoding::Raw32)>,
          replica::Field<&tvx_PrivatePlayerVersion::staminaFresh, replica::savedOnly(replica::Encoding::RawByte)>,
          replica::Field<&tvx_PrivatePlayerVersion::healthFresh, replica::savedOnly(replica::Encoding::RawByte)>> {};

// What the owning client is told of the hits since the last report: one
// buffer command (1 left, 2 right, 3 front, 4 back, 5 up, 6 down; 0 for
// nothing to send) and the hit's strength, 0 to 255 for 0 to 100 damage.
struct tvx_HitReport {
    int32_t command = 0;
    uint8_t strength = 0;
};

class tvx_PrivatePlayer : public wire_Object, public v_ScriptObject {
public:
    static constexpr int kClassId = 0x42;

    tvx_PrivatePlayer(wire_Object* controller, bool makeVersion);
    tvx_PrivatePlayer(const char** cursor, const char* end, bool fromSave, bool makeVersion);
    using wire_Object::isDead;

    struct Record;
    struct Saved;

    void destroy() override;
    void ageTo(const u_Time& time) override;
    double diffNew() override { return 250.0; }
    int getTypeId() override { return kClassId; }
    const char* getTypeName() override { return "tvx_PrivatePlayer"; }
    wire_Version* cloneMainVersion() override { return state() ? state()->clone() : nullptr; }
    void constructObject() override;
    // The damage over time still running (tvx/players/inventory/).
    void postSave(wire_SavedGame* saver) override;
    bool postLoad(wire_SavedGame* loader, int phase) override;
    bool hasGroups() override { return true; }
    bool isNetStatic() override { return false; }
    int _saveFixupCount() override;
    int _saveSerializeLength() override;
    bool _saveSerialize(char** cursor, char*** fixups) override;

    tvx_PrivatePlayerVersion* state() const { return static_cast<tvx_PrivatePlayerVersion*>(getMainVersion()); }

    // The report of the hits recorded since the last one; they are cleared,
    // whether or not there is anything to send.
    tvx_HitReport takeHitReport();

    // ---- respawn and the script class "PrivatePlayer" (tvx/players/spawn/)
    // Before a respawn: an empty inventory and no damage over time.
    void resetOnRespawn();
    static const v_ScriptObjectTable kScriptTable;
    static void registerScriptFunctions();
    v_ScriptObject* scriptObject() { return this; }

    // ---- inventory (tvx/players/inventory/): weapons, ammunition, armour.
    // Kinds outside 0-9 hold nothing, slots outside 0-11 are not owned and
    // modes other than 0 and 1 have no magazine: such a query changes and
    // indexes nothing.
    int32_t getAmmo(int32_t kind, bool* silent = nullptr);
    // The magazine counter of (slot, mode); out of range a scratch counter
    // that reads 0.
    uint16_t& magazineRounds(int32_t slot, int32_t mode);
    // Slot -1 counts as owned.
    bool ownsWeapon(int32_t slot);
    int32_t firstOwnedWeapon();
    uint8_t& armourLevel(int32_t slot);
    int32_t totalArmour();
    // The weapon of the slot can fire the mode now (-1: either mode); a
    // magazine too short for a shot says so in `reloadHelps` when the
    // ammunition carried would refill it.
    bool hasAmmoFor(int32_t slot, int32_t mode, uint8_t* reloadHelps = nullptr);
    void setAmmo(int32_t kind, int32_t count, bool silent);
    bool giveAmmo(int32_t kind, int32_t count);
    void giveWeapon(int32_t slot, bool give);
    bool giveWeaponByName(const char* name);
    bool giveArmour(const char* name);
    bool givePlayerMod(const char* name);
    void selectWeapon(int32_t slot);
    void consumeAmmo(int32_t slot, int32_t mode);
    bool reload(int32_t slot, int32_t mode);
    void clearInventory();
    void giveLoadout(const char* spawnInfoName);
    void giveAll();
    void adaptToType();
    // A newly owned set of weapons: the server fills the magazines of each
    // slot gained.
    void setOwnedWeapons(uint32_t mask);
    tvx_Scene* getScene();
    // Passed out: a live, unpaused controller with a model and no stamina.
    bool isStaminaExhausted();

    // ---- stamina (tvx/players/private_player_stamina.cpp)
    // The server recovers stamina while the player lives, holds it at the
    // type's least and names its range; the owning client takes its range's
    // speed and jump adjustments. Nothing while the controller is paused or
    // has no model.
    void updateStamina(float dt);
    // The server's passed-out flag: set once stamina runs out, cleared once
    // there is some again and the player no longer lies collapsed.
    void updatePassedOut();

    // ---- hits and damage over time (tvx/players/inventory/tracked_damage.cpp)
    // On the server, of a client's player: the direction of a hit from
    // `from` and its damage join the next hit report.
    void recordHit(const vec3& from, float damage);
    void addTrackedDamage(tvx_TrackedDamage* damage);
    // One step of dt of each running damage; finished ones are let go.
    void updateTrackedDamage(float dt);
    void clearTrackedDamage();
    std::vector<u_RefPtr<tvx_TrackedDamage>> trackedDamage;

    u_RefPtr<wire_Object> controller;
    // Direction bit of the latest hit since the last report (0 none) and the
    // damage of all of them.
    uint32_t hitDirection = 0;
    float hitDamage = 0.0f;
    u_Time lastUpdate = 0;
    float staminaSpeedFactor = 1.0f;
    float staminaJumpFactor = 1.0f;

private:
    bool destroyed_ = false;
};

struct tvx_PrivatePlayer::Record
    : replica::Table<replica::Field<&tvx_PrivatePlayer::controller, replica::reference(replica::kRecord)>> {};

struct tvx_PrivatePlayer::Saved
    : replica::Table<
          replica::Field<&tvx_PrivatePlayer::controller, replica::reference(replica::kRecord)>,
          replica::Field<&tvx_PrivatePlayer::hitDirection, replica::savedOnly(replica::Encoding::SignedVarint)>,
          replica::Field<&tvx_PrivatePlayer::hitDamage, replica::savedOnly(replica::Encoding::Raw32)>,
          replica::Field<&tvx_PrivatePlayer::lastUpdate, replica::savedOnly(replica::Encoding::Age)>,
          replica::Field<&tvx_PrivatePlayer::staminaSpeedFactor, replica::savedOnly(replica::Encoding::Raw32)>,
          replica::Field<&tvx_PrivatePlayer::staminaJumpFactor, replica::savedOnly(replica::Encoding::Raw32)>> {};

struct tvx_PrivatePlayerVersion::Creation : tvx_PrivatePlayer::Record {};
