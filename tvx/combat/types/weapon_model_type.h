#pragma once
// The definition of one weapon, read from a "Weapon" block: its own model
// folder (the model a player holds), the sounds and times of selecting and
// holstering it, zoom, accessories, remote detonation and its two fire
// modes. Players hold weapons by type; the controller and the model read
// the type and its modes as the player selects, fires, reloads and
// holsters.
//
// The type does not change once its block has ended, so it reaches each
// client once, in its creation data: a definition block that carries only
// what differs from the weapon it inherits from (the client copies the
// rest from its own replica of that weapon), or from the defaults.
#include <cstdint>
#include <string>
#include <vector>

#include "tvx/combat/types/fire_mode.h"
#include "tvx/models/character_model_type.h"

class SaveChunkReader;
class SaveChunkWriter;

class tvx_WeaponModelTypeVersion : public qx_CharacterModelTypeVersion {
public:
    // The object's main version: the weapon's starting flags and times.
    explicit tvx_WeaponModelTypeVersion(wire_Object* object);
    // From received data: the modes belong to the object from now on.
    tvx_WeaponModelTypeVersion(wire_Object* object, float time, const char** cursor, const char* end);
    tvx_WeaponModelTypeVersion(wire_Object* object, const char** cursor, const char* end)
        : qx_CharacterModelTypeVersion(object, cursor, end) {}
    tvx_WeaponModelTypeVersion(const tvx_WeaponModelTypeVersion& other) = default;

    wire_Version* clone() override { return new tvx_WeaponModelTypeVersion(*this); }
    int fixupCount(wire_Version* source, unsigned forcedGroups) override;
    int serializeLength(wire_Version* source, unsigned forcedGroups) override;
    bool _serializeObject(wire_Version* source, char** cursor, char*** fixups, wire_Version* second) override;
};

class tvx_WeaponModelType : public qx_CharacterModelType {
public:
    static constexpr int32_t kClassId = 0x4d;
    // weaponFlags
    static constexpr uint8_t kExclusiveModes = 1;
    static constexpr uint8_t kInstantAutochange = 2;
    static constexpr uint8_t kShareAmmo = 4;
    static constexpr uint8_t kFixedZoom = 8;
    // definitionMask
    static constexpr uint32_t kHasParent = 0x1, kTrackToJoint = 0x2, kZoomOverlay = 0x4, kZoomMag = 0x8,
                              kTrackJointId = 0x10, kSelectSound = 0x20, kHolsterSound = 0x40,
                              kUnholsterSound = 0x80, kWeaponFlags = 0x100, kHolsterTime = 0x200,
                              kUnholsterTime = 0x400, kAccessories = 0x800, kPrimaryMode = 0x2000,
                              kSecondaryMode = 0x4000;
    // What a type made from a stream starts with for the player's joint.
    static constexpr const char* kStreamTrackToJoint = "Bip01 R Hand";

    tvx_WeaponModelType(const char* name, wire_Object* owner, bool makeVersion);
    tvx_WeaponModelType(const char** cursor, const char* end, bool fromSave, bool makeVersion);

    // ---- replicated object
    int getTypeId() override { return kClassId; }
    const char* getTypeName() override { return "tvx_WeaponModelType"; }
    void destroy() override;
    void finalize() override;
    void postSave(wire_SavedGame* saver) override;
    bool postLoad(wire_SavedGame* loader, int phase) override;
    // A client's replica, its model folder loaded: the joint ids it
    // received are checked against the model.
    void createdFrom(wire_Observer* observer) override;
    int _saveFixupCount() override;
    int _saveSerializeLength() override;
    bool _saveSerialize(char** cursor, char*** fixups) override;
    void relinkFromSave(const char** cursor, const char* end) override;

    // ---- description and links
    bool copyFrom(qx_ModelType* source) override;
    bool inheritFrom(qx_ModelType* parent) override;
    // Builds the accessories from their names, once.
    void resolveReferences() override;
    void setProperty(const char* name, const v_GODValue* value, int32_t kind) override;
    v_GODFileObject* createChild(const char* typeName, const char* label) override;
    void end() override;

    // ---- queries
    // Mode 0 or 1 while it is defined, else null.
    tvx_fireMode* getFireMode(int32_t index);
    // "ub_", "ub_holster_" and "ub_unholster_" before the lower-cased name
    // of the root of the inherit chain.
    const std::string& getUpperBodyAnimName();
    const std::string& getHolsterAnimName();
    const std::string& getUnholsterAnimName();
    float getAIMinRange(int32_t mode);
    float getAIMaxRange(int32_t mode);
    float getAIBurstTime(int32_t mode);
    int32_t getRayLength(int32_t mode);
    bool sharesAmmo() const { return (weaponFlags & kShareAmmo) != 0; }
    // The live weapon this one inherits from, or null.
    tvx_WeaponModelType* parent();

    // ---- the definition block: creation data and part of the record
    void computeDefinitionMask();
    int definitionFixupCount() const;
    int definitionLength() const;
    void writeDefinition(char** cursor, char*** fixups) const;
    bool readDefinition(const char** cursor, const char* end);

    // ---- post-save data: both modes and the default damage effects
    void savePost(SaveChunkWriter& out);
    void loadPost(SaveChunkReader& in);

    struct Accessory {
        u_WeakPtr<wire_Object> type;
        std::string joint;
        bool operator==(const Accessory& o) const { return type.get() == o.type.get() && joint == o.joint; }
    };
    struct DefaultDamageEffect {
        uint32_t mask = 0;
        u_WeakPtr<wire_Object> effect;
    };

    std::string track_joint = "Root";
    std::vector<std::string> accessoryNames;
    std::vector<DefaultDamageEffect> defaultDamageEffects;
    u_WeakPtr<wire_Object> parentWeapon;
    uint32_t definitionMask = 0;
    std::string track_to_joint = "Gun";
    std::string zoom_overlay;
    int32_t zoom_mag = 0;
    int32_t trackJointId = 0;
    SoundRef weapon_select_sound;
    SoundRef holster_sound;
    SoundRef unholster_sound;
    uint8_t weaponFlags = kExclusiveModes;
    int32_t holster_time = -1;
    int32_t unholster_time = -1;
    std::vector<Accessory> accessories;
    tvx_fireMode primaryMode{nullptr, -1};
    tvx_fireMode secondaryMode{nullptr, -1};
    float detonation_time = 0.0f;
    u_WeakPtr<wire_Object> detonation_effect;
    u_WeakPtr<wire_Object> detonation_aborted_effect;

private:
    tvx_fireMode& mode(int32_t index) { return index == 0 ? primaryMode : secondaryMode; }
    void addDefaultDamageEffect(const char* value);
    // The record's fields after the character part: the definition block,
    // then the server's own settings.
    bool readSavedFields(const char** cursor, const char* end);
    const std::string& animName(std::string& cache, const char* prefix);
    void digest(const char* name, const v_GODValue* value, int32_t kind);

    std::string upperBodyAnimName_, holsterAnimName_, unholsterAnimName_;
};
