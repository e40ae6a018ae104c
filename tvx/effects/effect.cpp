#include "tvx/effects/effect.h"

#include <cmath>
#include <utility>

#include "tvx/effects/effect_bytes.h"
#include "tvx/effects/effect_scene.h"
#include "tvx/effects/effect_type.h"
#include "tvx/effects/particle_system.h"
#include "tvx/framework/api_clock.h"
#include "tvx/framework/framework_classes.h"
#include "tvx/framework/object_factory.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/random.h"
#include "tvx/framework/wire_bytes.h"
#include "tvx/framework/world_binding.h"
#include "tvx/models/camera_object.h"
#include "tvx/models/model.h"
#include "tvx/models/csystem_list.h"
#include "tvx/models/model_joint.h"
#include "tvx/models/typed_joint.h"
#include "tvx/models/projection.h"
#include "tvx/scene/light_record.h"
#include "engine/scene/shared/light.h"
#include "vorn2/refcount.h"
#include "vorn2/wire_object.h"

namespace {

constexpr float kPi = 3.14159265358979f;

qx_SoundSystemRef* soundSystem() {
    qx_SoundSystemRef** cell = qx_SoundSystem_getSystem();
    return cell ? *cell : nullptr;
}

qx_Game* game() { return qx_Game::getGame(); }
bool isClientGame() { return game() && game()->isClient(); }
bool isServerGame() { return game() && game()->isServer(); }

// A float in [0, max) from one draw of the effect generator.
float randomUniform(float max) {
    const std::uint32_t bits = (std::uint32_t(effectRandom().next()) >> 8) | 0x3F800000u;
    float f;
    static_assert(sizeof f == sizeof bits);
    __builtin_memcpy(&f, &bits, sizeof f);
    return (f - 1.0f) * max;
}

vec3 normalized(const vec3& v) {
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return l > 0 ? vec3{v.x / l, v.y / l, v.z / l} : v;
}

vec3 cross(const vec3& a, const vec3& b) {
    return vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

vec3 randomDirection() {
    const float phi = randomUniform(2 * kPi);
    const float t = randomUniform(kPi);
    const float c = std::cos(t);
    const float z = c * std::fabs(c);
    const float r = std::sqrt(std::fmax(0.0f, 1 - z * z));
    return vec3{r * std::cos(phi), r * std::sin(phi), z};
}

// A row-major matrix from its three columns.
mat3 fromColumns(const vec3& a, const vec3& b, const vec3& c) {
    return mat3{{a.x, b.x, c.x, a.y, b.y, c.y, a.z, b.z, c.z}};
}

// The joint of the id in the model's tree, depth first from its root; null
// for a negative id or none of that id.
ModelJoint* findJointById(qx_Model* model, std::int32_t id) {
    if (!model || id < 0 || !model->rootJoint()) return nullptr;
    CSystemList tree;
    model->rootJoint()->collectTree(tree);
    for (std::int32_t i = 0; i < tree.count(); ++i)
        if (auto* joint = dynamic_cast<qx_Joint*>(tree.at(i)); joint && joint->id() == id) return joint;
    return nullptr;
}

bool sameFrame(const JointPose& a, const JointPose& b) {
    return sameQuaternion(a.q, b.q) && a.position.x == b.position.x && a.position.y == b.position.y &&
           a.position.z == b.position.z;
}

}  // namespace

// ---- construction

qx_Effect::qx_Effect(NoVersion, qx_EffectType* type, const JointPose& frame, qx_Model* parent, std::int32_t joint)
    : type_(type), frame_(frame), parent_(parent) {
    lastTime_ = gameClock().sample();
    attached_ = parent != nullptr;
    jointId_ = joint < 0 ? 0 : joint;
    sequencePosition_ = 0;
}

qx_Effect::qx_Effect(NoVersion, const char** cursor, const char* end, bool fromSave)
    : wire_Object(cursor, end, fromSave, true) {
    lastTime_ = gameClock().sample();
}

qx_Effect::qx_Effect(qx_EffectType* type, const JointPose& frame, qx_Model* parent, std::int32_t joint,
                     bool makeVersion)
    : qx_Effect(NoVersion{}, type, frame, parent, joint) {
    finishConstruction(makeVersion);
}

qx_Effect::qx_Effect(const char** cursor, const char* end, bool fromSave, bool makeVersion)
    : qx_Effect(NoVersion{}, cursor, end, fromSave) {
    finishStreamConstruction(cursor, end, fromSave, makeVersion);
}

void qx_Effect::finishConstruction(bool makeVersion) {
    if (!makeVersion || !isBound()) return;
    constructObject();
    constructVersion(new qx_EffectVersion(this));
}

void qx_Effect::finishStreamConstruction(const char** cursor, const char* end, bool fromSave, bool makeVersion) {
    if (!isBound() || !cursor || !*cursor) return;
    if (!(fromSave ? readSave(cursor, end) : readCreation(cursor, end))) return;
    if (!makeVersion) return;
    if (fromSave) {
        constructSavedVersion(this, new qx_EffectVersion(this, cursor, end));
    } else {
        constructObject();
        applyPlacement();
        constructVersion(new qx_EffectVersion(this, 0.0f, cursor, end));
    }
}

qx_Effect::~qx_Effect() {
    destroyLights();
    releaseSound();
    releaseFollowedParticle();
}

void qx_Effect::followParticle(Particle* particle) {
    if (particle) particle->hold();
    releaseFollowedParticle();
    followed_ = particle;
}

void qx_Effect::releaseFollowedParticle() {
    if (Particle* p = std::exchange(followed_, nullptr)) p->releaseHold();
}

int qx_Effect::getTypeId() { return kClassEffect; }

wire_Version* qx_Effect::cloneMainVersion() {
    wire_Version* main = getMainVersion();
    return main ? main->clone() : nullptr;
}

void qx_Effect::constructObject() {
    wire_Object::constructObject();
    wire_Object_shouldAge_bool(object(), true);
    aged_ = started_ = stopping_ = false;
    velocity_ = vec3{0, 0, 0};
    joint_ = nullptr;
    releaseSound();
    localFrame_ = JointPose();
    localFrame_.q = Quaternion{0, 0, 0, 1};
    orientationOffset_ = Quaternion{0, 0, 0, 1};
}

void qx_Effect::constructVersion(wire_Version* version) {
    constructReceivedVersion(this, version);
    startDelayLeft_ = 0;
    qx_EffectType* t = type();
    sequencePosition_ = t ? std::int32_t(t->sequencedEffects().size()) : 0;
    releaseSound();
    if (!t) return;
    remainingLife_ = t->lifeSpan() * 0.001;
    if (t->lifeSpan() >= 0) remainingLife_ += t->startDelay() * 0.001;
    if (isClientGame() && t->startDelay() > 0) startDelayLeft_ = float(t->startDelay() * 0.001);
}

// A replica applies the placement that came with it and empties it.
void qx_Effect::applyPlacement() {
    frame_.position = placement_.position;
    frame_.q = placement_.orientation;
    if (placement_.mask & EffectSpawnEntry::kParent) {
        parent_ = placement_.parent;
        attached_ = true;
        if (placement_.parent) jointId_ = placement_.joint;
    } else {
        attached_ = false;
    }
    placement_.clear();
}

qx_EffectType* qx_Effect::type() {
    if (type_ && type_.isDead()) type_.reset();
    return type_.get();
}

qx_Model* qx_Effect::parent() {
    if (parent_ && parent_.isDead()) parent_.reset();
    return parent_.get();
}

qx_Effect* qx_Effect::currentSequencedEffect() const {
    return currentSequenced_.isDead() ? nullptr : currentSequenced_.get();
}

void qx_Effect::createdFrom(wire_Observer* observer) {
    wire_Object::createdFrom(observer);
    if (!type()) {
        type_.reset();
        destroy();
    }
}

void qx_Effect::finalize() {
    if (isBound() && !wire_Object_isDestroyed_const(object())) destroy();
    wire_Object::finalize();
}

// ---- entering the world and starting

void qx_Effect::addedToWorld() {
    if (qx_Game* g = game()) {
        const int op = g->pendingOperation();
        if (op >= 3 && op <= 6) return;
    }
    qx_EffectType* t = type();
    if (!t) {
        destroy();
        return;
    }
    wire_Object* s = t->scene();
    if (!s) {
        destroy();
        return;
    }
    scene_ = u_WeakPtr<wire_Object>(s);
    placeAtParent();
    if (isClientGame() && startDelayLeft_ == 0 && !start()) destroy();
}

void qx_Effect::placeAtParent() {
    qx_Model* p = attached_ ? parent() : nullptr;
    if (p && p->getWorld()) p->ageTo(lastTime_);
    randomizeOrientation();
    if (p) {
        joint_ = findJointById(p, jointId_);
        localFrame_ = frame_;
        updatePlacement(0);
    } else {
        frame_.q.setProduct(Quaternion(frame_.q), orientationOffset_);
        updatePlacement(0);
    }
}

void qx_Effect::randomizeOrientation() {
    qx_EffectType* t = type();
    const std::uint8_t option = t ? t->orientOption() : 0;
    if (option < qx_EffectType::kOrientX || option > qx_EffectType::kOrientAll) {
        orientationOffset_ = Quaternion{0, 0, 0, 1};
        return;
    }
    const vec3 d = randomDirection();
    mat3 m;
    switch (option) {
        case qx_EffectType::kOrientX:
            m = fromColumns(vec3{1, 0, 0}, normalized(vec3{0, d.y, d.z}), normalized(vec3{0, -d.z, d.y}));
            break;
        case qx_EffectType::kOrientY:
            m = fromColumns(normalized(vec3{d.z, 0, -d.x}), vec3{0, 1, 0}, normalized(vec3{d.x, 0, d.z}));
            break;
        case qx_EffectType::kOrientZ:
            m = fromColumns(normalized(vec3{d.x, d.y, 0}), normalized(vec3{-d.y, d.x, 0}), vec3{0, 0, 1});
            break;
        default: {
            const vec3 e = randomDirection();
            const vec3 a = normalized(cross(e, d));
            m = fromColumns(normalized(cross(e, a)), e, a);
            break;
        }
    }
    orientationOffset_.fromMatrix(m);
}

void qx_Effect::updatePlacement(double seconds) {
    qx_Model* p = attached_ ? parent() : nullptr;
    if (p && p->getWorld()) p->ageTo(lastTime_);
    qx_EffectType* t = type();
    if (p) {
        const std::uint32_t track = t ? t->trackOptions() : 0;
        if (track & 56) p->getAxisVelocity(velocity_, track & 56);
        if (joint_) {
            const Transform& w = joint_->world().forward;
            const vec3& l = localFrame_.position;
            const float* r = w.rotation.m;
            frame_.position = vec3{r[0] * l.x + r[1] * l.y + r[2] * l.z + w.position.x,
                                   r[3] * l.x + r[4] * l.y + r[5] * l.z + w.position.y,
                                   r[6] * l.x + r[7] * l.y + r[8] * l.z + w.position.z};
            Quaternion q;
            q.fromMatrix(w.rotation);
            Quaternion a;
            a.setProduct(q, localFrame_.q);
            frame_.q.setProduct(a, orientationOffset_);
        }
    } else if (followed_ && followed_->alive) {
        frame_.position = followed_->position;
        frame_.q.setProduct(followed_->orientation(), orientationOffset_);
    } else {
        releaseFollowedParticle();
        frame_.position = vec3{float(frame_.position.x + velocity_.x * seconds),
                               float(frame_.position.y + velocity_.y * seconds),
                               float(frame_.position.z + velocity_.z * seconds)};
    }
    if (sound_ && u_MTRefcount_isDead(sound_)) releaseSound();
    if (sound_) qx_SoundInstance_setPosition(sound_, &frame_.position.x);
}

void qx_Effect::resolveJoint(std::int32_t id) { joint_ = id == -1 ? nullptr : findJointById(parent(), id); }

bool qx_Effect::isBeyondCreationDistance() {
    qx_EffectType* t = type();
    if (!t || t->maxCreationDistance() == 0 || isServerGame()) return false;
    qx_Camera* camera = game() ? game()->getCamera() : nullptr;
    if (!camera || !camera->isActive() || !camera->view() || !camera->view()->projection()) return true;
    Projection* projection = camera->view()->projection();
    const vec3& eye = projection->world().forward.position;
    const float dx = frame_.position.x - eye.x, dy = frame_.position.y - eye.y, dz = frame_.position.z - eye.z;
    const double d = std::sqrt(double(dx) * dx + double(dy) * dy + double(dz) * dz);
    const double viewDistance = projection->viewDistance();
    if (!(viewDistance > 0)) return true;
    return !(d * 320.0 / viewDistance < double(t->maxCreationDistance()));
}

bool qx_Effect::start() {
    if (isDead()) return false;
    qx_EffectType* t = type();
    if (!t) return false;
    if (isBeyondCreationDistance()) return false;
    if (isServerGame()) {
        started_ = true;
        return true;
    }
    qx_SoundSystemRef* system = soundSystem();
    qx_SoundInstanceRef** made = system ? qx_SoundSystem_newInstance_rSAPI(system, t->creationSound()) : nullptr;
    if (qx_SoundInstanceRef* instance = made ? *made : nullptr) {
        qx_SoundRef** sound = qx_SoundInstance_getParent(instance);
        const bool looping = sound && *sound && qx_Sound_looping(*sound);
        if (!looping && !t->hasFlag(qx_EffectType::kDestroySound)) {
            qx_SoundSystem_givePlay_qxsnd_rp3(system, t->creationSound(), &frame_.position.x);
        } else if (qx_SoundInstanceRef** playing = qx_SoundSystem_play_rSIAPI_rP3(system, instance, &frame_.position.x);
                   playing && *playing) {
            releaseSound();
            sound_ = *playing;
            u_MTRefcount_ref(sound_);
        }
        u_MTRefcount_deref(instance);
    }
    createLights();
    spawnSubEffects();
    sequencePosition_ = 0;
    startNextSequencedEffect();
    initPeriodicEffects();
    started_ = true;
    return true;
}

void qx_Effect::createLights() {
    qx_EffectType* t = type();
    qx_EffectScene* s = scene_.isDead() ? nullptr : effectSceneOf(scene_.get());
    if (!t || !s) return;
    for (const qx_DynLightDescriptor& d : t->lights()) {
        for (std::int32_t i = 0; i < d.count; ++i) {
            auto* light = new Light;
            light->dynamic = 1;
            light->waveform = std::uint32_t(d.waveType);
            light->period = d.period;
            light->phase = d.offset;
            light->flicker = d.flicker;
            light->red = d.colour[0];
            light->green = d.colour[1];
            light->blue = d.colour[2];
            light->colour4 = 1.0f;
            light->intensity = d.intensity;
            light->absoluteTime = d.globalClock ? 1 : 0;
            light->resetCycle();
            LightRecord::setPosition(*light, &frame_.position.x);
            lights_.push_back(light);
            lightSlots_.push_back(s->addLight(light));
        }
    }
    moveLights();
}

void qx_Effect::moveLights() {
    for (Light* l : lights_) LightRecord::setPosition(*l, &frame_.position.x);
}

void qx_Effect::destroyLights() {
    qx_EffectScene* s = scene_.isDead() ? nullptr : effectSceneOf(scene_.get());
    for (size_t i = 0; i < lights_.size(); ++i) {
        if (s && i < lightSlots_.size()) s->removeLight(lightSlots_[i]);
        // The renderer's record of the light goes with it.
        lights_[i]->releaseCallback();
        delete lights_[i];
    }
    lights_.clear();
    lightSlots_.clear();
}

void qx_Effect::releaseSound() {
    if (sound_) u_MTRefcount_deref(sound_);
    sound_ = nullptr;
}

qx_Effect* qx_Effect::spawnChild(qx_EffectType* child, bool attach) {
    if (!child) return nullptr;
    qx_Model* p = parent();
    if (attach && p) return child->spawn(p, jointId_, localFrame_, false, nullptr, false);
    return child->spawnAt(frame_, false, nullptr, false);
}

void qx_Effect::spawnSubEffects() {
    qx_EffectType* t = type();
    if (!t) return;
    const bool track = t->hasFlag(qx_EffectType::kTrackSubEffect);
    const bool keep = t->hasFlag(qx_EffectType::kDestroySubEffects);
    const std::vector<u_WeakPtr<qx_EffectType>> subs = t->subEffects();
    for (const auto& sub : subs) {
        if (sub.isDead()) continue;
        const bool attach = track && parent();
        qx_Effect* child = spawnChild(sub.get(), attach);
        if (child && (keep || (!attach && sub->lifeSpan() < 0))) spawned_.emplace_back(child);
    }
}

void qx_Effect::startNextSequencedEffect() {
    qx_EffectType* t = type();
    if (!t) return;
    const auto& list = t->sequencedEffects();
    const std::int32_t n = std::int32_t(list.size());
    if (sequencePosition_ >= n) return;
    if (qx_Effect* current = currentSequencedEffect()) current->destroy();
    currentSequenced_.reset();
    const u_WeakPtr<qx_EffectType> next = list[size_t(sequencePosition_)];
    if (!next.isDead())
        if (qx_Effect* child = spawnChild(next.get(), parent() != nullptr)) currentSequenced_ = u_WeakPtr<qx_Effect>(child);
    ++sequencePosition_;
    if (sequencePosition_ >= n && t->hasFlag(qx_EffectType::kLoopSequenced)) sequencePosition_ = 0;
}

void qx_Effect::initPeriodicEffects() {
    qx_EffectType* t = type();
    if (!t) return;
    for (auto& p : t->periodicEffects()) {
        if (p.type.isDead()) {
            p.type.reset();
            continue;
        }
        timers_.push_back(PeriodicTimer{p.type, p.period, 0});
    }
}

void qx_Effect::updatePeriodicEffects(double seconds) {
    qx_EffectType* t = type();
    if (!t) return;
    const bool track = t->hasFlag(qx_EffectType::kTrackSubEffect);
    const bool keep = t->hasFlag(qx_EffectType::kDestroySubEffects);
    for (size_t i = 0; i < timers_.size(); ++i) {
        if (timers_[i].type.isDead()) {
            timers_[i].type.reset();
            continue;
        }
        timers_[i].elapsed = float(timers_[i].elapsed + seconds);
        if (!(timers_[i].elapsed > timers_[i].period)) continue;
        timers_[i].elapsed = 0;
        const u_WeakPtr<qx_EffectType> periodic = timers_[i].type;
        qx_Effect* child = spawnChild(periodic.get(), track && parent());
        if (child && keep) spawned_.emplace_back(child);
    }
}

// ---- each frame

double qx_Effect::takeElapsed(const u_Time& time) {
    const double seconds = double(u_Time_diff(time, lastTime_)) * gameClock().secondsPerTick;
    lastTime_ = time;
    return seconds;
}

void qx_Effect::ageTo(const u_Time& time) {
    const double dt = takeElapsed(time);
    if (!type()) {
        type_.reset();
        destroy();
    }
    if (dt <= 0 && aged_) return;
    if (isDead() || !type()) return;
    wire_Object::ageTo(time);
    if (isClientGame()) {
        const JointPose before = frame_;
        updatePlacement(dt);
        if (!sameFrame(before, frame_)) moveLights();
        if (attached_) {
            qx_Model* p = parent();
            if (!p || (joint_ && (joint_->jointFlags() & ModelJoint::kHidden))) destroy();
        }
        if (qx_EffectType* t = type(); t && sequencePosition_ < std::int32_t(t->sequencedEffects().size()) &&
                                          !currentSequencedEffect()) {
            currentSequenced_.reset();
            startNextSequencedEffect();
        }
        updatePeriodicEffects(dt);
    }
    if (remainingLife_ != kUnlimited) {
        remainingLife_ -= dt;
        if (wire_Object_isLocal(object()) && remainingLife_ < 0) destroy();
    }
    if (startDelayLeft_ > 0) {
        startDelayLeft_ = float(startDelayLeft_ - dt);
        if (startDelayLeft_ <= 0) {
            startDelayLeft_ = 0;
            if (!start()) destroy();
        }
    }
    aged_ = true;
}

void qx_Effect::stop() {
    stopping_ = true;
    destroy();
}

void qx_Effect::destroy() {
    if (!isBound() || wire_Object_isDestroyed_const(object())) return;
    wire_Object::destroy();
    std::vector<u_WeakPtr<qx_Effect>> spawned = std::move(spawned_);
    spawned_.clear();
    for (auto& e : spawned)
        if (!e.isDead()) e->destroy();
    destroyLights();
    parent_.reset();
    if (followed_) {
        followed_->life = 0;
        followed_->alive = false;
        releaseFollowedParticle();
    }
    qx_EffectType* t = type();
    if (qx_Effect* current = currentSequencedEffect()) {
        if (!t || t->hasFlag(qx_EffectType::kDestroySubEffects)) current->destroy();
    }
    releaseSound();
    type_.reset();
    scene_.reset();
    currentSequenced_.reset();
}

// ---- the version's creation data

int qx_EffectVersion::fixupCount(wire_Version* source, unsigned forcedGroups) {
    return wire_Version::fixupCount(source, forcedGroups) + (wire_Version_isPrimary(version()) ? 2 : 0);
}

int qx_EffectVersion::serializeLength(wire_Version* source, unsigned forcedGroups) {
    qx_Effect* e = effect();
    return wire_Version::serializeLength(source, forcedGroups) +
           (e && wire_Version_isPrimary(version()) ? kObjectRefBytes + e->placement_.byteLength() : 0);
}

bool qx_EffectVersion::_serializeObject(wire_Version* source, char** cursor, char*** fixups, wire_Version* second) {
    if (!wire_Version::_serializeObject(source, cursor, fixups, second)) return false;
    qx_Effect* e = effect();
    if (!e || !wire_Version_isPrimary(version())) return true;
    writeObjectRef(cursor, fixups, e->type());
    e->placement_.writeBytes(cursor, fixups);
    return true;
}

qx_Effect* qx_EffectVersion::effect() const { return dynamic_cast<qx_Effect*>(getObject()); }

bool qx_Effect::readCreation(const char** cursor, const char* end) {
    wire_Object* t = nullptr;
    if (!readObjectRef(cursor, end, t)) return false;
    type_ = u_WeakPtr<qx_EffectType>(dynamic_cast<qx_EffectType*>(t));
    return placement_.readBytes(cursor, end);
}

wire_Object* createEffectObject(const char** cursor, const char* end, bool fromSave) {
    return createFromStream<qx_Effect>(cursor, end, fromSave);
}
