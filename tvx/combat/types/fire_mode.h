#pragma once
// One way of firing a weapon, read from a "Mode" block ("Primary" or
// "Secondary") of its "Weapon" block: ammunition, timing, sounds, effects
// and the kind of shot with its parameters. The mode only stores and
// resolves; the player controller fires it and the player model plays it.
// It lives by value inside its weapon type and counts as defined once a
// block (or a copy) has defined it.
//
// What a client needs travels in the weapon's creation data, as the
// difference against the parent weapon's mode of the same number (or the
// defaults); the rest is in the weapon's post-save data.
#include <cstdint>
#include <string>
#include <vector>

#include "tvx/framework/refcount_api.h"
#include "tvx/framework/sound_services.h"
#include "vorn2/god.h"

class SaveChunkReader;
class SaveChunkWriter;
class qx_ModelType;
class tvx_WeaponModelType;
class wire_Object;

class tvx_fireMode : public v_GODFileObject {
public:
    // modeFlags
    static constexpr uint32_t kAutoFire = 0x1;
    static constexpr uint32_t kDelayedFire = 0x2;
    static constexpr uint32_t kFireOnRelease = 0x4;
    static constexpr uint32_t kAutoReload = 0x8;
    static constexpr uint32_t kPlayModsOnDown = 0x10;
    static constexpr uint32_t kPlayModsOnActive = 0x20;
    static constexpr uint32_t kPlayModsOnUp = 0x40;
    static constexpr uint32_t kPlayModsOnFired = 0x80;
    static constexpr uint32_t kDefined = 0x100;
    static constexpr uint32_t kDefaultFlags = kAutoFire | kPlayModsOnFired;
    // weapon_type
    enum Kind : int8_t { kProjectile = 1, kRay = 2, kDefensive = 3, kNone = 4, kDetonator = 5 };
    static constexpr int kSoundCount = 8;
    // Rays per shot and traces per ray a description may ask for.
    static constexpr int kMaxRays = 64;
    static constexpr int kAmmoKinds = 10;

    tvx_fireMode(tvx_WeaponModelType* owner, int32_t number);
    tvx_fireMode(const tvx_fireMode& other) = default;
    tvx_fireMode& operator=(const tvx_fireMode& other) = default;

    bool isDefined() const { return (modeFlags & kDefined) != 0; }
    // Every field a key sets, the number and the flags (the defined bit
    // too); the new owner becomes the owner. Joints, discharge effects and
    // caches are resolved again when the new owner's block ends.
    void copyFrom(const tvx_fireMode& source, tvx_WeaponModelType* newOwner);
    // Undefined again, its references dropped (the discharge entries stay,
    // without effect).
    void release();

    // ---- description
    void setProperty(const char* name, const v_GODValue* value, int32_t kind) override;
    void end() override;
    void resolveMuzzleJoint();
    void resolveEffects();

    // ---- animation names, built once
    const std::string& getPrefireAnimName();
    const std::string& getUpperBodyFireAnimName();
    const std::string& getUpperBodyReloadAnimName();
    const std::string& getDownphaseAnimName();
    const std::string& getFireAnimName();
    const std::string& getReloadAnimName();

    // ---- creation data (inside the weapon's definition block)
    void computeCreationMask();
    int creationFixupCount() const;
    int creationLength() const;
    void writeCreation(char** cursor, char*** fixups) const;
    // False when the data ends inside a field, or a count is more than the
    // bytes left could hold; the fields read before keep their values.
    bool readCreation(const char** cursor, const char* end);
    // A received joint id the weapon's model lacks: false, with a log line,
    // and the id made the model's root.
    bool checkJoints(const qx_ModelType& model);

    // ---- saved games (the weapon's post-save data)
    void savePost(SaveChunkWriter& out) const;
    // False when the chunk ends early; the fields read before keep their
    // values.
    bool loadPost(SaveChunkReader& in);

    // The weapon that holds the mode, while it lives.
    tvx_WeaponModelType* getOwner();
    void setOwner(tvx_WeaponModelType* owner);

    struct DischargeEffect {
        u_RefPtr<wire_Object> effect;
        int32_t joint = 0;
        bool operator==(const DischargeEffect& o) const { return effect.get() == o.effect.get() && joint == o.joint; }
    };
    struct ExtraPair {
        uint8_t key = 0;
        float value = 0;
    };

    uint32_t creationMask = 0;
    int32_t number;
    int16_t weapon_fire_delay = 100;
    // weapon_fire_sound, weapon_fire_empty_sound, pre_fire_sound,
    // weapon_reload_sound and the four phase sounds, in that order.
    SoundRef sounds[kSoundCount];
    int8_t ammo_per_shot = 1;
    int16_t chargeup_time = -1;
    int16_t min_chargeup_time = 0;
    int16_t auto_release_time = 0;
    int16_t weapon_reload_time = -1;
    uint32_t modeFlags = kDefaultFlags;
    int32_t muzzleJointId = 0;
    int16_t fire_period = 1000;
    int16_t fire_period2 = 1000;
    int8_t ammo_count = 0;
    int8_t weapon_ammo_index = -1;
    u_RefPtr<wire_Object> muzzle_effect;
    u_RefPtr<wire_Object> trigger_down_muzzle_effect;
    u_RefPtr<wire_Object> idle_muzzle_effect;
    std::vector<DischargeEffect> dischargeEffects;
    u_RefPtr<wire_Object> triggerDownPlayerEffect;
    int32_t triggerDownPlayerJoint = 0;
    std::string muzzle_joint = "Muzzle";
    std::string launch_joint = "Launch";
    int8_t weapon_type = kProjectile;
    float weapon_ray_length = 1000.0f;
    float weapon_ray_spread = 0.0f;
    float weapon_ray_stamina = 0.0f;
    int8_t weapon_ray_number = 1;
    int8_t attempts_per_ray = 1;
    float weapon_ray_damage = 1.0f;
    float weapon_ray_damage2 = 1.0f;
    float weapon_projectile_velocity = 300.0f;
    float weapon_projectile_velocity2 = 300.0f;
    // A projectile type (class 0x4b) of the weapon's scene.
    u_WeakPtr<wire_Object> weapon_projectile;
    u_RefPtr<wire_Object> collision_effect;
    u_RefPtr<wire_Object> flesh_impact_effect;
    uint32_t damage_type = ~0u;
    u_WeakPtr<wire_Object> parentWeapon;
    bool period2Given = false;
    bool velocity2Given = false;
    bool damage2Given = false;
    // The scene's types, which go with it: weak, so that a type gone reads
    // as none.
    u_WeakPtr<wire_Object> damage_volume;
    u_WeakPtr<wire_Object> tracked_damage;
    float ai_burst_time = 0.0f;
    float ai_min_range = 0.0f;
    float ai_max_range = 1.0f;
    float defensive_adj = 1.0f;
    uint8_t defensive_direction = 0xFF;
    bool orient_effect_to_aim = false;
    bool impact_notify = true;
    std::vector<std::string> dischargeEffectTexts;
    std::vector<ExtraPair> extraPairs;
    std::string trigger_down_player_effect;

    // The live projectile, damage-volume and tracked-damage types, or null.
    wire_Object* projectileType() const;
    wire_Object* damageVolumeType() const;
    wire_Object* trackedDamageType() const;

private:
    void digest(const char* name, const v_GODValue* value, int32_t kind);
    // The mode of the same number of the weapon the owner inherits from,
    // when that mode is defined.
    const tvx_fireMode* referenceMode();
    const tvx_fireMode* parentMode();
    std::string animName(const char* prefix, bool reload);

    u_WeakPtr<wire_Object> owner_;
    std::string prefireAnimName_, upperBodyFireAnimName_, upperBodyReloadAnimName_, downphaseAnimName_,
        fireAnimName_, reloadAnimName_;
};
