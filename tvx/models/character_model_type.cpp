#include "tvx/models/character_model_type.h"

#include <cstdlib>

#include "tvx/framework/engine_services.h"
#include "tvx/framework/framework_classes.h"
#include "tvx/framework/object_factory.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/tokeniser.h"
#include "tvx/framework/wire_bytes.h"
#include "tvx/models/character_model.h"
#include "tvx/models/text_case.h"
#include "tvx/models/model_scene.h"
#include "vorn2/geometry.h"
#include "vorn2/runtime.h"
#include "vorn2/wire_object.h"

namespace {

std::vector<std::string>& meshList() {
    static std::vector<std::string> list;
    return list;
}

bool isServerGame() {
    qx_Game* game = qx_Game::getGame();
    return game && game->isServer();
}

bool isClientGame() {
    qx_Game* game = qx_Game::getGame();
    return game && game->isClient();
}

}  // namespace

// ---- version

int qx_CharacterModelTypeVersion::fixupCount(wire_Version* source, unsigned forcedGroups) {
    const int base = qx_ModelTypeVersion::fixupCount(source, forcedGroups);
    auto* type = dynamic_cast<qx_CharacterModelType*>(getObject());
    if (!type || !wire_Version_isPrimary(version())) return base;
    return base + int(type->attachedEffects().size()) + 1;
}

int qx_CharacterModelTypeVersion::serializeLength(wire_Version* source, unsigned forcedGroups) {
    int n = qx_ModelTypeVersion::serializeLength(source, forcedGroups);
    auto* type = dynamic_cast<qx_CharacterModelType*>(getObject());
    if (!type || !wire_Version_isPrimary(version())) return n;
    n += varUintSize(uint32_t(type->attachedEffects().size()));
    for (const auto& a : type->attachedEffects()) n += kObjectRefBytes + varUintSize(uint32_t(a.joint));
    return n + kObjectRefBytes;
}

bool qx_CharacterModelTypeVersion::_serializeObject(wire_Version* source, char** cursor, char*** fixups,
                                                    wire_Version* second) {
    if (!qx_ModelTypeVersion::_serializeObject(source, cursor, fixups, second)) return false;
    auto* type = dynamic_cast<qx_CharacterModelType*>(getObject());
    if (!type) return false;
    writeVarUint(cursor, uint32_t(type->attachedEffects().size()));
    for (const auto& a : type->attachedEffects()) {
        writeObjectRef(cursor, fixups, a.effect.isDead() ? nullptr : a.effect.get());
        writeVarUint(cursor, uint32_t(a.joint));
    }
    writeObjectRef(cursor, fixups, type->sceneModel());
    return true;
}

// ---- construction

qx_CharacterModelType::qx_CharacterModelType(const char* name, wire_Object* owner, bool makeVersion)
    : qx_ModelType(name, owner, false) {
    if (ModelScene* s = scene()) sceneModel_ = u_WeakPtr<wire_Object>(s->sceneModel());
    if (!makeVersion || !isBound()) return;
    constructObject();
    setDescribedDefaults();
    constructReceivedVersion(this, new qx_CharacterModelTypeVersion(this));
}

qx_CharacterModelType::qx_CharacterModelType(const char** cursor, const char* end, bool fromSave, bool makeVersion)
    : qx_CharacterModelType(cursor, end, fromSave, makeVersion, kFieldsOnly) {
    finishFromStream(cursor, end, fromSave, makeVersion, streamRead_);
}

qx_CharacterModelType::qx_CharacterModelType(const char** cursor, const char* end, bool fromSave, bool makeVersion,
                                             StreamPart)
    : qx_ModelType(cursor, end, fromSave, makeVersion, kFieldsOnly) {
    if (streamRead_) streamRead_ = fromSave ? readSavedFields(cursor, end) : readAttached(cursor, end);
}

void qx_CharacterModelType::finishFromStream(const char** cursor, const char* end, bool fromSave, bool makeVersion,
                                             bool read) {
    if (!makeVersion || !isBound()) return;
    if (!read) {
        constructReceivedVersion(this, nullptr);
    } else if (fromSave) {
        constructSavedVersion(this, new qx_CharacterModelTypeVersion(this, cursor, end));
    } else {
        constructObject();
        constructReceivedVersion(this, new qx_CharacterModelTypeVersion(this, 0.0f, cursor, end));
    }
}

bool qx_CharacterModelType::readAttached(const char** cursor, const char* end) {
    uint32_t count = 0;
    if (!readVarUint(cursor, end, count)) return false;
    // Each entry takes at least five bytes.
    if (count > uint32_t(end - *cursor) / 5) return false;
    attached_.clear();
    for (uint32_t i = 0; i < count; ++i) {
        wire_Object* effect = nullptr;
        uint32_t joint = 0;
        if (!readObjectRef(cursor, end, effect) || !readVarUint(cursor, end, joint) || joint > INT32_MAX) return false;
        attached_.push_back({u_WeakPtr<wire_Object>(effect), int32_t(joint)});
    }
    wire_Object* model = nullptr;
    if (!readObjectRef(cursor, end, model)) return false;
    sceneModel_ = u_WeakPtr<wire_Object>(model);
    return true;
}

bool qx_CharacterModelType::readSavedFields(const char** cursor, const char* end) {
    if (!readAttached(cursor, end) || !readVarintString(cursor, end, expireExplosion) ||
        !readFloat(cursor, end, hitPoints) || !readFloat(cursor, end, explosionDelay))
        return false;
    uint32_t count = 0;
    if (!readVarUint(cursor, end, count) || count > uint32_t(end - *cursor) / 5) return false;
    damageEffects_.clear();
    for (uint32_t i = 0; i < count; ++i) {
        int32_t mask = 0;
        wire_Object* effect = nullptr;
        if (!readSignedVarint32(cursor, end, mask) || !readObjectRef(cursor, end, effect)) return false;
        damageEffects_.push_back({uint32_t(mask), u_WeakPtr<wire_Object>(effect)});
    }
    if (!readVarUint(cursor, end, count) || count > uint32_t(end - *cursor) / 5) return false;
    adjustments_.clear();
    for (uint32_t i = 0; i < count; ++i) {
        int32_t mask = 0;
        float factor = 0;
        if (!readSignedVarint32(cursor, end, mask) || !readFloat(cursor, end, factor)) return false;
        adjustments_.push_back({uint32_t(mask), factor});
    }
    return readFloat(cursor, end, defaultDamageAdjust);
}

int qx_CharacterModelType::getTypeId() { return kClassCharacterModelType; }

wire_Version* qx_CharacterModelType::cloneMainVersion() { return qx_ModelType::cloneMainVersion(); }

void qx_CharacterModelType::constructObject() {
    defaultDamageAdjust = 1.0f;
    explosionDelay = 0.1f;
    qx_ModelType::constructObject();
}

qx_Model* qx_CharacterModelType::sceneModel() {
    if (sceneModel_ && sceneModel_.isDead()) sceneModel_.reset();
    return dynamic_cast<qx_Model*>(sceneModel_.get());
}

ModelScene* qx_CharacterModelType::descriptionScene() {
    if (ModelScene* own = scene()) return own;
    qx_Model* model = sceneModel();
    auto* type = model ? dynamic_cast<qx_ModelType*>(model->type()) : nullptr;
    return type ? type->scene() : nullptr;
}

// ---- life

void qx_CharacterModelType::destroy() {
    if (!isBound() || wire_Object_isDestroyed_const(object())) return;
    if (isClientGame()) meshList().push_back(filename());
    sceneModel_.reset();
    attached_.clear();
    damageEffects_.clear();
    qx_ModelType::destroy();
}

// A saved record's references may name the type itself: weak references
// held until the destructor (a type the file holds as destroyed is not
// destroyed again) would keep its memory for good.
void qx_CharacterModelType::finalize() {
    sceneModel_.reset();
    attached_.clear();
    damageEffects_.clear();
    qx_ModelType::finalize();
}

bool qx_CharacterModelType::postLoad(wire_SavedGame* loader, int phase) {
    const bool ok = qx_ModelType::postLoad(loader, phase);
    if (ok && phase == 1) preloadMesh();
    return ok;
}

void qx_CharacterModelType::createdFrom(wire_Observer* observer) {
    qx_ModelType::createdFrom(observer);
    if (scene()) preloadMesh();
}

void qx_CharacterModelType::load() {
    qx_ModelType::load();
    preloadMesh();
}

void qx_CharacterModelType::preloadMesh() {
    if (isServerGame() || meshLoaded_) return;
    meshLoaded_ = Engine_LoadMesh(Engine_GetEngine(), filename().c_str());
    loadLights(filename().c_str());
    if (qx_Game* game = qx_Game::getGame()) game->keepAlive();
}

void qx_CharacterModelType::unloadCharacterMeshes() {
    for (const std::string& name : meshList()) Engine_UnloadMesh(Engine_GetEngine(), name.c_str());
    meshList().clear();
}

const std::vector<std::string>& qx_CharacterModelType::loadedMeshes() { return meshList(); }

// ---- saved record

int qx_CharacterModelType::_saveFixupCount() {
    return qx_ModelType::_saveFixupCount() + int(attached_.size()) + 1 + int(damageEffects_.size());
}

int qx_CharacterModelType::_saveSerializeLength() {
    int n = qx_ModelType::_saveSerializeLength() + varUintSize(uint32_t(attached_.size()));
    for (const auto& a : attached_) n += kObjectRefBytes + varUintSize(uint32_t(a.joint));
    n += kObjectRefBytes + varintStringSize(expireExplosion) + 8;
    n += varUintSize(uint32_t(damageEffects_.size()));
    for (const auto& d : damageEffects_) n += signedVarint32Size(int32_t(d.mask)) + kObjectRefBytes;
    n += varUintSize(uint32_t(adjustments_.size()));
    for (const auto& a : adjustments_) n += signedVarint32Size(int32_t(a.mask)) + 4;
    return n + 4;
}

bool qx_CharacterModelType::_saveSerialize(char** cursor, char*** fixups) {
    if (!qx_ModelType::_saveSerialize(cursor, fixups)) return false;
    writeVarUint(cursor, uint32_t(attached_.size()));
    for (const auto& a : attached_) {
        writeObjectRef(cursor, fixups, a.effect.isDead() ? nullptr : a.effect.get());
        writeVarUint(cursor, uint32_t(a.joint));
    }
    writeObjectRef(cursor, fixups, sceneModel());
    writeVarintString(cursor, expireExplosion);
    writeFloat(cursor, hitPoints);
    writeFloat(cursor, explosionDelay);
    writeVarUint(cursor, uint32_t(damageEffects_.size()));
    for (const auto& d : damageEffects_) {
        writeSignedVarint32(cursor, int32_t(d.mask));
        writeObjectRef(cursor, fixups, d.effect.isDead() ? nullptr : d.effect.get());
    }
    writeVarUint(cursor, uint32_t(adjustments_.size()));
    for (const auto& a : adjustments_) {
        writeSignedVarint32(cursor, int32_t(a.mask));
        writeFloat(cursor, a.factor);
    }
    writeFloat(cursor, defaultDamageAdjust);
    return true;
}

void qx_CharacterModelType::relinkFromSave(const char** cursor, const char* end) {
    if (readSaved(cursor, end)) readSavedFields(cursor, end);
}

// ---- description

void qx_CharacterModelType::setProperty(const char* name, const v_GODValue* value, int32_t kind) {
    if (!name || !value) return qx_ModelType::setProperty(name, value, kind);
    auto is = [&](const char* key) { return textcase::compare(name, key) == 0; };
    const bool text = kind == kGodString && value->text, number = kind == kGodNumber;
    bool known = true;
    if (is("add_damage_effect")) {
        if (text) addDamageEffect(value->text);
    } else if (is("expire_explosion")) {
        if (text) expireExplosion = value->text;
    } else if (is("hit_points")) {
        if (number) hitPoints = value->number;
    } else if (is("default_damage_adj")) {
        if (number) defaultDamageAdjust = value->number;
    } else if (is("add_damage_type_adj")) {
        if (text) addDamageTypeAdjust(value->text);
    } else if (is("explosion_delay")) {
        if (number) explosionDelay = value->number;
    } else {
        known = false;
    }
    if (!known) return qx_ModelType::setProperty(name, value, kind);
    if (qx_Game* game = qx_Game::getGame()) game->digestProperty(name, value, kind);
}

void qx_CharacterModelType::addDamageEffect(const char* value) {
    Tokeniser parts{RefString(value), RefString(",")};
    if (parts.count() < 2) return;
    ModelScene* s = descriptionScene();
    if (!s) return;
    wire_Object* effect = s->findEffectType(parts.getToken(1).c_str());
    if (!effect) return;
    damageEffects_.push_back({s->damageTypeMask(parts.getToken(0).c_str()), u_WeakPtr<wire_Object>(effect)});
}

void qx_CharacterModelType::addDamageTypeAdjust(const char* value) {
    Tokeniser parts{RefString(value), RefString(",")};
    if (parts.count() < 2) {
        slog("Insufficient params for add_damage_type_adj");
        return;
    }
    // The damage-type names can only be resolved through the type's own
    // scene; without one the value is left out.
    ModelScene* s = scene();
    if (!s) return;
    adjustments_.push_back({s->damageTypeMask(parts.getToken(0).c_str()), float(std::atof(parts.getToken(1).c_str()))});
}

void qx_CharacterModelType::addAttachedEffect(const std::string& value) {
    if (value.empty()) return;
    Tokeniser parts{RefString(value.c_str()), RefString(",")};
    if (parts.count() < 1) return;
    ModelScene* s = descriptionScene();
    if (!s) return;
    wire_Object* effect = s->findEffectType(parts.getToken(0).c_str());
    if (!effect) return;
    const int32_t joint = findJointId(parts.count() > 1 ? parts.getToken(1).c_str() : "Root");
    if (joint >= 0) attached_.push_back({u_WeakPtr<wire_Object>(effect), joint});
}

void qx_CharacterModelType::end() {
    qx_ModelType::end();
    if (isFolderLoading()) return;
    preloadMesh();
    std::vector<std::string> pending;
    pending.swap(effectList());
    for (const std::string& value : pending) addAttachedEffect(value);
}

bool qx_CharacterModelType::copyFrom(qx_ModelType* source) {
    auto* from = dynamic_cast<qx_CharacterModelType*>(source);
    if (!from) return false;
    qx_ModelType::copyFrom(source);
    expireExplosion = from->expireExplosion;
    hitPoints = from->hitPoints;
    adjustments_ = from->adjustments_;
    defaultDamageAdjust = from->defaultDamageAdjust;
    damageEffects_ = from->damageEffects_;
    explosionDelay = from->explosionDelay;
    return true;
}

// ---- models and meshes

u_RefPtr<qx_Model> qx_CharacterModelType::allocateModel(const TransformRecord* at) {
    return holdNew(new qx_CharacterModel(this, at, true));
}

void* qx_CharacterModelType::createMesh(const char* materialMap) {
    if (isServerGame()) return nullptr;
    const char* map = materialMap ? materialMap : (record().matMap.empty() ? nullptr : record().matMap.c_str());
    void* mesh = Engine().NewMeshInstance(filename().c_str(), movementClass(), map);
    if (!mesh) return nullptr;
    v_Mesh_setLightingLevel(mesh, lightingLevel());
    v_Mesh_enable(mesh, 2, castsShadows());
    if (const float* own = v_Mesh_getViewBounds(mesh)) {
        // min x, y, z, max x, y, z; the box is max x, min x, max y, ...
        float bounds[6];
        const int32_t* box = record().box;
        for (int axis = 0; axis < 3; ++axis) {
            bounds[axis] = std::min(own[axis], float(box[2 * axis + 1]));
            bounds[axis + 3] = std::max(own[axis + 3], float(box[2 * axis]));
        }
        v_Mesh_setViewBounds(mesh, bounds);
    }
    return mesh;
}

void qx_CharacterModelType::releaseMesh(void* mesh) {
    if (mesh) Engine().DeleteMeshInstance(static_cast<MeshInstanceRef*>(mesh));
}

wire_Object* qx_CharacterModelType::getDamageEffect(uint32_t mask) {
    for (const DamageEffect& d : damageEffects_)
        if (d.mask & mask) return d.effect.isDead() ? nullptr : d.effect.get();
    return nullptr;
}

float qx_CharacterModelType::getDamageAdjust(uint32_t mask) const {
    for (const DamageAdjustment& a : adjustments_)
        if (a.mask & mask) return a.factor;
    return defaultDamageAdjust;
}

wire_Object* createCharacterModelTypeObject(const char** cursor, const char* end, bool fromSave) {
    return createFromStream<qx_CharacterModelType>(cursor, end, fromSave);
}
