/*
 * Builds armour types from a description block, from creation data received over the wire, or from
 * a saved record, and writes the last two formats back out. Creation data (location, index, hide
 * flag) is the front part of the saved record as well, so one writer and one reader serve both.
 * The length methods must count exactly the bytes their writers produce, and the readers take the
 * fields in the writers' order. The expire effect is an object reference and travels apart, in the
 * post-save chunks. load, loadPost and the client's received version finish by entering the type
 * in the scene's armour table under armourIndex.
 */
#include "tvx/combat/types/armour_model_type.h"

#include <cstdlib>
#include <cstring>

#include "tvx/effects/save_chunks.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/object_binding.h"
#include "tvx/framework/saved_game.h"
#include "tvx/framework/tokeniser.h"
#include "tvx/framework/wire_bytes.h"
#include "tvx/models/model_scene.h"
#include "tvx/models/text_case.h"
#include "tvx/rules/hit_directions.h"
#include "tvx/rules/tvx_scene.h"
#include "vorn2/runtime.h"
#include "vorn2/wire_object.h"

// ---- version

tvx_ArmourModelTypeVersion::tvx_ArmourModelTypeVersion(wire_Object* object, float time, const char** cursor,
                                                       const char* end)
    : qx_CharacterModelTypeVersion(object, time, cursor, end) {
    // The type's constructor reads its creation data before it builds this version, so armourIndex
    // already holds the received value here.
    auto* type = dynamic_cast<tvx_ArmourModelType*>(object);
    qx_Game* game = qx_Game::getGame();
    if (!type || !game || !game->isClient()) return;
    // A client keeps the server's index, whatever order the types arrive
    // in; one no player could name enters nothing.
    if (type->armourIndex < 0 || type->armourIndex >= tvx_Scene::kMaxArmourTypes) {
        slog("^1Armour type %s arrived with index %d: not entered", type->name().c_str(), int(type->armourIndex));
        return;
    }
    type->registerInScene();
}

int tvx_ArmourModelTypeVersion::serializeLength(wire_Version* source, unsigned forcedGroups) {
    const int n = qx_CharacterModelTypeVersion::serializeLength(source, forcedGroups);
    auto* type = dynamic_cast<tvx_ArmourModelType*>(getObject());
    if (!type || !wire_Version_isPrimary(version())) return n;
    return n + type->creationLength();
}

bool tvx_ArmourModelTypeVersion::_serializeObject(wire_Version* source, char** cursor, char*** fixups,
                                                  wire_Version* second) {
    // The base part goes first because the receiving constructor lets the character type take its
    // own fields before readCreationData runs.
    if (!qx_CharacterModelTypeVersion::_serializeObject(source, cursor, fixups, second)) return false;
    auto* type = dynamic_cast<tvx_ArmourModelType*>(getObject());
    if (!type) return false;
    type->writeCreation(cursor);
    return true;
}

// ---- construction

tvx_ArmourModelType::tvx_ArmourModelType(const char* name, wire_Object* owner, bool makeVersion)
    : qx_CharacterModelType(name, owner, false) {
    // The base was told to make no version: it has to be the armour's own version class, or the
    // creation data would not be written.
    if (!makeVersion || !isBound()) return;
    constructObject();
    setDescribedDefaults();
    constructReceivedVersion(this, new tvx_ArmourModelTypeVersion(this));
}

tvx_ArmourModelType::tvx_ArmourModelType(const char** cursor, const char* end, bool fromSave, bool makeVersion)
    : qx_CharacterModelType(cursor, end, fromSave, makeVersion, kFieldsOnly) {
    // streamRead_ tells whether the base fields came through; if not, the cursor is at no known
    // place and the armour's own fields are not tried.
    bool read = streamRead_;
    if (read) read = fromSave ? readSaveFields(cursor, end) : readCreationData(cursor, end);
    if (!makeVersion || !isBound()) return;
    // A failed read hands over no version rather than one built on half-filled fields.
    if (!read) {
        constructReceivedVersion(this, nullptr);
    } else if (fromSave) {
        // constructObject is not called on this path: it would clear the copied flag that
        // readSaveFields has just restored.
        constructSavedVersion(this, new tvx_ArmourModelTypeVersion(this, cursor, end));
    } else {
        constructObject();
        constructReceivedVersion(this, new tvx_ArmourModelTypeVersion(this, 0.0f, cursor, end));
    }
}

void tvx_ArmourModelType::constructObject() {
    copied = false;
    qx_CharacterModelType::constructObject();
}

int tvx_ArmourModelType::creationLength() const {
    return signedVarint32Size(location) + signedVarint32Size(armourIndex) + 1;
}

void tvx_ArmourModelType::writeCreation(char** cursor) const {
    writeSignedVarint32(cursor, location);
    writeSignedVarint32(cursor, armourIndex);
    writeU8(cursor, hideInFirstPerson ? 1 : 0);
}

// Fields are stored as they are read, so a short stream can leave the first ones changed; the
// false result is what tells the caller to drop the type's data.
bool tvx_ArmourModelType::readCreationData(const char** cursor, const char* end) {
    uint8_t hide = 0;
    if (!readSignedVarint32(cursor, end, location) || !readSignedVarint32(cursor, end, armourIndex) ||
        !readU8(cursor, end, hide))
        return false;
    hideInFirstPerson = hide != 0;
    return true;
}

bool tvx_ArmourModelType::readSaveFields(const char** cursor, const char* end) {
    if (!readCreationData(cursor, end)) return false;
    trackJoints.clear();
    protectedJoints.clear();
    if (!unserializeStringList(cursor, end, trackJoints) || !unserializeStringList(cursor, end, protectedJoints))
        return false;
    // The count is bounded by the bytes left before the loop trusts it: with 12 bytes left, 12 / 5
    // = 2, so a count of 3 is refused.
    uint32_t count = 0;
    // An adjustment takes five bytes at least.
    if (!readVarUint(cursor, end, count) || count > uint32_t(end - *cursor) / 5) return false;
    playerDamageAdjustments.clear();
    for (uint32_t i = 0; i < count; ++i) {
        int32_t mask = 0;
        Adjustment a;
        if (!readSignedVarint32(cursor, end, mask) || !readFloat(cursor, end, a.factor)) return false;
        // The mask crosses as a signed number with the same 32 bits: ~0u is written as -1 and
        // becomes ~0u again here.
        a.mask = uint32_t(mask);
        playerDamageAdjustments.push_back(a);
    }
    uint8_t wasCopied = 0;
    if (!readFloat(cursor, end, defaultPlayerDamageAdj) || !readU8(cursor, end, wasCopied)) return false;
    copied = wasCopied != 0;
    return true;
}

// ---- saved record

int tvx_ArmourModelType::_saveFixupCount() { return qx_CharacterModelType::_saveFixupCount(); }

int tvx_ArmourModelType::_saveSerializeLength() {
    int n = qx_CharacterModelType::_saveSerializeLength() + creationLength();
    n += serializeLengthStringList(trackJoints) + serializeLengthStringList(protectedJoints);
    n += varUintSize(uint32_t(playerDamageAdjustments.size()));
    for (const Adjustment& a : playerDamageAdjustments) n += signedVarint32Size(int32_t(a.mask)) + 4;
    // Four bytes for the default factor and one for the copied flag, the two fields _saveSerialize
    // writes last.
    return n + 4 + 1;
}

bool tvx_ArmourModelType::_saveSerialize(char** cursor, char*** fixups) {
    if (!qx_CharacterModelType::_saveSerialize(cursor, fixups)) return false;
    writeCreation(cursor);
    serializeStringList(cursor, trackJoints);
    serializeStringList(cursor, protectedJoints);
    writeVarUint(cursor, uint32_t(playerDamageAdjustments.size()));
    for (const Adjustment& a : playerDamageAdjustments) {
        writeSignedVarint32(cursor, int32_t(a.mask));
        writeFloat(cursor, a.factor);
    }
    writeFloat(cursor, defaultPlayerDamageAdj);
    writeU8(cursor, copied ? 1 : 0);
    return true;
}

void tvx_ArmourModelType::postSave(wire_SavedGame* saver) {
    qx_CharacterModelType::postSave(saver);
    // The base has written its chunks by now; postLoad lets the base read first too, so the
    // effect's chunk is found in its place.
    SavedGameChunks out(saver);
    savePost(out);
}

bool tvx_ArmourModelType::postLoad(wire_SavedGame* loader, int phase) {
    if (!qx_CharacterModelType::postLoad(loader, phase)) return false;
    // The chunk is read in one phase alone; reading it in a second would take data that belongs to
    // whatever follows.
    if (phase == 1) {
        SavedGameChunks in(loader);
        loadPost(in);
    }
    return true;
}

void tvx_ArmourModelType::savePost(SaveChunkWriter& out) { out.writePointer(expireEffect.get()); }

void tvx_ArmourModelType::loadPost(SaveChunkReader& in) {
    u_RefPtr<wire_Object> effect = in.readObjectPointer();
    // The record naming the type itself names no effect.
    expireEffect = effect.get() == this ? u_RefPtr<wire_Object>() : effect;
    registerInScene();
}

// ---- life

void tvx_ArmourModelType::destroy() {
    // An unbound or already destroyed type returns here, so a repeated call does nothing.
    if (!isBound() || wire_Object_isDestroyed_const(object())) return;
    expireEffect.reset();
    qx_CharacterModelType::destroy();
}

void tvx_ArmourModelType::finalize() {
    expireEffect.reset();
    qx_CharacterModelType::finalize();
}

void tvx_ArmourModelType::load() {
    qx_CharacterModelType::load();
    registerInScene();
}

void tvx_ArmourModelType::registerInScene() {
    // With no owner, or one that is not a tvx_Scene, there is no table and nothing happens.
    if (auto* level = dynamic_cast<tvx_Scene*>(owner())) level->registerArmourType(this, armourIndex);
}

// ---- description

void tvx_ArmourModelType::setProperty(const char* name, const v_GODValue* value, int32_t kind) {
    if (!name || !value) return qx_CharacterModelType::setProperty(name, value, kind);
    auto is = [&](const char* key) { return textcase::compare(name, key) == 0; };
    const bool text = kind == kGodString && value->text, number = kind == kGodNumber;
    // Written as a negated <= so that NaN is refused too: 255 passes on to the character type,
    // 255.5 and NaN stop here. The refused pair is still digested, like an accepted one.
    if (is("hit_points") && number && !(value->number <= kMaxHitPoints)) {
        // The armour level a wearer keeps is one byte.
        slog("^1%s: hit_points %.3f is more than an armour level holds (255)", this->name().c_str(),
             double(value->number));
        if (qx_Game* game = qx_Game::getGame()) game->digestProperty(name, value, kind);
        return;
    }
    // This key is matched byte for byte, while the others go through textcase::compare.
    if (std::strcmp(name, "location") == 0) {
        if (text) location = parseBodyPart(value->text);
    } else if (is("add_track_joint")) {
        if (text) {
            // The first joint given after copyFrom replaces the copied list and drops the flag, so
            // later ones append: a copied {a, b} followed by c and d ends as {c, d}.
            if (copied) {
                trackJoints.clear();
                copied = false;
            }
            trackJoints.emplace_back(value->text);
        }
    } else if (is("add_protected_joint")) {
        if (text) protectedJoints.emplace_back(value->text);
    } else if (is("expire_effect")) {
        if (text) {
            ModelScene* s = scene();
            expireEffect = u_RefPtr<wire_Object>(s ? s->findEffectType(value->text) : nullptr);
        }
    } else if (is("default_player_damage_adj")) {
        if (number) defaultPlayerDamageAdj = value->number;
    } else if (is("add_player_damage_type_adj")) {
        if (text) addPlayerDamageTypeAdj(value->text);
    } else if (is("hide_in_first_person")) {
        if (number) hideInFirstPerson = value->number != 0.0f;
    } else {
        // Returns past the digest below, which covers just the keys handled in this method.
        return qx_CharacterModelType::setProperty(name, value, kind);
    }
    if (qx_Game* game = qx_Game::getGame()) game->digestProperty(name, value, kind);
}

// Takes a damage type and a factor: "fire,0.5" adds the mask of fire with 0.5. Without a scene the
// mask is ~0u, which meets every nonzero damage mask. A factor that is not a number reads as 0
// through atof.
void tvx_ArmourModelType::addPlayerDamageTypeAdj(const char* value) {
    Tokeniser parts{RefString(value), RefString(",")};
    if (parts.count() < 2) {
        slog("Insufficient params for add_damage_type_adj");
        return;
    }
    ModelScene* s = scene();
    const uint32_t mask = s ? s->damageTypeMask(parts.getToken(0).c_str()) : ~0u;
    playerDamageAdjustments.push_back({mask, float(std::atof(parts.getToken(1).c_str()))});
}

// A source that is not an armour type returns false before anything changes. armourIndex is not
// among the fields copied here, since two types cannot share one place in the table.
bool tvx_ArmourModelType::copyFrom(qx_ModelType* source) {
    auto* from = dynamic_cast<tvx_ArmourModelType*>(source);
    if (!from) return false;
    qx_CharacterModelType::copyFrom(source);
    copied = true;
    location = from->location;
    expireEffect = from->expireEffect;
    trackJoints = from->trackJoints;
    protectedJoints = from->protectedJoints;
    playerDamageAdjustments = from->playerDamageAdjustments;
    defaultPlayerDamageAdj = from->defaultPlayerDamageAdj;
    hideInFirstPerson = from->hideInFirstPerson;
    return true;
}

// The order of the description decides between overlapping masks: with {0x1, 0.5} then {0x3, 0.2},
// mask 0x1 gives 0.5, 0x2 gives 0.2, and 0x4 gives the default.
float tvx_ArmourModelType::getDamageAdjustment(uint32_t mask) const {
    for (const Adjustment& a : playerDamageAdjustments)
        if (a.mask & mask) return a.factor;
    return defaultPlayerDamageAdj;
}
