#include "tvx/effects/model_particle_effect.h"

#include <cstring>

#include "tvx/effects/effect_bytes.h"
#include "tvx/effects/effect_scene.h"
#include "tvx/effects/particle_system_type.h"
#include "tvx/effects/save_chunks.h"
#include "tvx/framework/wire_bytes.h"
#include "vorn2/runtime.h"
#include "vorn2/wire_object.h"

using namespace effectbytes;

// ---- the type

qx_ModelParticleEffectType::qx_ModelParticleEffectType(NoVersion, const char* name, wire_Object* scene,
                                                       qx_EffectType* templateType)
    : qx_ModelEffectType(NoVersion{}, name, scene, templateType) {}

qx_ModelParticleEffectType::qx_ModelParticleEffectType(NoVersion, const char** cursor, const char* end, bool fromSave)
    : qx_ModelEffectType(NoVersion{}, cursor, end, fromSave) {}

void qx_ModelParticleEffectType::destroy() {
    if (!isBound() || wire_Object_isDestroyed_const(object())) return;
    particleType_.reset();
    qx_ModelEffectType::destroy();
}

void qx_ModelParticleEffectType::setProperty(const char* name, const v_GODValue* value, std::int32_t kind) {
    if (name && std::strcmp(name, "particle_system") == 0) {
        if (kind == kGodString && value && value->text)
            // A dead scene is let go of by scene() itself.
            if (qx_EffectScene* s = effectSceneOf(scene()))
                particleType_ = u_RefPtr<qx_ParticleSystemType>(
                    dynamic_cast<qx_ParticleSystemType*>(s->getParticleSystemType(value->text)));
    } else if (name && std::strcmp(name, "start_model_pos") == 0) {
        if (kind == kGodNumber && value)
            setFlags(value->number != 0 ? flags() | kStartModelPos : flags() & ~std::uint32_t(kStartModelPos));
    } else {
        qx_ModelEffectType::setProperty(name, value, kind);
        return;
    }
    digest(name, value, kind);
}

int qx_ModelParticleEffectType::kindFieldsLength() { return qx_ModelEffectType::kindFieldsLength() + kObjectRefBytes; }
int qx_ModelParticleEffectType::kindFieldsFixups() { return qx_ModelEffectType::kindFieldsFixups() + 1; }

void qx_ModelParticleEffectType::writeKindFields(char** cursor, char*** fixups) {
    qx_ModelEffectType::writeKindFields(cursor, fixups);
    writeObjectRef(cursor, fixups, particleType_.get());
}

bool qx_ModelParticleEffectType::readKindFields(const char** cursor, const char* end) {
    wire_Object* rules = nullptr;
    if (!qx_ModelEffectType::readKindFields(cursor, end) || !readObjectRef(cursor, end, rules)) return false;
    particleType_ = u_RefPtr<qx_ParticleSystemType>(dynamic_cast<qx_ParticleSystemType*>(rules));
    return true;
}

// ---- the effect

qx_ModelParticleEffect::qx_ModelParticleEffect(NoVersion, qx_ModelParticleEffectType* type, const JointPose& frame,
                                               qx_Model* parent, std::int32_t joint)
    : qx_ModelEffect(NoVersion{}, type, frame, parent, joint) {}

qx_ModelParticleEffect::qx_ModelParticleEffect(NoVersion, const char** cursor, const char* end, bool fromSave)
    : qx_ModelEffect(NoVersion{}, cursor, end, fromSave) {}

qx_ModelParticleEffectType* qx_ModelParticleEffect::particleType() {
    return dynamic_cast<qx_ModelParticleEffectType*>(type());
}

void qx_ModelParticleEffect::stop() {
    setStopping();
    if (system_) system_->restart = false;
}

void qx_ModelParticleEffect::destroy() {
    if (isDestroyed()) return;
    system_.reset();
    qx_ModelEffect::destroy();
}

int qx_ModelParticleEffect::_saveSerializeLength() { return qx_ModelEffect::_saveSerializeLength() + 4; }

bool qx_ModelParticleEffect::_saveSerialize(char** cursor, char*** fixups) {
    if (!qx_ModelEffect::_saveSerialize(cursor, fixups)) return false;
    putF32(cursor, reach_);
    return true;
}

bool qx_ModelParticleEffect::readSave(const char** cursor, const char* end) {
    return qx_ModelEffect::readSave(cursor, end) && getF32(cursor, end, reach_);
}

void qx_ModelParticleEffect::saveSystem(SaveChunkWriter& out) {
    writeChunkVarInt(out, system_ ? system_->serial() : -1);
}

void qx_ModelParticleEffect::restoreSystem(SaveChunkReader& in) {
    const std::int32_t serial = readChunkVarInt(in);
    qx_ModelParticleEffectType* t = particleType();
    if (serial != -1 && t && t->particleSystemType()) t->particleSystemType()->claimSystem(serial, system_);
}

bool qx_ModelParticleEffect::restoreState(SaveChunkReader& in) {
    restoreSystem(in);
    return true;
}

void qx_ModelParticleEffect::postSave(wire_SavedGame* saver) {
    qx_ModelEffect::postSave(saver);
    if (!saver) return;
    SavedGameChunks out(saver);
    saveState(out);
}

bool qx_ModelParticleEffect::postLoad(wire_SavedGame* loader, int phase) {
    if (!qx_ModelEffect::postLoad(loader, phase)) return false;
    if (phase != 1 || !loader) return true;
    SavedGameChunks in(loader);
    return restoreState(in);
}

std::int32_t boundedModelParticles(std::int32_t count, const qx_EffectType& type, const char* what) {
    if (count <= kMaxModelParticles) return count;
    slog("^1Effect %s: %d %s, particles for the first %d", type.name().c_str(), count, what, kMaxModelParticles);
    return kMaxModelParticles;
}
