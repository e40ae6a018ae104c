#pragma once
// A power-up kind: a timed modifier a player can carry, described once per
// game by a "PlayerMod" block and entered in the level's table of at most
// 16. Players name it by its index there. It never changes once made, so
// peers receive it whole, as creation data, and no update follows.
#include <cstdint>
#include <string>
#include <vector>

#include "tvx/framework/object_binding.h"
#include "tvx/rules/replication/replicated_state.h"
#include "tvx/rules/tvx_scene.h"
#include "vorn2/god.h"

class tvx_PlayerMod;

class tvx_PlayerModVersion : public replica::Version<tvx_PlayerModVersion> {
public:
    explicit tvx_PlayerModVersion(tvx_PlayerMod* mod);
    tvx_PlayerModVersion(tvx_PlayerMod* mod, float time, const char** cursor, const char* end);
    tvx_PlayerModVersion(tvx_PlayerMod* mod, const char** cursor, const char* end);
    tvx_PlayerModVersion(const tvx_PlayerModVersion& other) = default;

    struct Fields : replica::Table<> {};
    using Object = tvx_PlayerMod;
    struct Creation;

    // The kit's creation record, and the mod's effect list after it.
    int serializeLength(wire_Version* source, unsigned groups) override;
    int fixupCount(wire_Version* source, unsigned groups) override;
    bool _serializeObject(wire_Version* source, char** cursor, char*** fixups, wire_Version* second) override;
};

class tvx_PlayerMod : public wire_Object, public v_GODFileObject {
public:
    static constexpr int kClassId = 0x46;
    // Effect type names and joint names longer than this are refused.
    static constexpr size_t kMaxNameLength = 255;

    tvx_PlayerMod(const char* name, tvx_Scene* scene, bool makeVersion);
    tvx_PlayerMod(const char** cursor, const char* end, bool fromSave, bool makeVersion);

    struct Record;
    struct Saved;

    int getTypeId() override { return kClassId; }
    const char* getTypeName() override { return "tvx_PlayerMod"; }
    // The level finds a power-up by this name (a pickup's "give_mod").
    const char* getName() override { return name.c_str(); }
    wire_Version* cloneMainVersion() override { return state() ? state()->clone() : nullptr; }
    int _saveFixupCount() override;
    int _saveSerializeLength() override;
    bool _saveSerialize(char** cursor, char*** fixups) override;

    tvx_PlayerModVersion* state() const { return static_cast<tvx_PlayerModVersion*>(getMainVersion()); }

    void setProperty(const char* key, const v_GODValue* value, int32_t kind) override;

    struct Effect {
        u_RefPtr<wire_Object> type;
        std::string joint;
    };

    // The effect list as it travels: a count, then each effect's reference
    // and joint name.
    int effectsLength() const;
    int effectsReferences() const { return int(effects.size()); }
    void writeEffects(char** cursor, char*** fixups) const;
    bool readEffects(const char** cursor, const char* end);

    int8_t index = -1;
    u_RefPtr<tvx_Scene> scene;
    std::string name;
    float duration = 10.0f;
    float moveSpeedMul = 1.0f;
    float fireRateMul = 1.0f;
    float jumpMul = 1.0f;
    float expireTime = 0.0f;
    float healthRegenRate = 0.0f;
    float staminaRegenRate = 0.0f;
    SoundRef fireSound;
    SoundRef loopingSound;
    SoundRef expireSound;
    std::vector<Effect> effects;
    // Used where damage is worked out, on the server: saved, never sent.
    float offensiveDamageMul = 1.0f;
    float offensiveStaminaMul = 1.0f;
    float defensiveDamageMul = 1.0f;
    float defensiveStaminaMul = 1.0f;

private:
    bool readStream(const char** cursor, const char* end, bool fromSave);
    void addEffect(const char* value);
};

// Creation data: the fields up to the sounds, then the effect list.
struct tvx_PlayerMod::Record
    : replica::Table<
          replica::Field<&tvx_PlayerMod::index, replica::rawByte(replica::kRecord)>,
          replica::Field<&tvx_PlayerMod::scene, replica::reference(replica::kRecord)>,
          replica::Field<&tvx_PlayerMod::name, replica::bounded(replica::text(replica::kRecord), tvx_PlayerMod::kMaxNameLength)>,
          replica::Field<&tvx_PlayerMod::duration, replica::recordWord()>,
          replica::Field<&tvx_PlayerMod::moveSpeedMul, replica::recordWord()>,
          replica::Field<&tvx_PlayerMod::fireRateMul, replica::recordWord()>,
          replica::Field<&tvx_PlayerMod::jumpMul, replica::recordWord()>,
          replica::Field<&tvx_PlayerMod::expireTime, replica::recordWord()>,
          replica::Field<&tvx_PlayerMod::healthRegenRate, replica::recordWord()>,
          replica::Field<&tvx_PlayerMod::staminaRegenRate, replica::recordWord()>,
          replica::Field<&tvx_PlayerMod::fireSound, replica::sound(replica::kRecord)>,
          replica::Field<&tvx_PlayerMod::loopingSound, replica::sound(replica::kRecord)>,
          replica::Field<&tvx_PlayerMod::expireSound, replica::sound(replica::kRecord)>> {};

// The four damage multipliers after the effect list in a save.
struct tvx_PlayerMod::Saved
    : replica::Table<
          replica::Field<&tvx_PlayerMod::offensiveDamageMul, replica::savedOnly(replica::Encoding::Raw32)>,
          replica::Field<&tvx_PlayerMod::offensiveStaminaMul, replica::savedOnly(replica::Encoding::Raw32)>,
          replica::Field<&tvx_PlayerMod::defensiveDamageMul, replica::savedOnly(replica::Encoding::Raw32)>,
          replica::Field<&tvx_PlayerMod::defensiveStaminaMul, replica::savedOnly(replica::Encoding::Raw32)>> {};

struct tvx_PlayerModVersion::Creation : tvx_PlayerMod::Record {};
