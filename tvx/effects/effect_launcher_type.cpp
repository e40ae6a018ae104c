// The launcher's type: its particle-system type, the effects it launches
// and follows with, and its burst, intervals and end time.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "tvx/effects/effect_bytes.h"
#include "tvx/effects/effect_launcher.h"
#include "tvx/effects/effect_scene.h"
#include "tvx/effects/particle_system_type.h"
#include "tvx/framework/framework_classes.h"
#include "tvx/framework/object_factory.h"
#include "tvx/framework/tools.h"
#include "tvx/framework/wire_bytes.h"
#include "vorn2/runtime.h"

using namespace effectbytes;

qx_EffectLauncherType::qx_EffectLauncherType(const char* name, wire_Object* scene, qx_EffectType* templateType,
                                             bool makeVersion)
    : qx_EffectType(NoVersion{}, name, scene, templateType) {
    finishConstruction(makeVersion);
}

qx_EffectLauncherType::qx_EffectLauncherType(const char** cursor, const char* end, bool fromSave, bool makeVersion)
    : qx_EffectType(NoVersion{}, cursor, end, fromSave) {
    finishStreamConstruction(cursor, end, fromSave, makeVersion);
}

int qx_EffectLauncherType::getTypeId() { return kClassEffectLauncherType; }

qx_ParticleSystemType* qx_EffectLauncherType::particleSystemType() {
    if (particleSystemType_ && particleSystemType_->isDead()) particleSystemType_.reset();
    return dynamic_cast<qx_ParticleSystemType*>(particleSystemType_.get());
}

qx_EffectType* qx_EffectLauncherType::launchedEffect() {
    if (launched_ && launched_.isDead()) launched_.reset();
    return launched_.get();
}

qx_EffectType* qx_EffectLauncherType::followEffect() {
    if (follow_ && follow_.isDead()) follow_.reset();
    return follow_.get();
}

void qx_EffectLauncherType::forEachLinkedType(const std::function<void(qx_EffectType*)>& visit) {
    qx_EffectType::forEachLinkedType(visit);
    if (qx_EffectType* t = launchedEffect()) visit(t);
    if (qx_EffectType* t = followEffect()) visit(t);
}

void qx_EffectLauncherType::setProperty(const char* name, const v_GODValue* value, std::int32_t kind) {
    if (!name || !value) return;
    const bool number = kind == kGodNumber, text = kind == kGodString;
    if (text && std::strcmp(name, "effect") == 0) {
        launchedName_ = value->text ? value->text : "";
    } else if (text && std::strcmp(name, "particle_system") == 0) {
        // Looked up as the key is read: a type defined later is not found.
        if (qx_EffectScene* s = effectScene())
            particleSystemType_ = u_RefPtr<wire_Object>(s->getParticleSystemType(value->text));
    } else if (number && std::strcmp(name, "num_particles") == 0) {
        particleCount_ = boundedInteger(value->number, INT32_MIN, kMaxCapacity, "num_particles");
    } else if (number && std::strcmp(name, "new_particle_time") == 0) {
        intervalMin_ = intervalMax_ = secondsToMilliseconds(value->number, "new_particle_time");
    } else if (text && std::strcmp(name, "new_particle_time") == 0) {
        float low = float(intervalMin_ * 0.001), high = float(intervalMax_ * 0.001);
        Tools::parseFloatRange(low, high, value->text);
        intervalMin_ = secondsToMilliseconds(low, "new_particle_time");
        intervalMax_ = secondsToMilliseconds(high, "new_particle_time");
    } else if (number && std::strcmp(name, "end_launch_time") == 0) {
        endTime_ = secondsToMilliseconds(value->number, "end_launch_time");
    } else if (text && std::strcmp(name, "follow_effect") == 0) {
        followName_ = value->text ? value->text : "";
    } else {
        qx_EffectType::setProperty(name, value, kind);
        return;
    }
    digest(name, value, kind);
}

void qx_EffectLauncherType::resolveReferences() {
    qx_EffectType::resolveReferences();
    if (!scene()) return;
    if (!launchedEffect() && !launchedName_.empty())
        launched_ = u_WeakPtr<qx_EffectType>(resolveName(launchedName_, "launched effect"));
    if (!followEffect() && !followName_.empty())
        follow_ = u_WeakPtr<qx_EffectType>(resolveName(followName_, "follow effect"));
}

void qx_EffectLauncherType::leaveOutLinksLeadingBack() {
    qx_EffectType::leaveOutLinksLeadingBack();
    if (leadsBack(launchedEffect(), "launched effect")) launched_.reset();
    if (leadsBack(followEffect(), "follow effect")) follow_.reset();
}

qx_Effect* qx_EffectLauncherType::newEffect(const JointPose& transform, qx_Model* parent, std::int32_t joint) {
    return new qx_EffectLauncher(this, transform, parent, joint, true);
}

void qx_EffectLauncherType::destroy() {
    if (destroying() || !isBound() || wire_Object_isDestroyed_const(object())) return;
    launched_.reset();
    follow_.reset();
    particleSystemType_.reset();
    qx_EffectType::destroy();
}

// ---- creation and save data: after the base's, the three references, then
// the count, the interval bounds and the end time.

int qx_EffectLauncherType::kindFieldsLength() {
    return 3 * kObjectRefBytes + signedVarint32Size(particleCount_) + signedVarint32Size(intervalMin_) +
           signedVarint32Size(intervalMax_) + signedVarint32Size(endTime_);
}

int qx_EffectLauncherType::kindFieldsFixups() { return 3; }

void qx_EffectLauncherType::writeKindFields(char** cursor, char*** fixups) {
    writeObjectRef(cursor, fixups, particleSystemType());
    writeObjectRef(cursor, fixups, launchedEffect());
    writeObjectRef(cursor, fixups, followEffect());
    writeSignedVarint32(cursor, particleCount_);
    writeSignedVarint32(cursor, intervalMin_);
    writeSignedVarint32(cursor, intervalMax_);
    writeSignedVarint32(cursor, endTime_);
}

bool qx_EffectLauncherType::readKindFields(const char** cursor, const char* end) {
    wire_Object *system = nullptr, *launched = nullptr, *follow = nullptr;
    if (!readObjectRef(cursor, end, system) || !readObjectRef(cursor, end, launched) ||
        !readObjectRef(cursor, end, follow) || !readSignedVarint32(cursor, end, particleCount_) ||
        !readSignedVarint32(cursor, end, intervalMin_) || !readSignedVarint32(cursor, end, intervalMax_) ||
        !readSignedVarint32(cursor, end, endTime_))
        return false;
    particleSystemType_ = u_RefPtr<wire_Object>(system);
    launched_ = u_WeakPtr<qx_EffectType>(dynamic_cast<qx_EffectType*>(launched));
    follow_ = u_WeakPtr<qx_EffectType>(dynamic_cast<qx_EffectType*>(follow));
    if (particleCount_ > kMaxCapacity) {
        slog("^1Effect %s: %d particles at start, cut to %d", name().c_str(), particleCount_, kMaxCapacity);
        particleCount_ = kMaxCapacity;
    }
    return true;
}

wire_Object* createEffectLauncherTypeObject(const char** cursor, const char* end, bool fromSave) {
    return createFromStream<qx_EffectLauncherType>(cursor, end, fromSave);
}
