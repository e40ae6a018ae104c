/*
 * Carries dynamic lights on particles, one particle for each light. The type's light descriptors
 * say which lights to make and its particle type says how they move. On a client, start() builds
 * the lights dark, emits a particle for each and switches them on; every later step runs
 * placeLight(), which moves a light to its particle or darkens it when the particle has died. The
 * link between the two is the light's index in lights_, kept in the particle's userValue. The
 * effect owns the Light objects and their places in the scene. A save holds the particle system's
 * serial, not the lights, which a load builds again from the type.
 */
#include "tvx/effects/light_particle_effect.h"

#include <cstring>

#include "engine/scene/shared/light.h"
#include "tvx/effects/effect_scene.h"
#include "tvx/effects/particle_system_type.h"
#include "tvx/effects/save_chunks.h"
#include "tvx/framework/api_clock.h"
#include "tvx/framework/framework_classes.h"
#include "tvx/framework/object_factory.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/saved_game.h"
#include "tvx/framework/wire_bytes.h"
#include "tvx/scene/light_record.h"
#include "vorn2/wire_object.h"

namespace {

bool isClientGame() { return qx_Game::getGame() && qx_Game::getGame()->isClient(); }
bool isServerGame() { return qx_Game::getGame() && qx_Game::getGame()->isServer(); }

// The context of this effect's particle steps.
struct qx_LightParticleSystemEffectParms : qx_PSysFuncParms {
    explicit qx_LightParticleSystemEffectParms(qx_LightParticleSystemEffect* e) : effect(e) {}
    // placeLight() is static and reaches the effect through this pointer, so each advance() that
    // uses it needs a context of this type.
    qx_LightParticleSystemEffect* effect;
};

}  // namespace

// ---- the type

qx_LightParticleSystemEffectType::qx_LightParticleSystemEffectType(const char* name, wire_Object* scene,
                                                                   qx_EffectType* templateType, bool makeVersion)
    : qx_EffectType(NoVersion{}, name, scene, templateType) {
    finishConstruction(makeVersion);
}

qx_LightParticleSystemEffectType::qx_LightParticleSystemEffectType(const char** cursor, const char* end,
                                                                   bool fromSave, bool makeVersion)
    : qx_EffectType(NoVersion{}, cursor, end, fromSave) {
    finishStreamConstruction(cursor, end, fromSave, makeVersion);
}

qx_LightParticleSystemEffectType::~qx_LightParticleSystemEffectType() { particleType_.reset(); }

int qx_LightParticleSystemEffectType::getTypeId() { return kClassLightParticleSystemEffectType; }

void qx_LightParticleSystemEffectType::destroy() {
    // Nothing happens for a type without its object or one already destroyed, so a second call
    // does no harm.
    if (!isBound() || wire_Object_isDestroyed_const(object())) return;
    particleType_.reset();
    qx_EffectType::destroy();
}

qx_Effect* qx_LightParticleSystemEffectType::newEffect(const JointPose& transform, qx_Model* parent,
                                                       std::int32_t joint) {
    return new qx_LightParticleSystemEffect(this, transform, parent, joint, true);
}

void qx_LightParticleSystemEffectType::setProperty(const char* name, const v_GODValue* value, std::int32_t kind) {
    if (!name || std::strcmp(name, "particle_system") != 0) {
        qx_EffectType::setProperty(name, value, kind);
        return;
    }
    // Without a scene the earlier particle type stays, while a name that yields no
    // qx_ParticleSystemType clears it. digest() gets the value in either case.
    if (kind == kGodString && value && value->text) {
        // A dead scene is let go of by scene() itself.
        if (qx_EffectScene* s = effectSceneOf(scene()))
            particleType_ = u_RefPtr<qx_ParticleSystemType>(
                dynamic_cast<qx_ParticleSystemType*>(s->getParticleSystemType(value->text)));
    }
    digest(name, value, kind);
}

int qx_LightParticleSystemEffectType::kindFieldsLength() { return kObjectRefBytes; }
int qx_LightParticleSystemEffectType::kindFieldsFixups() { return 1; }

void qx_LightParticleSystemEffectType::writeKindFields(char** cursor, char*** fixups) {
    writeObjectRef(cursor, fixups, particleType_.get());
}

bool qx_LightParticleSystemEffectType::readKindFields(const char** cursor, const char* end) {
    wire_Object* type = nullptr;
    if (!readObjectRef(cursor, end, type)) return false;
    // A reference to an object of another class leaves the type empty but does not fail the read;
    // an effect of such a type then gets no particle system and its start() returns false.
    particleType_ = u_RefPtr<qx_ParticleSystemType>(dynamic_cast<qx_ParticleSystemType*>(type));
    return true;
}

wire_Object* createLightParticleSystemEffectTypeObject(const char** cursor, const char* end, bool fromSave) {
    return createFromStream<qx_LightParticleSystemEffectType>(cursor, end, fromSave);
}

// ---- the effect

qx_LightParticleSystemEffect::qx_LightParticleSystemEffect(qx_LightParticleSystemEffectType* type,
                                                           const JointPose& frame, qx_Model* parent,
                                                           std::int32_t joint, bool makeVersion)
    : qx_Effect(NoVersion{}, type, frame, parent, joint) {
    finishConstruction(makeVersion);
}

qx_LightParticleSystemEffect::qx_LightParticleSystemEffect(const char** cursor, const char* end, bool fromSave,
                                                           bool makeVersion)
    : qx_Effect(NoVersion{}, cursor, end, fromSave) {
    finishStreamConstruction(cursor, end, fromSave, makeVersion);
}

qx_LightParticleSystemEffect::~qx_LightParticleSystemEffect() {
    // The lights are held by plain pointers, so clearing the vector alone would not free them.
    // After destroy() the list is empty and this does nothing.
    removeLights();
    system_.reset();
}

int qx_LightParticleSystemEffect::getTypeId() { return kClassLightParticleSystemEffect; }

qx_LightParticleSystemEffectType* qx_LightParticleSystemEffect::lightType() {
    return dynamic_cast<qx_LightParticleSystemEffectType*>(type());
}

// Keeps a weak pointer to the scene and asks the type for it again once the pointer is dead. Null
// when the type or its scene is gone, so callers must test the result.
qx_EffectScene* qx_LightParticleSystemEffect::lightScene() {
    if (lightScene_.isDead()) {
        lightScene_.reset();
        qx_EffectType* t = type();
        if (wire_Object* s = t ? t->scene() : nullptr) lightScene_ = u_WeakPtr<wire_Object>(s);
    }
    return lightScene_.isDead() ? nullptr : effectSceneOf(lightScene_.get());
}

bool qx_LightParticleSystemEffect::readSave(const char** cursor, const char* end) {
    return qx_Effect::readSave(cursor, end) && readSignedVarint32(cursor, end, spare_);
}

int qx_LightParticleSystemEffect::_saveSerializeLength() {
    // The length varies with the value of spare_, so it has to be measured from the same value
    // that _saveSerialize() writes.
    return qx_Effect::_saveSerializeLength() + signedVarint32Size(spare_);
}

bool qx_LightParticleSystemEffect::_saveSerialize(char** cursor, char*** fixups) {
    if (!qx_Effect::_saveSerialize(cursor, fixups)) return false;
    writeSignedVarint32(cursor, spare_);
    return true;
}

bool qx_LightParticleSystemEffect::start() {
    if (!qx_Effect::start()) return false;
    if (!isClientGame()) return false;
    createParticles();
    // Unlike a missing light, a missing particle system makes the start fail.
    return bool(system_);
}

void qx_LightParticleSystemEffect::createParticles() {
    // The lights come first because their number sets the system's capacity: descriptors with
    // counts 2 and 3 give 5 lights and 5 particles, indexed 0 to 4.
    rebuildLights();
    qx_LightParticleSystemEffectType* t = lightType();
    if (qx_ParticleSystemType* rules = t ? t->particleSystemType() : nullptr)
        system_ = rules->createSystem(std::int32_t(lights_.size()), 0);
    if (!system_) return;
    system_->setOrigin(frame());
    system_->emitterVelocity = velocity();
    for (std::int32_t i = 0; i < std::int32_t(lights_.size()); ++i) {
        // The index passed here comes back as the particle's userValue, by which placeLight()
        // finds the light.
        system_->emit(nullptr, i);
        setLightOn(i, true);
    }
    qx_LightParticleSystemEffectParms context(this);
    // A step of no time, run for its callback: it puts the lights at their particles before the
    // first ageing.
    system_->advance(0.0f, placeLight, &context);
}

// Drops the old lights first, so repeated calls do not pile them up. The order follows the
// descriptors, so the same list gives each light the same index after a load.
void qx_LightParticleSystemEffect::rebuildLights() {
    removeLights();
    qx_EffectType* t = type();
    if (!t) return;
    for (const qx_DynLightDescriptor& d : t->lights())
        for (std::int32_t i = 0; i < d.count; ++i) addParticleLight(d);
}

void qx_LightParticleSystemEffect::addParticleLight(const qx_DynLightDescriptor& d) {
    qx_EffectScene* scene = lightScene();
    // Tested before the allocation; without a scene no light is made and lights_ stays short.
    if (!scene) return;
    auto* light = new Light;
    light->dynamic = 1;
    light->waveform = std::uint32_t(d.waveType);
    light->period = d.period;
    light->phase = d.offset;
    light->flicker = d.flicker;
    light->absoluteTime = d.globalClock ? 1 : 0;
    // The descriptor's colour, as every effect light shows it.
    light->red = d.colour[0];
    light->green = d.colour[1];
    light->blue = d.colour[2];
    // Dark until setLightOn() takes the real intensity from the descriptor copy kept beside the
    // light.
    light->intensity = 0.0f;
    light->resetCycle();
    LightRecord::setPosition(*light, &frame().position.x);
    // The slot is needed to take the light out of the scene, the pointer to change and delete it.
    lights_.push_back(ParticleLight{scene->addLight(light), light, d});
}

// Switching off only sets the intensity to zero; the light keeps its slot and its index, so the
// other particles' indices stay valid. An index out of range is ignored.
void qx_LightParticleSystemEffect::setLightOn(std::int32_t index, bool on) {
    if (index < 0 || index >= std::int32_t(lights_.size())) return;
    ParticleLight& l = lights_[size_t(index)];
    l.light->intensity = on ? l.descriptor.intensity : 0.0f;
    l.light->resetCycle();
}

void qx_LightParticleSystemEffect::placeLight(Particle* particle, qx_PSysFuncParms* context) {
    auto* self = static_cast<qx_LightParticleSystemEffectParms*>(context)->effect;
    const std::int32_t i = particle->userValue;
    // Particles can outnumber the lights, for instance when a restored system meets a shorter
    // list.
    if (i < 0 || i >= std::int32_t(self->lights_.size())) return;
    qx_ParticleSystemType* rules = self->system_ ? self->system_->getType() : nullptr;
    auto* exp = dynamic_cast<qx_ExpParticleSystemType*>(rules);
    // In a system that restarts its particles, a life of zero does not mean the end, so the light
    // stays lit and keeps following. Types other than qx_ExpParticleSystemType count as not
    // restarting.
    const bool restarts = exp && (exp->flags & qx_ExpParticleSystemType::kRestart);
    if (particle->life == 0.0f && !restarts) {
        self->setLightOn(i, false);
        return;
    }
    LightRecord::setPosition(*self->lights_[size_t(i)].light, &particle->position.x);
}

void qx_LightParticleSystemEffect::ageTo(const u_Time& time) {
    // Measured before the base ages, along with the aged flag, so both describe the state before
    // this call.
    const double dt = double(u_Time_diff(time, lastTime())) * gameClock().secondsPerTick;
    const bool agedBefore = hasAged();
    qx_Effect::ageTo(time);
    // system_ is tested after the base's ageing because destroy() empties it. The first ageing
    // goes on even with a step of zero.
    if (isServerGame() || (dt <= 0 && agedBefore) || !type() || !hasStarted() || !system_) return;
    system_->setOrigin(frame());
    system_->emitterVelocity = velocity();
    qx_LightParticleSystemEffectParms context(this);
    system_->advance(float(dt), placeLight, &context);
    // The last act of the step, since destroy() frees the lights and drops the system.
    if (isStopping() && system_->capacity() == system_->deadCount()) destroy();
}

// Does not end the effect at once. With restarting turned off the particles die out, and ageTo()
// destroys the effect when the dead ones reach the capacity.
void qx_LightParticleSystemEffect::stop() {
    setStopping();
    if (system_) system_->restart = false;
}

void qx_LightParticleSystemEffect::removeLights() {
    // The scene is looked up only if there is something to remove. If it is already gone, the
    // lights are still released and deleted below.
    qx_EffectScene* scene = lights_.empty() ? nullptr : lightScene();
    for (ParticleLight& l : lights_) {
        // Taken out of the scene before the delete, so the scene is not left with a pointer to
        // freed memory.
        if (scene) scene->removeLight(l.slot);
        // The renderer's record of the light goes with it.
        l.light->releaseCallback();
        delete l.light;
    }
    lights_.clear();
}

void qx_LightParticleSystemEffect::destroy() {
    if (destroyed_ || !isBound() || wire_Object_isDestroyed_const(object())) return;
    // Set before the work starts, so a nested call returns at once.
    destroyed_ = true;
    removeLights();  // while the type still names the scene
    qx_Effect::destroy();
    system_.reset();
}

void qx_LightParticleSystemEffect::postSave(wire_SavedGame* saver) {
    qx_Effect::postSave(saver);
    if (!saver) return;
    SavedGameChunks out(saver);
    // -1 stands for no system, and restoreParticles() tests for the same value.
    writeChunkVarInt(out, system_ ? system_->serial() : -1);
}

bool qx_LightParticleSystemEffect::postLoad(wire_SavedGame* loader, int phase) {
    if (!qx_Effect::postLoad(loader, phase)) return false;
    // The serial is read in phase 1 alone, after the base's own loading, matching the order in
    // postSave().
    if (phase != 1 || !loader) return true;
    SavedGameChunks in(loader);
    restoreParticles(readChunkVarInt(in));
    return true;
}

void qx_LightParticleSystemEffect::restoreParticles(std::int32_t serial) {
    qx_LightParticleSystemEffectType* t = lightType();
    // Asks the particle type for the system saved under this serial. If none is obtained, the
    // lights are rebuilt all the same but stay dark.
    if (serial != -1 && t && t->particleSystemType()) t->particleSystemType()->claimSystem(serial, system_);
    rebuildLights();
    if (!system_) return;
    // The lights of particles still flying shine again where they are.
    for (std::int32_t i = 0; i < system_->capacity(); ++i) {
        const Particle* p = system_->particleAt(i);
        // Lights of dead particles stay as rebuilt, dark and at the effect's frame. With 3 lights,
        // a particle whose userValue is 3 or more is passed over.
        if (!p->alive || p->userValue < 0 || p->userValue >= std::int32_t(lights_.size())) continue;
        setLightOn(p->userValue, true);
        LightRecord::setPosition(*lights_[size_t(p->userValue)].light, &p->position.x);
    }
}

wire_Object* createLightParticleSystemEffectObject(const char** cursor, const char* end, bool fromSave) {
    return createFromStream<qx_LightParticleSystemEffect>(cursor, end, fromSave);
}
