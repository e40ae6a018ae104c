#include "tvx/models/model_type.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>
#include <unordered_map>
#include <utility>
#include "tvx/models/text_case.h"

#include "engine/scene/shared/light.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/tokeniser.h"
#include "tvx/framework/wire_bytes.h"
#include "tvx/models/collision_material.h"
#include "tvx/models/model_scene.h"
#include "tvx/models/model.h"
#include "vorn2/refcount.h"
#include "vorn2/runtime.h"
#include "vorn2/wire_object.h"

namespace {

int32_t truncated(float v) {
    if (!(v > -2147483648.0f && v < 2147483648.0f)) return v > 0 ? INT32_MAX : INT32_MIN;
    return int32_t(v);
}

// Option names of a track's options; "velocity" is the three velocities.
struct TrackOption {
    const char* name;
    uint32_t bits;
};
constexpr TrackOption kTrackOptions[] = {
    {"lighting_level", 1}, {"hidden", 2}, {"first_person", 4}, {"fwd_vel", 8},
    {"right_vel", 16},     {"up_vel", 32}, {"velocity", 56},
};

uint32_t trackOptionBits(const char* text) {
    uint32_t bits = 0;
    Tokeniser words{RefString(text), RefString("|")};
    for (int32_t i = 0; i < words.count(); ++i)
        for (const TrackOption& o : kTrackOptions)
            if (textcase::compare(words.getToken(i).c_str(), o.name) == 0) bits |= o.bits;
    return bits;
}

void printLogged(const char* text) {
    if (qx_Game* game = qx_Game::getGame()) game->printMessage(1, 0, text);
    else slog("%s", text);
}

AnimTable* gAnimationList = nullptr;

}  // namespace

// ---- version: creation data

int qx_ModelTypeVersion::fixupCount(wire_Version* source, unsigned forcedGroups) {
    const int base = wire_Version::fixupCount(source, forcedGroups);
    auto* type = dynamic_cast<qx_ModelType*>(getObject());
    if (!type || !wire_Version_isPrimary(version())) return base;
    return base + type->record().fixupCount() + 1;
}

int qx_ModelTypeVersion::serializeLength(wire_Version* source, unsigned forcedGroups) {
    const int base = wire_Version::serializeLength(source, forcedGroups);
    auto* type = dynamic_cast<qx_ModelType*>(getObject());
    if (!type || !wire_Version_isPrimary(version())) return base;
    return base + type->record().serializeLength() + 8;
}

bool qx_ModelTypeVersion::_serializeObject(wire_Version* source, char** cursor, char*** fixups,
                                           wire_Version* second) {
    if (!wire_Version::_serializeObject(source, cursor, fixups, second)) return false;
    auto* type = dynamic_cast<qx_ModelType*>(getObject());
    if (!type) return false;
    writeObjectRef(cursor, fixups, type->owner());
    type->record().serialize(cursor, fixups);
    writeFloat(cursor, type->gravity);
    return true;
}

// ---- construction

qx_ModelType::qx_ModelType(const char* name, wire_Object* owner, bool makeVersion) : owner_(owner) {
    record_.name = name ? name : "";
    record_.filename = record_.name;
    if (!makeVersion || !isBound()) return;
    constructObject();
    setDescribedDefaults();
    constructReceivedVersion(this, new qx_ModelTypeVersion(this));
}

qx_ModelType::qx_ModelType(const char** cursor, const char* end, bool fromSave, bool makeVersion, StreamPart)
    : wire_Object(cursor, end, fromSave, makeVersion) {
    giveAmmoType = giveAmmoType2 = 0;
    healthMax = staminaMax = 0;
    mass = 0;
    if (!isBound() || !cursor || !*cursor) return;
    streamRead_ = fromSave ? readSaved(cursor, end) : readCreationData(cursor, end);
}

qx_ModelType::qx_ModelType(const char** cursor, const char* end, bool fromSave, bool makeVersion)
    : qx_ModelType(cursor, end, fromSave, makeVersion, kFieldsOnly) {
    if (!isBound()) return;
    const bool read = streamRead_;
    if (!read || !makeVersion) {
        if (makeVersion) constructReceivedVersion(this, nullptr);
        return;
    }
    if (fromSave) {
        constructSavedVersion(this, new qx_ModelTypeVersion(this, cursor, end));
    } else {
        constructObject();
        constructReceivedVersion(this, new qx_ModelTypeVersion(this, 0.0f, cursor, end));
    }
}

qx_ModelType::~qx_ModelType() {
    clearLights();
    deleteCollisionMaterials();
}

void qx_ModelType::setDescribedDefaults() {
    giveAmmoType = giveAmmoType2 = -1;
    giveAmmoCount = giveAmmoCount2 = 0;
    healthCount = staminaCount = 0;
    healthMax = staminaMax = 100;
    std::copy(std::begin(ModelTypeRecord::kDefaultBox), std::end(ModelTypeRecord::kDefaultBox), record_.box);
    bounciness = encumbrance = 0;
    mass = 100.0f;
    record_.flags = ModelTypeRecord::kDefaultFlags;
}

bool qx_ModelType::readCreationData(const char** cursor, const char* end) {
    wire_Object* owner = nullptr;
    if (!readObjectRef(cursor, end, owner)) return false;
    owner_ = u_WeakPtr<wire_Object>(owner);
    return record_.unserialize(cursor, end) && readFloat(cursor, end, gravity);
}

wire_Version* qx_ModelType::cloneMainVersion() {
    wire_Version* main = getMainVersion();
    return main ? main->clone() : nullptr;
}

bool qx_ModelType::isLocalType() { return isBound() && wire_Object_isLocal(object()); }

wire_Object* qx_ModelType::owner() {
    if (owner_ && owner_.isDead()) owner_.reset();
    return owner_.get();
}

ModelScene* qx_ModelType::scene() { return ModelScene::of(owner()); }

u_RefPtr<qx_Model> qx_ModelType::holdNew(qx_Model* model) {
    if (!model || !model->engine) return u_RefPtr<qx_Model>();
    return std::strcmp(u_Refcount_stateName(model->engine), "born") == 0 ? u_RefPtr<qx_Model>::adopt(model)
                                                                         : u_RefPtr<qx_Model>(model);
}

void qx_ModelType::clearFolder() {
    jointRecords_.clear();
    jointBytes_.clear();
    hitMesh_.clear();
}

void qx_ModelType::constructObject() {
    respawnTime = 10.0f;
    clearFolder();
    blocking = false;
    folderLoading_ = false;
    if (ModelScene* s = scene()) s->registerModelType(this);
    wire_Object::constructObject();
}

void qx_ModelType::createdFrom(wire_Observer* observer) {
    wire_Object::createdFrom(observer);
    if (!owner()) {
        destroy();
        return;
    }
    checkFolderNameFromOutside();
    loadModelFolder();
}

bool qx_ModelType::postLoad(wire_SavedGame* loader, int phase) {
    if (!wire_Object::postLoad(loader, phase)) return false;
    if (phase == 1) {
        clearFolder();
        // A type the file holds as destroyed stays out of its scene: the
        // scene keeps and counts only live types.
        if (!wire_Object_isDestroyed_const(object()))
            if (ModelScene* s = scene()) s->registerModelType(this);
        checkFolderNameFromOutside();
        loadModelFolder();
    }
    return true;
}

void qx_ModelType::deleteCollisionMaterials() {
    for (qx_CollisionMat* m : collisionMaterials_) delete m;
    collisionMaterials_.clear();
}

void qx_ModelType::finalize() {
    if (!wire_Object_isDestroyed_const(object())) destroy();
    clearLights();
    owner_.reset();
    clearFolder();
    for (qx_CollisionMat* m : collisionMaterials_) m->release();
    deleteCollisionMaterials();
    wire_Object::finalize();
}

// ---- saved record

int qx_ModelType::_saveFixupCount() { return wire_Object::_saveFixupCount() + 1 + record_.fixupCount(); }

int qx_ModelType::_saveSerializeLength() {
    int n = wire_Object::_saveSerializeLength() + kObjectRefBytes + record_.serializeLength() + 4;
    n += varintStringSize(giveWeapon) + serializeLengthStringList(giveArmour);
    for (int32_t v : {giveAmmoType, giveAmmoCount, giveAmmoType2, giveAmmoCount2}) n += signedVarint32Size(v);
    n += varintStringSize(giveMod);
    for (int32_t v : {healthCount, healthMax, staminaCount, staminaMax}) n += signedVarint32Size(v);
    return n + 16 + 2 + serializeLengthStringList(effects_);
}

bool qx_ModelType::_saveSerialize(char** cursor, char*** fixups) {
    if (!wire_Object::_saveSerialize(cursor, fixups)) return false;
    writeObjectRef(cursor, fixups, owner());
    record_.serialize(cursor, fixups);
    writeFloat(cursor, gravity);
    writeVarintString(cursor, giveWeapon);
    serializeStringList(cursor, giveArmour);
    for (int32_t v : {giveAmmoType, giveAmmoCount, giveAmmoType2, giveAmmoCount2}) writeSignedVarint32(cursor, v);
    writeVarintString(cursor, giveMod);
    for (int32_t v : {healthCount, healthMax, staminaCount, staminaMax}) writeSignedVarint32(cursor, v);
    for (float v : {bounciness, encumbrance, mass, respawnTime}) writeFloat(cursor, v);
    *(*cursor)++ = blocking ? 1 : 0;
    *(*cursor)++ = folderLoading_ ? 1 : 0;
    serializeStringList(cursor, effects_);
    return true;
}

bool qx_ModelType::readSaved(const char** cursor, const char* end) {
    if (!readCreationData(cursor, end)) return false;
    if (!readVarintString(cursor, end, giveWeapon) || !unserializeStringList(cursor, end, giveArmour)) return false;
    for (int32_t* v : {&giveAmmoType, &giveAmmoCount, &giveAmmoType2, &giveAmmoCount2})
        if (!readSignedVarint32(cursor, end, *v)) return false;
    for (int32_t kind : {giveAmmoType, giveAmmoType2})
        if (kind < -1 || kind > 9) return false;
    for (int32_t count : {giveAmmoCount, giveAmmoCount2})
        if (count < 0 || count > 65535) return false;
    if (!readVarintString(cursor, end, giveMod)) return false;
    for (int32_t* v : {&healthCount, &healthMax, &staminaCount, &staminaMax})
        if (!readSignedVarint32(cursor, end, *v)) return false;
    for (float* v : {&bounciness, &encumbrance, &mass, &respawnTime})
        if (!readFloat(cursor, end, *v)) return false;
    uint8_t b = 0, f = 0;
    if (!readU8(cursor, end, b) || !readU8(cursor, end, f)) return false;
    blocking = b != 0;
    folderLoading_ = f != 0;
    return unserializeStringList(cursor, end, effects_);
}

// ---- description

void qx_ModelType::setFlag(uint32_t bit, bool on) { record_.flags = on ? record_.flags | bit : record_.flags & ~bit; }

namespace {

// The description keys of a model type, found by one hash lookup: every
// property of every item and weapon passes through here as the game loads.
enum class TypeKey : uint8_t {
    Flag,  // + bit: physics, autoface, pickup_spin, pickup_bob
    Box,   // + index: bbox_max_x, bbox_min_x, bbox_max_y, bbox_min_y, bbox_max_z, bbox_min_z
    Sound,  // + index in the record's sounds
    Count,  // + index: the give_ and health/stamina counts
    CastShadows,
    Gravity,
    RespawnTime,
    Bounciness,
    GiveWeapon,
    Blocking,
    GiveArmour,
    Encumbrance,
    Mass,
    Weight,
    LightingLevel,
    MovementClass,
    Filename,
    MatMap,
    GiveMod,
    AddEffect,
    TrackOptions,
    RandomBounceSpin,
    RandomBounce,
};

struct FoundKey {
    TypeKey key;
    uint8_t index = 0;
};

// Keys compared exactly, but "add_effect" and "track_options" ignoring case.
// The give keys in the order of TypeKey::Count's indices: an ammunition
// kind names one of the ten ammunition words (-1 none), a count fits one
// and health and stamina stay within what a player can hold.
constexpr int32_t kAmmoKinds = 10;
constexpr float kMostGiven = 65535.0f;

bool giveValueFits(uint8_t index, float v) {
    switch (index) {
        case 0:
        case 2:
            return v > -2.0f && v < float(kAmmoKinds);
        case 1:
        case 3:
            return v >= 0.0f && v <= kMostGiven;
        default:
            return v >= -kMostGiven && v <= kMostGiven;
    }
}

bool findTypeKey(const char* name, FoundKey& found) {
    static const std::unordered_map<std::string_view, FoundKey> keys = [] {
        std::unordered_map<std::string_view, FoundKey> k;
        const char* flags[] = {"physics", "autoface", "pickup_spin", "pickup_bob"};
        const char* box[] = {"bbox_max_x", "bbox_min_x", "bbox_max_y", "bbox_min_y", "bbox_max_z", "bbox_min_z"};
        const char* sounds[] = {"sound_destroy", "sound_create", "sound_hide",
                                "sound_unhide",  "sound_pickup", "collide_sound"};
        static_assert(std::size(sounds) == ModelTypeRecord::kSoundCount);
        const char* counts[] = {"give_ammo_type", "give_ammo_count", "give_ammo_type2", "give_ammo_count2",
                                "health_count",   "health_max",      "stamina_count",   "stamina_max"};
        for (uint8_t i = 0; i < std::size(flags); ++i) k.emplace(flags[i], FoundKey{TypeKey::Flag, i});
        for (uint8_t i = 0; i < std::size(box); ++i) k.emplace(box[i], FoundKey{TypeKey::Box, i});
        for (uint8_t i = 0; i < std::size(sounds); ++i) k.emplace(sounds[i], FoundKey{TypeKey::Sound, i});
        for (uint8_t i = 0; i < std::size(counts); ++i) k.emplace(counts[i], FoundKey{TypeKey::Count, i});
        const std::pair<const char*, TypeKey> others[] = {
            {"cast_shadows", TypeKey::CastShadows},
            {"gravity", TypeKey::Gravity},
            {"respawn_time", TypeKey::RespawnTime},
            {"bounciness", TypeKey::Bounciness},
            {"give_weapon", TypeKey::GiveWeapon},
            {"blocking", TypeKey::Blocking},
            {"give_armour", TypeKey::GiveArmour},
            {"encumbrance", TypeKey::Encumbrance},
            {"mass", TypeKey::Mass},
            {"weight", TypeKey::Weight},
            {"lighting_level", TypeKey::LightingLevel},
            {"movement_class", TypeKey::MovementClass},
            {"filename", TypeKey::Filename},
            {"mat_map", TypeKey::MatMap},
            {"give_mod", TypeKey::GiveMod},
            {"random_bounce_spin", TypeKey::RandomBounceSpin},
            {"random_bounce", TypeKey::RandomBounce},
        };
        for (const auto& [key, id] : others) k.emplace(key, FoundKey{id});
        return k;
    }();
    auto at = keys.find(std::string_view(name));
    if (at != keys.end()) {
        found = at->second;
        return true;
    }
    if (textcase::compare(name, "add_effect") == 0) {
        found = {TypeKey::AddEffect};
        return true;
    }
    if (textcase::compare(name, "track_options") == 0) {
        found = {TypeKey::TrackOptions};
        return true;
    }
    return false;
}

}  // namespace

void qx_ModelType::setProperty(const char* name, const v_GODValue* value, int32_t kind) {
    FoundKey found{};
    if (name && value && isLocalType() && findTypeKey(name, found)) {
        const bool number = kind == kGodNumber, text = kind == kGodString && value->text;
        const float v = number ? value->number : 0.0f;
        int32_t* const counts[] = {&giveAmmoType, &giveAmmoCount, &giveAmmoType2, &giveAmmoCount2,
                                   &healthCount,  &healthMax,     &staminaCount,  &staminaMax};
        switch (found.key) {
            case TypeKey::Flag:
                if (number) setFlag(1u << found.index, v != 0.0f);
                break;
            case TypeKey::Box:
                if (number) record_.box[found.index] = truncated(v);
                break;
            case TypeKey::Sound:
                if (text) record_.sounds[found.index].set(findSound(value->text));
                break;
            case TypeKey::Count:
                if (!number) break;
                if (!giveValueFits(found.index, v)) {
                    slog("^1%s: %s = %g does not fit, refused", record_.name.c_str(), name, double(v));
                    break;
                }
                *counts[found.index] = truncated(v);
                break;
            case TypeKey::CastShadows:
                if (number) setFlag(ModelTypeRecord::kCastShadows, v != 0.0f);
                break;
            case TypeKey::Gravity:
                if (number) gravity = v;
                break;
            case TypeKey::RespawnTime:
                if (number) respawnTime = v;
                break;
            case TypeKey::Bounciness:
                if (number) bounciness = v;
                break;
            case TypeKey::GiveWeapon:
                if (text) giveWeapon = value->text;
                break;
            case TypeKey::Blocking:
                if (number) blocking = v != 0.0f;
                break;
            case TypeKey::GiveArmour:
                if (text) {
                    Tokeniser pieces{RefString(value->text), RefString(",")};
                    for (int32_t i = 0; i < pieces.count(); ++i) giveArmour.emplace_back(pieces.getToken(i).c_str());
                }
                break;
            case TypeKey::Encumbrance:
                if (number) encumbrance = v * 0.01f;
                break;
            case TypeKey::Mass:
                if (number) mass = v;
                break;
            case TypeKey::Weight:
                if (number) mass = v * 0.45454547f;
                break;
            case TypeKey::LightingLevel:
                if (number)
                    record_.flags = (record_.flags & ~ModelTypeRecord::kLightingMask) |
                                    (uint32_t(truncated(v)) & 7u) << ModelTypeRecord::kLightingShift;
                break;
            case TypeKey::MovementClass: {
                static constexpr const char* kClasses[] = {"DYNAMIC", "NEARLY_STATIONARY", "NEARLY_MOTIONLESS",
                                                           "TOTALLY_MOTIONLESS"};
                if (kind == kGodIdentifier && value->text)
                    for (uint32_t c = 0; c < 4; ++c)
                        if (std::strcmp(value->text, kClasses[c]) == 0)
                            record_.flags = (record_.flags & ~ModelTypeRecord::kMovementMask) |
                                            c << ModelTypeRecord::kMovementShift;
                break;
            }
            case TypeKey::Filename:
                if (text) record_.filename = value->text;
                break;
            case TypeKey::MatMap:
                if (text) record_.matMap = value->text;
                break;
            case TypeKey::GiveMod:
                if (text) giveMod = value->text;
                break;
            case TypeKey::AddEffect:
                if (text) effects_.emplace_back(value->text);
                break;
            case TypeKey::TrackOptions:
                if (text)
                    record_.flags = (record_.flags & ~ModelTypeRecord::kTrackMask) |
                                    (trackOptionBits(value->text) & 63u) << ModelTypeRecord::kTrackShift;
                break;
            case TypeKey::RandomBounceSpin:
                if (number) record_.randomBounceSpin = v;
                break;
            case TypeKey::RandomBounce:
                if (number) record_.randomBounce = v;
                break;
        }
    }
    if (qx_Game* game = qx_Game::getGame()) game->digestProperty(name, value, kind);
}

void qx_ModelType::call(const char* name, int32_t count, const v_GODValue* values, const int32_t* kinds) {
    if (name && isLocalType()) {
        const bool oneText = count == 1 && values && kinds && (kinds[0] == kGodIdentifier || kinds[0] == kGodString) &&
                             values[0].text;
        const bool inherit = textcase::compare(name, "inherit") == 0;
        if ((inherit || textcase::compare(name, "copy") == 0) && oneText) {
            ModelScene* s = scene();
            qx_ModelType* other = s ? s->findModelType(values[0].text) : nullptr;
            if (!other || !(inherit ? inheritFrom(other) : copyFrom(other))) {
                char line[600];
                std::snprintf(line, sizeof line, inherit ? "^1%s could not inherit from %s" : "^1%s could not copy from %s",
                              record_.name.c_str(), values[0].text);
                printLogged(line);
            }
        } else if (textcase::compare(name, "clearEffects") == 0 && count == 0) {
            effects_.clear();
        } else if (textcase::compare(name, "removeEffect") == 0 && count == 1 && kinds && kinds[0] == kGodString &&
                   values[0].text) {
            const std::string gone = values[0].text;
            effects_.erase(std::remove(effects_.begin(), effects_.end(), gone), effects_.end());
        }
    }
    if (qx_Game* game = qx_Game::getGame()) game->digestList(name, count, values, kinds);
}

v_GODFileObject* qx_ModelType::createChild(const char* typeName, const char* label) {
    if (!typeName) return nullptr;
    if (std::strcmp(typeName, "Material") == 0) {
        auto* m = new qx_CollisionMat(label, owner());
        collisionMaterials_.push_back(m);
        return m;
    }
    if (std::strcmp(typeName, "MaterialMap") == 0) {
        if (int32_t(materialMaps_.size()) >= kMaxMaterialMaps) {
            std::fprintf(stderr, "Too many material map definitions for model %s\n", record_.name.c_str());
            return nullptr;
        }
        materialMaps_.emplace_back(label ? label : "");
    }
    return nullptr;
}

void qx_ModelType::end() {
    if (!folderLoading_) load();
}

void qx_ModelType::load() { loadModelFolder(); }

bool qx_ModelType::copyFrom(qx_ModelType* source) {
    if (!source || !isLocalType()) return true;
    gravity = source->gravity;
    respawnTime = source->respawnTime;
    bounciness = source->bounciness;
    giveWeapon = source->giveWeapon;
    giveArmour = source->giveArmour;
    giveAmmoType = source->giveAmmoType;
    giveAmmoCount = source->giveAmmoCount;
    giveAmmoType2 = source->giveAmmoType2;
    giveAmmoCount2 = source->giveAmmoCount2;
    healthCount = source->healthCount;
    healthMax = source->healthMax;
    staminaCount = source->staminaCount;
    staminaMax = source->staminaMax;
    std::memcpy(record_.box, source->record_.box, sizeof record_.box);
    encumbrance = source->encumbrance;
    mass = source->mass;
    record_.flags = source->record_.flags;
    for (int i = 0; i < ModelTypeRecord::kSoundCount; ++i) record_.sounds[i] = source->record_.sounds[i];
    record_.filename = source->record_.filename;
    giveMod = source->giveMod;
    effects_ = source->effects_;
    return true;
}

bool qx_ModelType::inheritFrom(qx_ModelType* parent) {
    // A parent that already descends from this type would make the chain a
    // loop, which every walk up it would follow for ever.
    if (record_.isOnChainOf(parent)) {
        slog("^1%s cannot inherit from %s, which is or descends from it", record_.name.c_str(),
             parent->record_.name.c_str());
        return false;
    }
    record_.parent = u_WeakPtr<qx_ModelType>(parent);
    return copyFrom(parent);
}

// ---- queries

int32_t qx_ModelType::findMaterialMap(const char* name) const {
    if (!name) return 0;
    for (size_t i = 0; i < materialMaps_.size(); ++i)
        if (textcase::compare(materialMaps_[i].c_str(), name) == 0) return int32_t(i + 1);
    return 0;
}

const char* qx_ModelType::getMaterialMap(int32_t index) const {
    if (index <= 0 || index > int32_t(materialMaps_.size())) return nullptr;
    return materialMaps_[size_t(index - 1)].c_str();
}

const char* qx_ModelType::getJointName(int32_t id) const {
    for (const auto& [name, jointId] : jointNames_)
        if (jointId == id) return name.c_str();
    return nullptr;
}

int32_t qx_ModelType::findJointId(const char* name) const {
    if (!name) return -1;
    if (textcase::compare(name, "Root") == 0) return 0;
    auto it = std::lower_bound(jointNames_.begin(), jointNames_.end(), name,
                               [](const auto& entry, const char* n) { return std::strcmp(entry.first.c_str(), n) < 0; });
    return it != jointNames_.end() && it->first == name ? it->second : -1;
}

const char* qx_ModelType::getBaseTypeName() {
    qx_ModelType* t = this;
    while (qx_ModelType* p = t->record_.liveParent()) t = p;
    return t->record_.name.c_str();
}

bool qx_ModelType::inheritsFrom(const char* name) {
    if (!name) return false;
    for (qx_ModelType* t = this; t; t = t->record_.liveParent())
        if (textcase::compare(t->record_.name.c_str(), name) == 0) return true;
    return false;
}

bool qx_ModelType::givesItems() const {
    return !giveWeapon.empty() || !giveMod.empty() || !giveArmour.empty() || giveAmmoType != -1 ||
           giveAmmoType2 != -1;
}

// ---- the game's animation list

void qx_ModelType::openAnimationList() {
    if (gAnimationList) return;
    gAnimationList = new AnimTable(true);
    gAnimationList->loadFolder(".");
}

void qx_ModelType::closeAnimationList() {
    delete gAnimationList;
    gAnimationList = nullptr;
}

AnimTable* qx_ModelType::animationList() { return gAnimationList; }
