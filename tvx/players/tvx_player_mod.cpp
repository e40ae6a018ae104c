/*
 * Builds a power-up kind either locally, where setProperty then fills it key by key, or from a
 * byte stream sent by a peer or read from a save. The fields listed in the record tables are
 * handled by the replication kit, while the effect list is measured, written and read by hand
 * here. A stream holds the record, then the effects, and in a save the damage multipliers last;
 * the length, reference count, writer and reader of each form must agree on that layout.
 */
#include "tvx/players/tvx_player_mod.h"

#include <cstring>

#include "tvx/effects/effect_type.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/tokeniser.h"
#include "tvx/framework/wire_bytes.h"
#include "tvx/models/collision_material.h"

tvx_PlayerModVersion::tvx_PlayerModVersion(tvx_PlayerMod* mod) : Version(mod) {}

tvx_PlayerModVersion::tvx_PlayerModVersion(tvx_PlayerMod* mod, float time, const char** cursor, const char* end)
    : Version(mod, time, cursor, end) {
    readReceived(cursor, end);
    // A mod a peer sends takes its place in the level's table.
    if (readOk && mod->scene) {
        int32_t index = mod->index;
        // Only the received form enters the table here; the constructor for a save below does not.
        // The index comes from the creation record, where readStream takes only 0 to 15 from a
        // peer.
        mod->scene->AddNewPlayerMod(mod, index);
    }
}

tvx_PlayerModVersion::tvx_PlayerModVersion(tvx_PlayerMod* mod, const char** cursor, const char* end)
    : Version(mod, cursor, end) {
    readSaved(cursor, end);
}

int tvx_PlayerModVersion::serializeLength(wire_Version* source, unsigned groups) {
    // The kit knows only the fields in its tables, so the effect list is added by hand. The sum
    // has to match what _serializeObject writes, byte for byte.
    int n = Version::serializeLength(source, groups);
    if (isMain())
        if (auto* mod = dynamic_cast<tvx_PlayerMod*>(getObject())) n += mod->effectsLength();
    return n;
}

int tvx_PlayerModVersion::fixupCount(wire_Version* source, unsigned groups) {
    int n = Version::fixupCount(source, groups);
    if (isMain())
        if (auto* mod = dynamic_cast<tvx_PlayerMod*>(getObject())) n += mod->effectsReferences();
    return n;
}

bool tvx_PlayerModVersion::_serializeObject(wire_Version* source, char** cursor, char*** fixups,
                                            wire_Version* second) {
    // The effects must follow the kit's creation record, because readStream reads them in that
    // order.
    if (!Version::_serializeObject(source, cursor, fixups, second)) return false;
    if (auto* mod = dynamic_cast<tvx_PlayerMod*>(getObject())) mod->writeEffects(cursor, fixups);
    return true;
}

tvx_PlayerMod::tvx_PlayerMod(const char* n, tvx_Scene* s, bool makeVersion) : scene(s), name(n ? n : "") {
    if (!isBound()) return;
    if (makeVersion) {
        constructObject();
        new tvx_PlayerModVersion(this);
    }
    u_Refcount_createUnlock(engine);
}

tvx_PlayerMod::tvx_PlayerMod(const char** cursor, const char* end, bool fromSave, bool makeVersion)
    : wire_Object(cursor, end, fromSave, makeVersion) {
    // An unbound object reads nothing, and the failed read is passed on to finishFromStream.
    const bool read = isBound() && readStream(cursor, end, fromSave);
    replica::finishFromStream<tvx_PlayerModVersion>(this, cursor, end, fromSave, makeVersion, read);
}

// A peer's mod names its place in a table of 16: any other place is
// refused, so that no player's timers are reached past their end. A saved
// one may still wait for its place (-1).
bool tvx_PlayerMod::readStream(const char** cursor, const char* end, bool fromSave) {
    if (!(fromSave ? Record::readSave(*this, cursor, end) : Record::readRecord(*this, cursor, end))) return false;
    // A place of -1 passes only from a save, and 16 is refused from either source.
    if (index < (fromSave ? -1 : 0) || index >= tvx_Scene::kMaxPlayerMods) return false;
    if (!readEffects(cursor, end)) return false;
    return !fromSave || Saved::readSave(*this, cursor, end);
}

int tvx_PlayerMod::effectsLength() const {
    int n = varUintSize(uint32_t(effects.size()));
    for (const Effect& e : effects) n += kObjectRefBytes + varintStringSize(e.joint);
    return n;
}

void tvx_PlayerMod::writeEffects(char** cursor, char*** fixups) const {
    writeVarUint(cursor, uint32_t(effects.size()));
    // An effect with no type still writes a null reference, so the entries match the count above
    // and the references match effectsReferences.
    for (const Effect& e : effects) {
        writeObjectRef(cursor, fixups, e.type.get());
        writeVarintString(cursor, e.joint);
    }
}

// An entry that does not read is dropped; those before it stay.
bool tvx_PlayerMod::readEffects(const char** cursor, const char* end) {
    effects.clear();
    uint32_t count;
    // Each entry takes five bytes at least.
    if (!readVarUint(cursor, end, count) || count > uint32_t(end - *cursor) / (kObjectRefBytes + 1)) return false;
    effects.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        wire_Object* type = nullptr;
        Effect e;
        if (!readObjectRef(cursor, end, type)) return false;
        // The length is peeked at through a copy of the cursor, since readVarintString reads it
        // again itself. A joint name of 256 bytes is refused before it is read.
        const char* at = *cursor;
        uint32_t length;
        if (!readVarUint(&at, end, length) || length > kMaxNameLength || !readVarintString(cursor, end, e.joint))
            return false;
        // Only an effect type: any other object (the mod itself, another
        // mod) held strongly here could hold this mod for good.
        auto* effect = dynamic_cast<qx_EffectType*>(type);
        // The entry stays with a null type, so code that walks the list must expect one.
        e.type = effect && !effect->isDead() ? effect : nullptr;
        effects.push_back(std::move(e));
    }
    return true;
}

int tvx_PlayerMod::_saveFixupCount() {
    // Saved adds nothing here because it holds only plain floats.
    return wire_Object::_saveFixupCount() + Record::saveReferences(*this) + effectsReferences();
}

int tvx_PlayerMod::_saveSerializeLength() {
    return wire_Object::_saveSerializeLength() + Record::saveLength(*this) + effectsLength() + Saved::saveLength(*this);
}

bool tvx_PlayerMod::_saveSerialize(char** cursor, char*** fixups) {
    // The write order below mirrors readStream: record, effects, then the damage multipliers.
    if (!wire_Object::_saveSerialize(cursor, fixups)) return false;
    Record::writeSave(*this, cursor, fixups);
    writeEffects(cursor, fixups);
    Saved::writeSave(*this, cursor, fixups);
    return true;
}

void tvx_PlayerMod::setProperty(const char* key, const v_GODValue* value, int32_t kind) {
    struct NumberKey {
        const char* key;
        float tvx_PlayerMod::*field;
    };
    // A new number needs a row here, and also a field in Record to reach peers and saves, or in
    // Saved to reach saves alone.
    static const NumberKey numbers[] = {
        {"duration", &tvx_PlayerMod::duration},
        {"offensive_damage_mul", &tvx_PlayerMod::offensiveDamageMul},
        {"defensive_damage_mul", &tvx_PlayerMod::defensiveDamageMul},
        {"offensive_stamina_mul", &tvx_PlayerMod::offensiveStaminaMul},
        {"defensive_stamina_mul", &tvx_PlayerMod::defensiveStaminaMul},
        {"move_speed_mul", &tvx_PlayerMod::moveSpeedMul},
        {"fire_rate_mul", &tvx_PlayerMod::fireRateMul},
        {"jump_mul", &tvx_PlayerMod::jumpMul},
        {"expire_time", &tvx_PlayerMod::expireTime},
        {"health_regen_rate", &tvx_PlayerMod::healthRegenRate},
        {"stamina_regen_rate", &tvx_PlayerMod::staminaRegenRate},
    };
    struct SoundKey {
        const char* key;
        SoundRef tvx_PlayerMod::*field;
    };
    static const SoundKey sounds[] = {
        {"looping_sound", &tvx_PlayerMod::loopingSound},
        {"expire_sound", &tvx_PlayerMod::expireSound},
        {"fire_sound", &tvx_PlayerMod::fireSound},
    };
    if (key && value) {
        // The value's kind must suit the key: "duration" given as a string changes no field.
        if (kind == kGodNumber) {
            for (const NumberKey& k : numbers)
                if (std::strcmp(key, k.key) == 0) this->*k.field = value->number;
        } else if (kind == kGodString && value->text) {
            for (const SoundKey& k : sounds)
                if (std::strcmp(key, k.key) == 0) (this->*k.field).set(findSound(value->text));
            // Each "add_effect" appends another entry, while a repeated number or sound key
            // replaces the earlier value.
            if (std::strcmp(key, "add_effect") == 0) addEffect(value->text);
        }
    }
    // The game digests every property, including those that matched no key above.
    if (qx_Game* game = qx_Game::getGame()) game->digestProperty(key, value, kind);
}

// "effect" or "effect,joint"; an unknown effect, or a name past the bound,
// adds nothing.
void tvx_PlayerMod::addEffect(const char* value) {
    if (!scene) return;
    const Tokeniser tokens{RefString(value), RefString(",")};
    if (tokens.count() == 0) return;
    const std::string effect(tokens.getToken(0).c_str());
    // "smoke,Hand" puts smoke on Hand, "smoke" alone goes on Root, and a third token is ignored.
    const std::string joint(tokens.count() > 1 ? tokens.getToken(1).c_str() : "Root");
    // The joint limit is the one readEffects applies, so a list built here is not refused by a
    // peer for its joint names.
    if (effect.size() > kMaxNameLength || joint.size() > kMaxNameLength) return;
    wire_Object* type = scene->getEffectType(effect.c_str());
    if (!type) return;
    effects.push_back({u_RefPtr<wire_Object>(type), joint});
}
