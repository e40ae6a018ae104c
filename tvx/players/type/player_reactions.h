#pragma once
// The reactions of a player type, each from a nested block of its "Player"
// block: general acts a model plays on request ("PlayerAct"), pain acts
// and death acts it plays when hit or killed ("PainAct", "DeathAct"), and
// gibs ("PlayerGib"), sets of effects spawned at joints of a killed model.
// A record applies to a hit whose damage types, direction and part it
// names; the player model picks among those that apply.
#include <cstdint>
#include <string>
#include <vector>

#include "tvx/framework/refcount_api.h"
#include "tvx/framework/sound_services.h"
#include "vorn2/god.h"

class ModelScene;
class SaveChunkReader;
class SaveChunkWriter;
class wire_Object;

class tvx_PlayerAct : public v_GODFileObject {
public:
    tvx_PlayerAct(const char* label, ModelScene* owner);
    void setProperty(const char* name, const v_GODValue* value, int32_t kind) override;

    std::string name;
    std::string anim;
    SoundRef sound;
    std::vector<std::string> effects;
    // Where effect and damage-type names are looked up; not counted.
    ModelScene* owner;

protected:
    // True when the key was the act's own.
    bool actKey(const char* name, const v_GODValue* value, int32_t kind);
    static void digest(const char* name, const v_GODValue* value, int32_t kind);
};

// The rule the hit records share: damage types, direction bits and parts.
struct tvx_HitFilter {
    uint32_t damage_type = ~0u;
    uint8_t direction = 0xFF;
    // Hit-mesh part ids of the joints named, 16-bit bound ids.
    std::vector<uint32_t> partIds;
    std::vector<std::string> joints;
    bool applies(uint32_t damageMask, uint32_t directionBits, uint32_t partId) const;
    // The record names the joint (letter case ignored).
    bool names(const char* joint) const;
};

class tvx_PainAct : public tvx_PlayerAct, public tvx_HitFilter {
public:
    using tvx_PlayerAct::tvx_PlayerAct;
    void setProperty(const char* name, const v_GODValue* value, int32_t kind) override;
    // Bounds of 0 and 0 take any value; a lower bound at or above the upper
    // one is a lower bound only.
    bool applies(uint32_t damageMask, uint32_t directionBits, uint32_t partId, int32_t health,
                 int32_t stamina) const;

    float duration = 0;
    int32_t health[2] = {0, 0};
    int32_t stamina[2] = {0, 0};
};

class tvx_DeathAct : public tvx_PlayerAct, public tvx_HitFilter {
public:
    using tvx_PlayerAct::tvx_PlayerAct;
    void setProperty(const char* name, const v_GODValue* value, int32_t kind) override;

    std::vector<std::string> twitch_anims;
};

class tvx_Gib : public v_GODFileObject, public tvx_HitFilter {
public:
    tvx_Gib(ModelScene* owner, const char* label);
    void setProperty(const char* name, const v_GODValue* value, int32_t kind) override;

    struct Effect {
        u_RefPtr<wire_Object> type;  // may be none
        std::string joint;
    };
    std::string name;
    std::vector<Effect> effects;
    ModelScene* owner;

    // The saved-game form: a length, then that many bytes; the bytes are
    // parsed within it alone.
    void save(SaveChunkWriter& out) const;
    // False when the length does not read or the record ends before its
    // fields; the fields read before keep their values.
    bool load(SaveChunkReader& in);
};

// "|"-separated direction letters, and comma-separated names appended.
void appendNames(std::vector<std::string>& list, const char* text);
