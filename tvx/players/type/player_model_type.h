#pragma once
// One kind of player character, read from a "Player" block of a player
// description file under "models\players": its speeds, health and stamina
// limits, fall damage, sounds, messages, climbing and crouching, the
// opponents' tuning, its weapon slots and ammunition limits, the armour it
// may wear, its accessories, and the sub-records of its nested blocks
// (reactions, stamina ranges, damage maps, look-track joints, spawn
// loadouts, per-type weapon and armour overrides).
//
// The type reaches each client once, in its creation data: its settings
// and stamina ranges as a difference against the type it inherits from
// (or the defaults), its weapon slots, allowed armour, description file
// and accessories. The client reads that file again for the acts, the
// look-track joints and the twitch animations; gibs, damage maps and
// spawn loadouts exist only on the server.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tvx/models/character_model_type.h"
#include "tvx/players/type/player_reactions.h"
#include "tvx/players/type/player_type_records.h"

class SaveChunkReader;
class SaveChunkWriter;
class tvx_ArmourModelType;
class tvx_WeaponModelType;

class tvx_PlayerModelTypeVersion : public qx_CharacterModelTypeVersion {
public:
    using qx_CharacterModelTypeVersion::qx_CharacterModelTypeVersion;
    tvx_PlayerModelTypeVersion(const tvx_PlayerModelTypeVersion& other) = default;

    wire_Version* clone() override { return new tvx_PlayerModelTypeVersion(*this); }
    int fixupCount(wire_Version* source, unsigned forcedGroups) override;
    int serializeLength(wire_Version* source, unsigned forcedGroups) override;
    bool _serializeObject(wire_Version* source, char** cursor, char*** fixups, wire_Version* second) override;
};

class tvx_PlayerModelType : public qx_CharacterModelType {
public:
    static constexpr int32_t kClassId = 0x4f;
    static constexpr int32_t kWeaponSlots = 12;
    static constexpr int32_t kAmmoKinds = 10;
    // What a client accepts of a peer's counts.
    static constexpr uint32_t kMaxAllowedArmour = 128;
    static constexpr uint32_t kMaxJointPairs = 256;
    static constexpr uint32_t kMaxStaminaRanges = 64;
    static constexpr uint32_t kMaxAccessories = 64;
    // The folder a peer's description file must lie in.
    static constexpr const char* kPlayersFolder = "models\\players";

    tvx_PlayerModelType(const char* name, wire_Object* owner, bool makeVersion);
    tvx_PlayerModelType(const char** cursor, const char* end, bool fromSave, bool makeVersion);

    // ---- replicated object
    int getTypeId() override { return kClassId; }
    const char* getTypeName() override { return "tvx_PlayerModelType"; }
    void destroy() override;
    void finalize() override;
    void constructObject() override;
    void postSave(wire_SavedGame* saver) override;
    bool postLoad(wire_SavedGame* loader, int phase) override;
    // A client's replica: copies from the type it inherits from, reads the
    // description file again for its acts, and checks the joint ids it
    // received against the models.
    void createdFrom(wire_Observer* observer) override;
    int _saveFixupCount() override;
    int _saveSerializeLength() override;
    bool _saveSerialize(char** cursor, char*** fixups) override;

    // ---- description
    bool copyFrom(qx_ModelType* source) override;
    bool inheritFrom(qx_ModelType* parent) override;
    void setProperty(const char* name, const v_GODValue* value, int32_t kind) override;
    void call(const char* name, int32_t count, const v_GODValue* values, const int32_t* kinds) override;
    v_GODFileObject* createChild(const char* typeName, const char* label) override;
    void end() override;

    // ---- models: a player type's models are player models
    // (tvx/players/spawn/player_spawn.cpp)
    u_RefPtr<qx_Model> allocateModel(const TransformRecord* at) override;

    // ---- reactions
    bool removePlayerAct(const char* name);
    bool removePainAct(const char* name);
    bool removeDeathAct(const char* name);
    // Player acts, then pain acts, then death acts, by one index.
    tvx_PlayerAct* getAct(int32_t index);
    // The combined index of the first act of exactly that name, or -1.
    int32_t findAct(const char* name) const;

    // ---- sub-records
    tvx_StaminaRange* findStaminaRange(float stamina);
    tvx_StaminaRange* getStaminaRange(int32_t index);
    float getSpeedAdjust(float stamina, tvx_StaminaRange* range);
    float getJumpAdjust(float stamina, tvx_StaminaRange* range);
    tvx_DamageMap* findDamageMap(uint32_t partId);
    // The loadout of that name, else the "default" one (made when missing).
    tvx_SpawnInfo& getSpawnInfo(const char* name);
    // Look-track joint ids from their names, then (on a server) the hit
    // mesh's part ids.
    void resolveJoints();

    // ---- loadout
    bool applyWeaponSlot(const std::string& text);
    void setWeaponSlot(int32_t slot, tvx_WeaponModelType* weapon);
    tvx_WeaponModelType* getWeaponType(int32_t slot);
    tvx_WeaponModelType* resolveWeaponType(const char* name);
    tvx_WeaponModelType* findWeaponSlot(const char* name, int32_t& slot);
    int32_t findWeaponSlotOf(tvx_WeaponModelType* weapon);
    bool hasWeaponTrackingJoint(const char* joint);
    tvx_ArmourModelType* resolveArmourType(const char* name);
    tvx_ArmourModelType* findAllowedArmour(const char* name);
    bool isArmourAllowed(tvx_ArmourModelType* armour);
    struct JointPair {
        int32_t armourJoint = 0;
        int32_t playerJoint = 0;
        bool operator==(const JointPair& o) const = default;
    };
    const std::vector<JointPair>* findAllowedArmourEntry(tvx_ArmourModelType* armour);
    void addAccessory(const char* text);
    void setMaxAmmoCount(const char* text);
    // 250 for a kind outside 0 to 9.
    int32_t getMaxAmmo(int32_t kind) const;
    // The name of this type's override of a type named `name`.
    std::string overrideName(const char* name) const { return this->name() + "_" + (name ? name : ""); }
    // The live type this one inherits from, or null.
    tvx_PlayerModelType* inherited();

    // ---- the stats block: creation data and the saved record's start
    void computeStatsMask();
    int statsFixupCount() const { return (statsMask & 1u) ? 1 : 0; }
    int statsLength() const;
    void writeStats(char** cursor, char*** fixups) const;
    bool readStats(const char** cursor, const char* end);
    // Creation data after the character part.
    int creationFixupCount() const;
    int creationLength() const;
    void writeCreation(char** cursor, char*** fixups) const;
    bool readCreation(const char** cursor, const char* end);
    // Post-save data: the stamina ranges' chunks, the gibs, the damage maps.
    void savePost(SaveChunkWriter& out) const;
    bool loadPost(SaveChunkReader& in);

    struct AllowedArmour {
        std::vector<JointPair> jointPairs;
        u_WeakPtr<wire_Object> armour;
    };
    struct Accessory {
        u_WeakPtr<wire_Object> modelType;
        std::string joint = "Root";
    };
    struct DamageMapEntry {
        tvx_DamageMap* map;
        uint32_t partId;
    };

    std::vector<tvx_PlayerAct> playerActs;
    std::vector<tvx_PainAct> painActs;
    std::vector<tvx_DeathAct> deathActs;
    std::vector<std::string> twitch_anims;
    std::vector<tvx_LookTrackJoint> lookTrackJoints;
    std::vector<tvx_Gib> gibs;
    float spawn_hide_time = 0;
    float reservedFloat = 0;
    float offensive_damage_adj = 1.0f;
    float jump_stamina = 0;
    float encumbrance_adjust = 1.0f;
    float ai_turn_rate[2] = {2.0f, 12.0f};
    std::vector<std::string> allowable_armour;
    std::map<std::string, tvx_SpawnInfo> spawnInfos;
    uint32_t statsMask = 0;
    u_WeakPtr<wire_Object> inheritedType;
    float stamina_recovery_rate = 5.0f;
    std::string suicide_message;
    std::string frag_message;
    int32_t fall_health_damage = 0;
    int32_t fall_stamina_damage = 0;
    int32_t non_damage_fall_vel = 250;
    int32_t min_fall_vel = 250;
    int32_t min_health = -10;
    int32_t max_health = 200;
    int32_t min_stamina = -10;
    int32_t maxStamina = 200;
    int32_t run_speed = 300;
    int32_t walk_speed = 100;
    int32_t jump_speed = 300;
    SoundRef jump_sound;
    SoundRef spawn_sound;
    SoundRef flesh_impact_sound;
    SoundRef foot_step_sound;
    int32_t climb_ability = 1;
    int32_t team = 0;
    std::string passout_anim;
    std::string recover_anim;
    bool die_if_passedout = false;
    float crouch_speed_adj = 1.0f;
    std::vector<tvx_StaminaRange> staminaRanges;
    float ai_weapon_change_chance = 0;
    float ai_chase_time = 5.0f;
    std::vector<u_WeakPtr<wire_Object>> weaponSlots;
    std::vector<AllowedArmour> allowedArmour;
    std::string godFileName;
    std::vector<Accessory> accessories;
    std::vector<std::string> weapon_slot;
    std::vector<int32_t> max_ammo_count = std::vector<int32_t>(kAmmoKinds, 0);
    std::vector<DamageMapEntry> damageMapIndex;
    std::vector<std::unique_ptr<tvx_DamageMap>> damageMaps;
    float agedTime = 0;

private:
    void setFilename(const char* value);
    void checkModelFile();
    void loadHitMesh();
    void resolveAllowedArmour();
    void resolveJointPairs(AllowedArmour& entry);
    // The acts, twitch animations and look-track joints of another type:
    // all a replica copies.
    void copyClientShare(const tvx_PlayerModelType& from);
    bool removeDamageMap(const char* name);
    v_GODFileObject* overrideWeapon(const char* label);
    v_GODFileObject* overrideArmour(const char* label);
    bool readSavedFields(const char** cursor, const char* end);
    // A description file a peer named lies in the players' folder.
    bool isPlayersFile(const std::string& path) const;
    bool rereading_ = false;
};
