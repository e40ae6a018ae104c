#pragma once
// The other sub-records of a player type, each from a nested block of its
// "Player" block: stamina ranges ("StaminaRange"), which scale movement and
// jumping by stamina and give each band its sound and animation; damage
// maps ("DamageMap"), which scale what a hit part takes by damage type;
// look-track joints ("LookTrackJoint"), joints that follow the view; and
// spawn loadouts ("Spawn"), what a player starts with.
#include <cstdint>
#include <string>
#include <vector>

#include "tvx/framework/sound_services.h"
#include "vorn2/god.h"

class ModelScene;
class SaveChunkReader;
class SaveChunkWriter;

class tvx_StaminaRange : public v_GODFileObject {
public:
    explicit tvx_StaminaRange(const char* label);
    // Every field but the name back to its default.
    void begin() override;
    // The percentages from the factors.
    void end() override;
    void setProperty(const char* name, const v_GODValue* value, int32_t kind) override;
    bool operator==(const tvx_StaminaRange& o) const;

    // The saved-game chunk of the two factors and the name; false for a
    // chunk that does not read or is short.
    void save(SaveChunkWriter& out) const;
    bool load(SaveChunkReader& in);

    float speed_adj = 1.0f;
    float jump_adj = 1.0f;
    std::string name;
    int32_t speedPercent = 100;
    int32_t jumpPercent = 100;
    int32_t max = 0;
    int32_t index = 0;
    SoundRef looping_sound;
    std::string animation;
};

class tvx_DamageMap : public v_GODFileObject {
public:
    tvx_DamageMap(ModelScene* owner, const char* label);
    void setProperty(const char* name, const v_GODValue* value, int32_t kind) override;
    // Letter case ignored.
    bool hasJoint(const char* name) const;
    float getDamageAdjust(uint32_t mask) const;

    // The saved-game form: a length, then its bytes, parsed within them.
    void save(SaveChunkWriter& out) const;
    bool load(SaveChunkReader& in);

    struct Adjustment {
        uint32_t mask = 0;
        float factor = 0;
    };
    std::string name;
    std::vector<std::string> joints;
    std::vector<Adjustment> damageTypeAdjusts;
    float default_damage_adj = 1.0f;
    ModelScene* owner;
};

class tvx_LookTrackJoint : public v_GODFileObject {
public:
    explicit tvx_LookTrackJoint(const char* label) : name(label ? label : "") {}
    void setProperty(const char* name, const v_GODValue* value, int32_t kind) override;
    bool operator==(const tvx_LookTrackJoint& o) const {
        return name == o.name && jointId == o.jointId && joint == o.joint && angles == o.angles;
    }

    struct Angles {
        int32_t first = 0;
        int32_t second = 0;
        bool operator==(const Angles& o) const = default;
    };
    std::string name;
    int32_t jointId = 0;
    std::string joint;
    // Hundredths of a radian.
    std::vector<Angles> angles;
};

class tvx_SpawnInfo : public v_GODFileObject {
public:
    void begin() override;
    void setProperty(const char* name, const v_GODValue* value, int32_t kind) override;
    bool operator==(const tvx_SpawnInfo& o) const {
        return default_weapon == o.default_weapon && ammo_count == o.ammo_count && start_weapons == o.start_weapons &&
               start_armour == o.start_armour;
    }

    struct Ammo {
        uint8_t kind = 0;
        uint16_t count = 0;
        bool operator==(const Ammo& o) const = default;
    };
    std::string default_weapon;
    std::vector<Ammo> ammo_count;
    std::vector<std::string> start_weapons;
    std::vector<std::string> start_armour;
};
