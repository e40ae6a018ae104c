/*
 * Fills pain acts, death acts, plain acts and gibs from key and value pairs, and decides whether a
 * hit matches one of them. A setProperty call offers the key to the record's own names first, then
 * to the filter or act keys shared between records, and in the end passes it to the game's digest
 * whether or not it was used. Matching is a cheap mask test followed by the part list and, for
 * pain, the health and stamina bounds. Gibs also write themselves to a saved game and read
 * themselves back, and the two field orders must stay the same.
 */
#include "tvx/players/type/player_reactions.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/tokeniser.h"
#include "tvx/framework/wire_bytes.h"
#include "tvx/models/model_scene.h"
#include "tvx/models/text_case.h"
#include "tvx/players/type/saved_bytes.h"
#include "tvx/rules/hit_directions.h"

namespace {

qx_SoundRef* findSound(const char* name) {
    qx_SoundSystemRef** system = qx_SoundSystem_getSystem();
    qx_SoundRef** sound = system && *system && name ? qx_SoundSystem_getSound_pchar(*system, name) : nullptr;
    return sound ? *sound : nullptr;
}

bool is(const char* name, const char* key) { return textcase::compare(name, key) == 0; }

// Clamps before converting, because casting an out-of-range double to int32_t is undefined. The
// tests are negated so that NaN fails the first one and gives INT32_MIN. Fractions are cut toward
// zero: 99.9 gives 99 and -2.7 gives -2.
int32_t whole(double v) {
    if (!(v > -2147483648.0)) return INT32_MIN;
    if (!(v < 2147483647.0)) return INT32_MAX;
    return int32_t(std::trunc(v));
}

// One or two comma-separated numbers: the first the lower bound, the
// second (when there is one) the upper.
void bounds(const char* text, int32_t out[2]) {
    // A bound that the text doesn't give keeps its earlier value. From the default {0, 0}, "50"
    // gives {50, 0}, which within() reads as 50 and up, while "20,60" gives {20, 60}.
    Tokeniser t{RefString(text), RefString(",")};
    if (t.count() > 0) out[0] = whole(std::atof(t.getToken(0).c_str()));
    if (t.count() > 1) out[1] = whole(std::atof(t.getToken(1).c_str()));
}

// Returns true as soon as the key is a filter key, even when its value is not text and nothing is
// stored, so the caller doesn't offer it to actKey as well.
bool filterKey(tvx_HitFilter& f, ModelScene* owner, const char* name, const v_GODValue* value, int32_t kind) {
    const bool text = kind == kGodString && value->text;
    if (is(name, "damage_type")) {
        // Without an owner there is nothing to look the names up in, so the mask takes in all
        // damage types.
        if (text) f.damage_type = owner ? owner->damageTypeMask(value->text) : ~0u;
    } else if (is(name, "direction")) {
        if (text) f.direction = parseDirectionMask(value->text);
    } else if (is(name, "joints")) {
        if (text) appendNames(f.joints, value->text);
    } else {
        return false;
    }
    return true;
}

}  // namespace

void appendNames(std::vector<std::string>& list, const char* text) {
    Tokeniser t{RefString(text ? text : ""), RefString(",")};
    for (int32_t i = 0; i < t.count(); ++i) list.emplace_back(t.getToken(i).c_str());
}

// ---- the shared rule

bool tvx_HitFilter::applies(uint32_t damageMask, uint32_t directionBits, uint32_t partId) const {
    // One shared bit is enough in each mask: a record with direction 0x03 takes a hit with 0x02
    // but not one with 0x04. A hit whose mask is 0 matches no record.
    if (!(damage_type & damageMask) || !(direction & directionBits)) return false;
    if (partIds.empty()) return true;
    for (uint32_t id : partIds)
        if (id == partId) return true;
    return false;
}

bool tvx_HitFilter::names(const char* joint) const {
    for (const std::string& j : joints)
        if (textcase::compare(j.c_str(), joint) == 0) return true;
    return false;
}

// ---- acts

tvx_PlayerAct::tvx_PlayerAct(const char* label, ModelScene* owner) : name(label ? label : ""), owner(owner) {}

void tvx_PlayerAct::digest(const char* name, const v_GODValue* value, int32_t kind) {
    if (qx_Game* game = qx_Game::getGame()) game->digestProperty(name, value, kind);
}

bool tvx_PlayerAct::actKey(const char* key, const v_GODValue* value, int32_t kind) {
    const bool text = kind == kGodString && value->text;
    if (is(key, "anim")) {
        if (text) anim = value->text;
    } else if (is(key, "sound")) {
        if (text) sound.set(findSound(value->text));
    } else if (is(key, "effect")) {
        // Effects add up over repeated keys, while a second anim or sound replaces the first.
        if (text) effects.emplace_back(value->text);
    } else {
        return false;
    }
    return true;
}

void tvx_PlayerAct::setProperty(const char* key, const v_GODValue* value, int32_t kind) {
    if (key && value) actKey(key, value, kind);
    digest(key, value, kind);
}

void tvx_PainAct::setProperty(const char* key, const v_GODValue* value, int32_t kind) {
    if (key && value) {
        const bool text = kind == kGodString && value->text;
        if (is(key, "health")) {
            if (text) bounds(value->text, health);
        } else if (is(key, "stamina")) {
            if (text) bounds(value->text, stamina);
        } else if (is(key, "duration")) {
            // The duration must come as a number, whereas health and stamina come as text because
            // they may hold two bounds.
            if (kind == kGodNumber) duration = value->number;
        } else if (!filterKey(*this, owner, key, value, kind)) {
            actKey(key, value, kind);
        }
    }
    digest(key, value, kind);
}

namespace {

// With {20, 60} the values 20 and 60 both pass and 61 fails. With {50, 0} the upper bound is
// ignored, so 50 and 400 pass and 49 fails.
bool within(const int32_t b[2], int32_t v) {
    if (b[0] == 0 && b[1] == 0) return true;
    if (v < b[0]) return false;
    return b[0] >= b[1] || v <= b[1];
}

}  // namespace

bool tvx_PainAct::applies(uint32_t damageMask, uint32_t directionBits, uint32_t partId, int32_t h, int32_t s) const {
    // The base is named because this class's own applies hides the shorter one.
    return tvx_HitFilter::applies(damageMask, directionBits, partId) && within(health, h) && within(stamina, s);
}

void tvx_DeathAct::setProperty(const char* key, const v_GODValue* value, int32_t kind) {
    if (key && value) {
        if (is(key, "twitch_anims")) {
            if (kind == kGodString && value->text) appendNames(twitch_anims, value->text);
        } else if (!filterKey(*this, owner, key, value, kind)) {
            actKey(key, value, kind);
        }
    }
    digest(key, value, kind);
}

// ---- gibs

tvx_Gib::tvx_Gib(ModelScene* owner, const char* label) : name(label ? label : ""), owner(owner) {}

void tvx_Gib::setProperty(const char* key, const v_GODValue* value, int32_t kind) {
    if (key && value && kind == kGodString && value->text) {
        if (is(key, "add_effect")) {
            Tokeniser t{RefString(value->text), RefString(",")};
            if (t.count() > 0) {
                wire_Object* type = owner ? owner->findEffectType(t.getToken(0).c_str()) : nullptr;
                // The effect is kept even when its type is not found, with a null type.
                // "spark,Head" gives the joint Head, and "spark" alone gives Root.
                effects.push_back({u_RefPtr<wire_Object>(type), t.count() > 1 ? t.getToken(1).c_str() : "Root"});
            }
        } else if (is(key, "damage_type")) {
            damage_type = owner ? owner->damageTypeMask(value->text) : ~0u;
        } else if (is(key, "direction")) {
            direction = parseDirectionMask(value->text);
        }
    }
    if (qx_Game* game = qx_Game::getGame()) game->digestProperty(key, value, kind);
}

void tvx_Gib::save(SaveChunkWriter& out) const {
    SavedBytes r;
    r.text(name);
    r.var(uint32_t(effects.size()));
    for (const Effect& e : effects) {
        // Object pointers mean nothing in a later run, so the type is stored as the writer's index
        // for it, which load turns back through objectAt.
        r.svar(out.indexOf(e.type.get()));
        r.text(e.joint);
    }
    r.var(uint32_t(partIds.size()));
    for (uint32_t id : partIds) r.svar(int32_t(id));
    r.texts(joints);
    r.svar(int32_t(damage_type));
    r.b.push_back(char(direction));
    r.writeRecord(out);
}

bool tvx_Gib::load(SaveChunkReader& in) {
    std::vector<char> bytes;
    if (!readSavedRecord(in, bytes)) return false;
    const char* c = bytes.data();
    const char* end = c + bytes.size();
    uint32_t count = 0;
    // An effect takes at least two bytes, one for the index and one for the joint's length, so 10
    // bytes left can hold no more than 5. The test stops a damaged count before the loop starts.
    if (!readVarintString(&c, end, name) || !readVarUint(&c, end, count) || count > uint32_t(end - c) / 2) return false;
    effects.clear();
    for (uint32_t i = 0; i < count; ++i) {
        int32_t index = 0;
        Effect e;
        if (!readSignedVarint32(&c, end, index) || !readVarintString(&c, end, e.joint)) return false;
        e.type = in.objectAt(index);
        effects.push_back(std::move(e));
    }
    if (!readVarUint(&c, end, count) || count > uint32_t(end - c)) return false;
    partIds.clear();
    for (uint32_t i = 0; i < count; ++i) {
        int32_t id = 0;
        if (!readSignedVarint32(&c, end, id)) return false;
        partIds.push_back(uint32_t(id));
    }
    joints.clear();
    // Mask and direction are read into locals and stored only after the last read succeeds, so a
    // short record leaves both as they were.
    int32_t mask = 0;
    uint8_t bits = 0;
    if (!unserializeStringList(&c, end, joints) || !readSignedVarint32(&c, end, mask) || !readU8(&c, end, bits))
        return false;
    damage_type = uint32_t(mask);
    direction = bits;
    return true;
}
