#pragma once
// A kind of projectile: a character type whose models fly, with what they
// do on contact, the damage they deal directly and the explosions, damage
// areas and damage over time they cause. Read from a "Projectile"
// description block; replicated (class id 0x4b), its creation data
// carrying the flight animation's name so that a client plays it.
#include <cstdint>
#include <string>

#include "tvx/models/character_model_type.h"

class tvx_DamageVolumeType;
class tvx_ExplosionType;
class tvx_TrackedDamageType;

// What a projectile does on contact.
enum ImpactResult : int32_t { kImpactStick = 1, kImpactBounce = 2, kImpactDetonate = 3, kImpactIgnore = 4 };

class tvx_ProjectileModelTypeVersion : public qx_CharacterModelTypeVersion {
public:
    using qx_CharacterModelTypeVersion::qx_CharacterModelTypeVersion;
    tvx_ProjectileModelTypeVersion(const tvx_ProjectileModelTypeVersion& other) = default;
    wire_Version* clone() override { return new tvx_ProjectileModelTypeVersion(*this); }
    // After the character type's creation data: the flight animation name.
    int serializeLength(wire_Version* source, unsigned forcedGroups) override;
    bool _serializeObject(wire_Version* source, char** cursor, char*** fixups, wire_Version* second) override;
};

class tvx_ProjectileModelType : public qx_CharacterModelType {
public:
    static constexpr int32_t kClassId = 0x4b;

    tvx_ProjectileModelType(const char* name, wire_Object* owner, bool makeVersion);
    tvx_ProjectileModelType(const char** cursor, const char* end, bool fromSave, bool makeVersion);

    int getTypeId() override { return kClassId; }
    const char* getTypeName() override { return "tvx_ProjectileModelType"; }
    wire_Version* cloneMainVersion() override;
    void constructObject() override;
    void postSave(wire_SavedGame* saver) override;
    bool postLoad(wire_SavedGame* loader, int phase) override;
    int _saveFixupCount() override;
    int _saveSerializeLength() override;
    bool _saveSerialize(char** cursor, char*** fixups) override;
    void finalize() override;
    bool initModel(qx_Model* model, const char* materialMap) override;
    // The character type's end, then a word on a continuous explosion
    // whose period would never let a step end.
    void end() override;
    void setProperty(const char* name, const v_GODValue* value, int32_t kind) override;

    // The word of a result key: exact, anything else detonates.
    static int32_t parseImpactResult(const char* word);
    // The names of the seven referenced types, in the order they are saved.
    void referencedNames(std::string out[7]);

    std::string flightAnim;
    int32_t impactDamage = 0;
    int32_t impactStamina = 0;
    uint32_t impactDamageTypeMask = 0xFFFFFFFFu;
    float expireTime = 5.0f;
    int32_t maxBounce = 0;
    u_RefPtr<tvx_ExplosionType> playerImpactExplosion;
    u_RefPtr<tvx_ExplosionType> worldImpactExplosion;
    u_RefPtr<tvx_ExplosionType> projectileExpireExplosion;
    u_RefPtr<tvx_ExplosionType> continuousExplosion;
    float continuousExplosionPeriod = 0.5f;
    float continuousExplosionDelay = 0.0f;
    u_RefPtr<tvx_TrackedDamageType> trackedDamage;
    u_RefPtr<tvx_DamageVolumeType> damageVolume;
    u_RefPtr<tvx_DamageVolumeType> playerDamageVolume;
    int32_t worldImpactResult = kImpactDetonate;
    int32_t playerImpactResult = kImpactDetonate;
    bool remoteDetonation = false;
    bool impactNotify = true;
    bool orientEffectToModel = false;

private:
    bool readSaveFields(const char** cursor, const char* end);
    // Looks the seven names up again in the owner scene.
    void resolveNames(const std::string names[7]);
};
