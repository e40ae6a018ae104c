#include "tvx/effects/model_effect.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "tvx/effects/effect_bytes.h"
#include "tvx/effects/model_in_view.h"
#include "tvx/effects/save_chunks.h"
#include "tvx/framework/api_clock.h"
#include "tvx/framework/framework_classes.h"
#include "tvx/framework/object_factory.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/wire_bytes.h"
#include "tvx/models/character_model_type.h"
#include "tvx/models/effect_track_controller.h"
#include "tvx/models/model.h"
#include "tvx/models/model_version.h"
#include "tvx/models/track_controller.h"
#include "tvx/scene/level_scene.h"
#include "vorn2/geometry.h"
#include "vorn2/wire_object.h"
#include "vorn2/wire_world.h"

using namespace effectbytes;

namespace {

qx_Game* game() { return qx_Game::getGame(); }
bool isClientGame() { return game() && game()->isClient(); }
bool isServerGame() { return game() && game()->isServer(); }

bool isKey(const char* name, const char* key) { return std::strcmp(name, key) == 0; }

// A new object of this machine only, handed to the effect's world.
void keepLocal(wire_Object* object, wire_World* world) {
    wire_Object_setNonSynchronized(object->object());
    if (world) world->giveObject(u_RefPtr<wire_Object>(object));
}

constexpr int kPointBytes = 16;

// An unsigned varint a byte at a time; stops at the end of the data with
// what it has. False when not one byte could be read.
bool readLooseVarUint(SaveChunkReader& in, std::uint64_t& value) {
    value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        std::uint8_t byte = 0;
        if (!in.read(&byte, 1)) return shift > 0;
        value |= std::uint64_t(byte & 0x7F) << shift;
        if (!(byte & 0x80)) return true;
    }
    return true;
}

}  // namespace

// ---- the type

qx_ModelEffectType::qx_ModelEffectType(NoVersion, const char* name, wire_Object* scene, qx_EffectType* templateType)
    : qx_EffectType(NoVersion{}, name, scene, templateType) {}

qx_ModelEffectType::qx_ModelEffectType(NoVersion, const char** cursor, const char* end, bool fromSave)
    : qx_EffectType(NoVersion{}, cursor, end, fromSave) {}

qx_ModelEffectType::qx_ModelEffectType(const char* name, wire_Object* scene, qx_EffectType* templateType,
                                       bool makeVersion)
    : qx_ModelEffectType(NoVersion{}, name, scene, templateType) {
    finishConstruction(makeVersion);
}

qx_ModelEffectType::qx_ModelEffectType(const char** cursor, const char* end, bool fromSave, bool makeVersion)
    : qx_ModelEffectType(NoVersion{}, cursor, end, fromSave) {
    finishStreamConstruction(cursor, end, fromSave, makeVersion);
}

qx_ModelEffectType::~qx_ModelEffectType() = default;

int qx_ModelEffectType::getTypeId() { return kClassModelEffectType; }

void qx_ModelEffectType::destroy() {
    if (destroying() || !isBound() || wire_Object_isDestroyed_const(object())) return;
    modelType_.reset();
    qx_EffectType::destroy();
}

void qx_ModelEffectType::resolveReferences() {
    qx_EffectType::resolveReferences();
    resolveModelType();
}

qx_CharacterModelType* qx_ModelEffectType::resolveModelType() {
    if (modelType_ && !modelType_.isDead()) return modelType_.get();
    modelType_.reset();
    if (modelTypeName_.empty() || lookupFailed_) return nullptr;
    auto* level = dynamic_cast<qx_Scene*>(scene());
    u_RefPtr<qx_ModelType> found = level ? level->getModelType(modelTypeName_.c_str(), true) : u_RefPtr<qx_ModelType>();
    if (auto* character = dynamic_cast<qx_CharacterModelType*>(found.get())) {
        modelType_ = u_WeakPtr<qx_CharacterModelType>(character);
        return character;
    }
    std::fprintf(stderr, "Could not find model type %s for effect %s\n", modelTypeName_.c_str(), name().c_str());
    lookupFailed_ = true;
    return nullptr;
}

qx_Effect* qx_ModelEffectType::newEffect(const JointPose& transform, qx_Model* parent, std::int32_t joint) {
    return new qx_ModelEffect(this, transform, parent, joint, true);
}

void qx_ModelEffectType::setProperty(const char* name, const v_GODValue* value, std::int32_t kind) {
    if (!name || !value) {
        qx_EffectType::setProperty(name, value, kind);
        return;
    }
    const bool number = kind == kGodNumber;
    const bool text = kind == kGodString && value->text;
    if (isKey(name, "model")) {
        if (text && modelTypeName_ != value->text) {
            modelTypeName_ = value->text;
            modelType_.reset();
            lookupFailed_ = false;
        }
    } else if (isKey(name, "animation")) {
        if (text) animation_ = value->text;
    } else if (isKey(name, "fade_out")) {
        fade_ = parseFadeOut(value, kind, fade_);
    } else if (isKey(name, "flicker_time")) {
        if (number) flickerTime_ = secondsToMilliseconds(value->number, name);
    } else if (isKey(name, "cull_hidden_time")) {
        if (number) cullHiddenTime_ = secondsToMilliseconds(value->number, name);
    } else if (isKey(name, "start_hidden")) {
        if (number) setFlags(value->number != 0 ? flags() | kStartHidden : flags() & ~std::uint32_t(kStartHidden));
    } else if (isKey(name, "orient_to_camera")) {
        if (number)
            setFlags(value->number != 0 ? flags() | kOrientToCamera : flags() & ~std::uint32_t(kOrientToCamera));
    } else {
        qx_EffectType::setProperty(name, value, kind);
        return;
    }
    digest(name, value, kind);
}

// ---- creation data and saved record

int qx_ModelEffectType::kindFieldsLength() {
    return signedVarint32Size(std::int8_t(fade_)) + signedVarint32Size(flickerTime_) +
           signedVarint32Size(cullHiddenTime_) + varintStringSize(animation_) + kObjectRefBytes;
}

int qx_ModelEffectType::kindFieldsFixups() { return 1; }

void qx_ModelEffectType::writeKindFields(char** cursor, char*** fixups) {
    writeSignedVarint32(cursor, std::int8_t(fade_));
    writeSignedVarint32(cursor, flickerTime_);
    writeSignedVarint32(cursor, cullHiddenTime_);
    writeVarintString(cursor, animation_);
    writeObjectRef(cursor, fixups, modelType_.isDead() ? nullptr : modelType_.get());
}

bool qx_ModelEffectType::readKindFields(const char** cursor, const char* end) {
    std::int32_t fade = 0;
    wire_Object* type = nullptr;
    if (!readSignedVarint32(cursor, end, fade) || !readSignedVarint32(cursor, end, flickerTime_) ||
        !readSignedVarint32(cursor, end, cullHiddenTime_) || !readVarintString(cursor, end, animation_) ||
        !readObjectRef(cursor, end, type))
        return false;
    fade_ = std::uint8_t(std::int8_t(fade));
    modelType_ = u_WeakPtr<qx_CharacterModelType>(dynamic_cast<qx_CharacterModelType*>(type));
    return true;
}

wire_Object* createModelEffectTypeObject(const char** cursor, const char* end, bool fromSave) {
    return createFromStream<qx_ModelEffectType>(cursor, end, fromSave);
}

// ---- the effect

qx_ModelEffect::qx_ModelEffect(NoVersion, qx_ModelEffectType* type, const JointPose& frame, qx_Model* parent,
                               std::int32_t joint)
    : qx_Effect(NoVersion{}, type, frame, parent, joint) {}

qx_ModelEffect::qx_ModelEffect(NoVersion, const char** cursor, const char* end, bool fromSave)
    : qx_Effect(NoVersion{}, cursor, end, fromSave) {}

qx_ModelEffect::qx_ModelEffect(qx_ModelEffectType* type, const JointPose& frame, qx_Model* parent, std::int32_t joint,
                               bool makeVersion)
    : qx_ModelEffect(NoVersion{}, type, frame, parent, joint) {
    finishConstruction(makeVersion);
    resetBlink();
}

qx_ModelEffect::qx_ModelEffect(const char** cursor, const char* end, bool fromSave, bool makeVersion)
    : qx_ModelEffect(NoVersion{}, cursor, end, fromSave) {
    finishStreamConstruction(cursor, end, fromSave, makeVersion);
    if (!fromSave) resetBlink();
}

qx_ModelEffect::~qx_ModelEffect() = default;

int qx_ModelEffect::getTypeId() { return kClassModelEffect; }

void qx_ModelEffect::resetBlink() {
    flickerTimer_ = kNotBlinking;
    qx_EffectType* t = type();
    hidden_ = t && t->hasFlag(qx_EffectType::kStartHidden);
}

qx_ModelEffectType* qx_ModelEffect::modelEffectType() { return dynamic_cast<qx_ModelEffectType*>(type()); }

qx_Model* qx_ModelEffect::model() {
    if (model_ && model_.isDead()) model_.reset();
    return model_.get();
}

void* qx_ModelEffect::modelMesh() {
    qx_Model* m = model();
    return m ? m->mesh() : nullptr;
}

bool qx_ModelEffect::isDestroyed() { return !isBound() || wire_Object_isDestroyed_const(object()); }

void qx_ModelEffect::applyHidden(qx_Model* m) {
    qx_ModelVersion* main = m->state();
    if (!main) return;
    if (((main->state & qx_ModelVersion::kHidden) != 0) != hidden_) main->setHidden(hidden_);
}

bool qx_ModelEffect::start() {
    if (!qx_Effect::start()) return false;
    if (!isClientGame()) return false;
    qx_ModelEffectType* t = modelEffectType();
    qx_CharacterModelType* modelType = t ? t->resolveModelType() : nullptr;
    auto* level = t ? dynamic_cast<qx_Scene*>(t->scene()) : nullptr;
    if (!modelType || !level) return true;
    u_RefPtr<qx_Model> made = level->newModelAt(modelType, frame());
    if (!made) return true;
    qx_Model* m = made.get();
    model_ = u_WeakPtr<qx_Model>(m);
    std::uint32_t track = (modelType->flags() & ModelTypeRecord::kTrackMask) >> ModelTypeRecord::kTrackShift;
    if (t->flickerTime() != qx_ModelEffectType::kNoFlicker) {
        flickerTimer_ = float(t->flickerTime() * 0.001);
        applyHidden(m);
        // The blinking decides the visibility, not the parent's.
        track &= ~std::uint32_t(kTrackHidden);
    }
    wire_World* world = getWorld();
    if (qx_Model* p = parent()) {
        auto follow = u_RefPtr<qx_TrackController>::adopt(
            new qx_TrackController(m, "", p, "", nullptr, nullptr, track, true));
        keepLocal(follow.get(), world);
        m->addController(follow.get());
    }
    trackController_ = u_RefPtr<qx_EffectTrackController>::adopt(new qx_EffectTrackController(m, this, true));
    keepLocal(trackController_.get(), world);
    m->addController(trackController_.get());
    if (qx_ModelVersion* main = m->state()) main->state &= std::uint8_t(~qx_ModelVersion::kMoving);
    if (!t->animation().empty()) m->playAnimation(t->animation().c_str(), 1.0f);
    wire_Object_setNonSynchronized(m->object());
    if (qx_ModelVersion* main = m->state()) main->resetMotion();
    if (void* mesh = m->mesh(); mesh && t->fadeFunction() != kFadeNone) {
        v_Mesh_setLightingLevel(mesh, 4);
        v_Mesh_setAmbientLightLevel(mesh, 1.0f, 1.0f, 1.0f, 1.0f);
    }
    return true;
}

void qx_ModelEffect::ageTo(const u_Time& time) {
    const double dt = double(u_Time_diff(time, lastTime())) * gameClock().secondsPerTick;
    const bool agedBefore = hasAged();
    qx_Effect::ageTo(time);
    if (isServerGame() || (dt <= 0 && agedBefore)) return;
    qx_ModelEffectType* t = modelEffectType();
    if (!t || !model_ || isDead() || isDestroyed()) return;
    qx_Model* m = model();
    if (!m) return;
    const double lifeSpan = t->lifeSpan() * 0.001;
    const double elapsed = lifeSpan - remainingLife();

    if (flickerTimer_ != kNotBlinking) {
        flickerTimer_ = float(flickerTimer_ - dt);
        if (flickerTimer_ <= 0) {
            if (hidden_) randomizeOrientation();
            hidden_ = !hidden_;
            applyHidden(m);
            flickerTimer_ = float(t->flickerTime() * 0.001);
        }
    }

    if (void* mesh = m->mesh(); mesh && t->fadeFunction() != kFadeNone)
        v_Mesh_setAmbientLightLevel(mesh, 1.0f, 1.0f, 1.0f, fadeLevel(t->fadeFunction(), elapsed, lifeSpan));

    if (t->cullHiddenTime() != 0 && double(t->cullHiddenTime()) < elapsed * 1000.0 && !isModelInView()) destroy();
}

bool qx_ModelEffect::isModelInView() { return isModelInCameraView(model()); }

void qx_ModelEffect::destroy() {
    if (isDestroyed()) return;
    if (qx_Model* m = model()) m->destroy();
    model_.reset();
    if (u_RefPtr<qx_EffectTrackController> c = std::move(trackController_)) c->destroy();
    qx_Effect::destroy();
}

bool qx_ModelEffect::postLoad(wire_SavedGame* loader, int phase) {
    if (!qx_Effect::postLoad(loader, phase)) return false;
    if (phase != 1) return true;
    qx_ModelEffectType* t = modelEffectType();
    if (void* mesh = modelMesh(); mesh && t && t->fadeFunction() != kFadeNone) {
        v_Mesh_setLightingLevel(mesh, 4);
        v_Mesh_setAmbientLightLevel(mesh, 1.0f, 1.0f, 1.0f, 1.0f);
    }
    return true;
}

// ---- saved record

int qx_ModelEffect::_saveFixupCount() { return qx_Effect::_saveFixupCount() + kSavedFixups; }
int qx_ModelEffect::_saveSerializeLength() { return qx_Effect::_saveSerializeLength() + kSavedBytes; }

bool qx_ModelEffect::_saveSerialize(char** cursor, char*** fixups) {
    if (!qx_Effect::_saveSerialize(cursor, fixups)) return false;
    writeObjectRef(cursor, fixups, model());
    putF32(cursor, flickerTimer_);
    putU8(cursor, hidden_ ? 1 : 0);
    writeObjectRef(cursor, fixups, trackController_.get());
    return true;
}

bool qx_ModelEffect::readSave(const char** cursor, const char* end) {
    if (!qx_Effect::readSave(cursor, end)) return false;
    wire_Object* m = nullptr;
    wire_Object* c = nullptr;
    std::uint8_t hidden = 0;
    if (!readObjectRef(cursor, end, m) || !getF32(cursor, end, flickerTimer_) || !getU8(cursor, end, hidden) ||
        !readObjectRef(cursor, end, c))
        return false;
    model_ = u_WeakPtr<qx_Model>(dynamic_cast<qx_Model*>(m));
    hidden_ = hidden != 0;
    trackController_ = u_RefPtr<qx_EffectTrackController>(dynamic_cast<qx_EffectTrackController*>(c));
    return true;
}

// ---- the mesh's point list

void qx_ModelEffect::savePointList(SaveChunkWriter& out) {
    void* mesh = modelMesh();
    std::int32_t count = 0;
    float* points = nullptr;
    // Without points the count is still written, as 0: the load always
    // reads one, so what follows stays in its place.
    if (!mesh || !v_Mesh_getPointList(mesh, &count, &points) || !points || count < 0) count = 0;
    std::uint32_t n = std::uint32_t(count);
    do {
        const std::uint8_t byte = std::uint8_t((n & 0x7F) | (n > 0x7F ? 0x80 : 0));
        out.write(&byte, 1);
        n >>= 7;
    } while (n);
    writeChunkFloats(out, points, size_t(count) * 4);
}

bool qx_ModelEffect::readPointList(SaveChunkReader& in, std::vector<float>& points) {
    points.clear();
    std::uint64_t count = 0;
    if (!readLooseVarUint(in, count) || count == 0) return true;
    // Points the rest of the data cannot hold are not there to read.
    if (count > std::uint64_t(std::max<std::int64_t>(0, in.remaining())) / kPointBytes) return false;
    points.resize(size_t(count) * 4);
    return readChunkFloats(in, points.data(), points.size());
}

void qx_ModelEffect::applyPointList(const std::vector<float>& stored) {
    void* mesh = modelMesh();
    std::int32_t count = 0;
    float* points = nullptr;
    if (stored.empty() || !mesh || !v_Mesh_getPointList(mesh, &count, &points) || !points) return;
    // Points of another mesh have nowhere to go.
    if (std::uint64_t(count) * 4 == stored.size()) std::copy(stored.begin(), stored.end(), points);
}

bool qx_ModelEffect::loadPointList(SaveChunkReader& in) {
    std::vector<float> points;
    if (!readPointList(in, points)) return false;
    applyPointList(points);
    return true;
}

void qx_ModelEffect::clearPointList() {
    void* mesh = modelMesh();
    if (!mesh || !v_Mesh_isolatePointList(mesh)) return;
    v_Mesh_enable(mesh, 1, false);
    std::int32_t count = 0;
    float* points = nullptr;
    if (!v_Mesh_getPointList(mesh, &count, &points) || !points) return;
    std::fill(points, points + 4 * std::max(0, count), 0.0f);
}

wire_Object* createModelEffectObject(const char** cursor, const char* end, bool fromSave) {
    return createFromStream<qx_ModelEffect>(cursor, end, fromSave);
}
