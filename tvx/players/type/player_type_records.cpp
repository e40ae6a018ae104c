/*
 * Reads the stamina range, damage map, look-track joint and spawn loadout blocks into plain
 * records, turning text into numbers, masks and lists as the keys arrive. A stamina range is reset
 * by begin, filled by setProperty and completed by end, which derives the whole percentages that
 * the player type's stats block carries. Damage maps answer which factor applies to a damage mask.
 * Stamina ranges and damage maps also have a saved-game form, whose save and load must keep the
 * same field order.
 */
#include "tvx/players/type/player_type_records.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/tokeniser.h"
#include "tvx/framework/wire_bytes.h"
#include "tvx/models/model_scene.h"
#include "tvx/models/text_case.h"
#include "tvx/players/type/saved_bytes.h"
#include "vorn2/runtime.h"

namespace {

qx_SoundRef* findSound(const char* name) {
    qx_SoundSystemRef** system = qx_SoundSystem_getSystem();
    qx_SoundRef** sound = system && *system && name ? qx_SoundSystem_getSound_pchar(*system, name) : nullptr;
    return sound ? *sound : nullptr;
}

bool is(const char* name, const char* key) { return textcase::compare(name, key) == 0; }

// NaN and values too low give INT32_MIN, and values too high give INT32_MAX, since the cast is
// defined only for what fits. The rest is cut toward zero, so 2.9 becomes 2.
int32_t whole(double v) {
    if (!(v > -2147483648.0)) return INT32_MIN;
    if (!(v < 2147483647.0)) return INT32_MAX;
    return int32_t(std::trunc(v));
}

void digest(const char* name, const v_GODValue* value, int32_t kind) {
    if (qx_Game* game = qx_Game::getGame()) game->digestProperty(name, value, kind);
}

// Copies the tokens out, so the result doesn't depend on the tokeniser, which ends with this call.
// Null text is taken as empty text.
std::vector<std::string> pieces(const char* text, const char* delimiters) {
    Tokeniser t{RefString(text ? text : ""), RefString(delimiters)};
    std::vector<std::string> out;
    for (int32_t i = 0; i < t.count(); ++i) out.emplace_back(t.getToken(i).c_str());
    return out;
}

}  // namespace

// ---- stamina ranges

tvx_StaminaRange::tvx_StaminaRange(const char* label) : name(label ? label : "") {}

// The name comes from the constructor and not from a key in the block, so it is set aside while
// the whole object is overwritten with defaults.
void tvx_StaminaRange::begin() {
    std::string kept = std::move(name);
    *this = tvx_StaminaRange(nullptr);
    name = std::move(kept);
}

// Must run after the last key, as the factors may change until then. The product is cut and not
// rounded: 0.5 gives 50, and 0.755 gives 75.
void tvx_StaminaRange::end() {
    speedPercent = whole(double(speed_adj) * 100.0);
    jumpPercent = whole(double(jump_adj) * 100.0);
}

void tvx_StaminaRange::setProperty(const char* key, const v_GODValue* value, int32_t kind) {
    if (key && value) {
        const bool number = kind == kGodNumber, text = kind == kGodString && value->text;
        if (is(key, "max")) {
            if (number) max = whole(value->number);
        } else if (is(key, "looping_sound")) {
            if (text) looping_sound.set(findSound(value->text));
        } else if (is(key, "animation")) {
            if (text) animation = value->text;
        } else if (is(key, "speed_adj")) {
            if (number) speed_adj = value->number;
        } else if (is(key, "jump_adj")) {
            if (number) jump_adj = value->number;
        }
    }
    digest(key, value, kind);
}

// The percentages are left out because end derives them from the factors compared here. Sounds are
// equal only when both refer to the same object. The stats mask relies on this to tell whether a
// type's ranges differ from the inherited ones.
bool tvx_StaminaRange::operator==(const tvx_StaminaRange& o) const {
    return name == o.name && speed_adj == o.speed_adj && jump_adj == o.jump_adj && max == o.max && index == o.index &&
           looping_sound.get() == o.looping_sound.get() && animation == o.animation;
}

// The stats block carries the factors only as whole percentages and leaves out the name, so this
// chunk adds the exact values. A factor of 0.755 would otherwise return as 0.75.
void tvx_StaminaRange::save(SaveChunkWriter& out) const {
    SavedBytes c;
    c.f32(speed_adj);
    c.f32(jump_adj);
    c.text(name);
    out.beginChunk();
    out.write(c.b.data(), int32_t(c.b.size()));
    out.endChunk();
}

bool tvx_StaminaRange::load(SaveChunkReader& in) {
    const uint8_t* b = nullptr;
    const uint8_t* e = nullptr;
    if (!in.readChunk(&b, &e)) return false;
    const char* c = reinterpret_cast<const char*>(b);
    const char* end = reinterpret_cast<const char*>(e);
    // Reading stops at the first field that fails, and the fields before it keep their new values.
    return readFloat(&c, end, speed_adj) && readFloat(&c, end, jump_adj) && readVarintString(&c, end, name);
}

// ---- damage maps

tvx_DamageMap::tvx_DamageMap(ModelScene* owner, const char* label) : name(label ? label : ""), owner(owner) {}

void tvx_DamageMap::setProperty(const char* key, const v_GODValue* value, int32_t kind) {
    if (key && value) {
        const bool text = kind == kGodString && value->text;
        if (is(key, "default_damage_adj")) {
            if (kind == kGodNumber) default_damage_adj = value->number;
        } else if (is(key, "add_damage_type_adj")) {
            if (text) {
                const std::vector<std::string> parts = pieces(value->text, ",");
                // Both a damage type and a factor are needed; with one alone the list stays as it
                // was.
                if (parts.size() < 2) {
                    slog("Insufficient params for add_damage_type_adj");
                } else {
                    const uint32_t mask = owner ? owner->damageTypeMask(parts[0].c_str()) : ~0u;
                    // An equal mask is replaced and not doubled. The new entry goes to the end,
                    // which matters because getDamageAdjust takes the first overlap: after masks
                    // 1, 2 and then 1 again, the list holds 2, 1. The loop must stop after the
                    // erase, which makes the iterator invalid.
                    for (auto at = damageTypeAdjusts.begin(); at != damageTypeAdjusts.end(); ++at)
                        if (at->mask == mask) {
                            damageTypeAdjusts.erase(at);
                            break;
                        }
                    damageTypeAdjusts.push_back({mask, float(std::atof(parts[1].c_str()))});
                }
            }
        } else if (is(key, "add_joint")) {
            if (text) joints.emplace_back(value->text);
        }
    }
    digest(key, value, kind);
}

bool tvx_DamageMap::hasJoint(const char* joint) const {
    for (const std::string& j : joints)
        if (textcase::compare(j.c_str(), joint) == 0) return true;
    return false;
}

// The first entry sharing a bit with the mask decides, and factors are not multiplied together.
// With entries {2, 0.5} and {1, 3.0}, a mask of 3 gives 0.5, and a mask of 4 gives the default.
float tvx_DamageMap::getDamageAdjust(uint32_t mask) const {
    for (const Adjustment& a : damageTypeAdjusts)
        if (a.mask & mask) return a.factor;
    return default_damage_adj;
}

void tvx_DamageMap::save(SaveChunkWriter& out) const {
    SavedBytes r;
    r.text(name);
    r.texts(joints);
    r.var(uint32_t(damageTypeAdjusts.size()));
    for (const Adjustment& a : damageTypeAdjusts) {
        r.svar(int32_t(a.mask));
        r.f32(a.factor);
    }
    r.f32(default_damage_adj);
    r.writeRecord(out);
}

bool tvx_DamageMap::load(SaveChunkReader& in) {
    std::vector<char> bytes;
    if (!readSavedRecord(in, bytes)) return false;
    const char* c = bytes.data();
    const char* end = c + bytes.size();
    joints.clear();
    uint32_t count = 0;
    // An adjustment takes at least five bytes, one for the mask and four for the factor, so 23
    // bytes left can hold no more than 4.
    if (!readVarintString(&c, end, name) || !unserializeStringList(&c, end, joints) || !readVarUint(&c, end, count) ||
        count > uint32_t(end - c) / 5)
        return false;
    damageTypeAdjusts.clear();
    for (uint32_t i = 0; i < count; ++i) {
        int32_t mask = 0;
        Adjustment a;
        if (!readSignedVarint32(&c, end, mask) || !readFloat(&c, end, a.factor)) return false;
        a.mask = uint32_t(mask);
        damageTypeAdjusts.push_back(a);
    }
    return readFloat(&c, end, default_damage_adj);
}

// ---- look-track joints

void tvx_LookTrackJoint::setProperty(const char* key, const v_GODValue* value, int32_t kind) {
    if (key && value && kind == kGodString && value->text) {
        // The keys of this record must match in letter case, unlike those compared through is().
        if (std::strcmp(key, "joint") == 0) {
            joint = value->text;
        } else if (std::strcmp(key, "angles") == 0) {
            // Degrees, kept as hundredths of a radian.
            for (const std::string& pair : pieces(value->text, "()")) {
                // "(90,45)(10,20)" is split at the brackets and then at the commas. A piece with
                // fewer than two numbers is skipped. With k about 1.7453, 90 degrees becomes 157
                // and 45 becomes 78, both cut toward zero.
                const std::vector<std::string> two = pieces(pair.c_str(), ",");
                if (two.size() < 2) continue;
                const double k = 3.14159265358979323846 / 180.0 * 100.0;
                angles.push_back({whole(std::atof(two[0].c_str()) * k), whole(std::atof(two[1].c_str()) * k)});
            }
        }
    }
    digest(key, value, kind);
}

// ---- spawn loadouts

void tvx_SpawnInfo::begin() { *this = tvx_SpawnInfo(); }

// Anything but text is dropped at once. This record handles its keys alone and passes none to the
// game's digest.
void tvx_SpawnInfo::setProperty(const char* key, const v_GODValue* value, int32_t kind) {
    if (!key || !value || kind != kGodString || !value->text) return;
    if (std::strcmp(key, "default_weapon") == 0) {
        default_weapon = value->text;
    } else if (is(key, "ammo_count")) {
        const std::vector<std::string> parts = pieces(value->text, ",");
        if (parts.size() < 2) return;
        const long kindNumber = std::strtol(parts[0].c_str(), nullptr, 10);
        const long count = std::strtol(parts[1].c_str(), nullptr, 10);
        // The limits match those of the saved record's reader, which refuses a kind above 9.
        if (kindNumber < 0 || kindNumber > 9 || count < 0) {
            slog("^1ammo_count %s: an ammunition kind is 0 to 9, and a count not below 0", value->text);
            return;
        }
        // A count above 65535 would wrap in 16 bits, 70000 becoming 4464, so it is replaced by the
        // largest value that fits.
        uint16_t kept = uint16_t(count);
        if (count > 65535) {
            slog("^1ammo_count %s: at most 65535 rounds are kept", value->text);
            kept = 65535;
        }
        ammo_count.push_back({uint8_t(kindNumber), kept});
    } else if (is(key, "start_weapons")) {
        // Repeated keys add to the list and don't replace it.
        for (const std::string& w : pieces(value->text, ",")) start_weapons.push_back(w);
    } else if (is(key, "start_armour")) {
        for (const std::string& a : pieces(value->text, ",")) start_armour.push_back(a);
    }
}
