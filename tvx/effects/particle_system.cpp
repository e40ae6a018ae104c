#include "tvx/effects/particle_system.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include "tvx/effects/particle_system_type.h"
#include "tvx/framework/tools.h"
#include "tvx/scene/scene_collision.h"
#include "vorn2/refcount.h"
#include "vorn2/sound.h"

namespace {

// The serial of the next system made in this module.
int32_t nextSerial = 0;

const Quaternion kIdentity{0, 0, 0, 1};

bool sameBits(const void* a, const void* b, size_t n) { return std::memcmp(a, b, n) == 0; }

vec3 turn(const mat3& m, const vec3& v) {
    return vec3{m.m[0] * v.x + m.m[1] * v.y + m.m[2] * v.z, m.m[3] * v.x + m.m[4] * v.y + m.m[5] * v.z,
                m.m[6] * v.x + m.m[7] * v.y + m.m[8] * v.z};
}

float lengthOf(const vec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
float dotOf(const vec3& a, const vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

constexpr float kQuarterPi = 0.78539816339744830962f;

// Alive, started and not at rest, from the four flags in one load.
static_assert(offsetof(Particle, started) == offsetof(Particle, alive) + 1 &&
              offsetof(Particle, stopped) == offsetof(Particle, alive) + 3 && sizeof(bool) == 1);
inline bool flying(const Particle& p) {
    uint32_t flags;
    std::memcpy(&flags, &p.alive, 4);
    return (flags & 0xFF00FFFFu) == 0x00000101u;
}

}  // namespace

// ---- slots

void Particle::init(qx_ParticleSystem* system, int32_t user, int32_t slot) {
    if (owner != system) {
        if (system) system->weakRef();
        if (qx_ParticleSystem* old = owner) old->weakDeref();
        owner = system;
    }
    userValue = user;
    index = slot;
    position.setZero();
    life = -1.0f;
    started = keepPosition = stopped = false;
    alive = true;
}

void Particle::releaseHold() {
    if (holdCount > 0) --holdCount;
    if (holdCount == 0 && !alive) releaseOwner();
}

void Particle::releaseOwner() {
    // The system may go with its last reference, and this slot with it.
    if (qx_ParticleSystem* o = owner) {
        owner = nullptr;
        o->weakDeref();
    }
}

const Quaternion& Particle::orientation() const {
    if (owner && owner->orientations()) return owner->orientations()[owner->particleIndex(this)].q;
    return Tools::identityQuaternion();
}

// ---- the system

qx_ParticleSystem::qx_ParticleSystem(qx_ExpParticleSystemType* type, int32_t capacity, uint32_t creationFlags)
    : type_(type), capacity_(capacity < 0 ? 0 : capacity), creationFlags_(creationFlags), serial_(nextSerial++),
      lastSoundTime_(-std::numeric_limits<float>::infinity()) {
    if (type_) u_Refcount_weakRef(type_->engine);
    const uint8_t f = type ? type->flags : 0;
    restart = (f & qx_ExpParticleSystemType::kRestart) != 0;
    clipParticle_ = (f & qx_ExpParticleSystemType::kClipParticle) != 0;
    clipAll_ = (f & qx_ExpParticleSystemType::kClipAll) != 0;
    lockToOrigin_ = (f & qx_ExpParticleSystemType::kLockToOrigin) != 0;
    const size_t n = size_t(capacity_);
    particles_ = new Particle[n]();
    for (int32_t i = 0; i < capacity_; ++i) particles_[i].index = i;
    if (type && type->derivedOriginAcceleration() != 0) originAccelerations_ = new vec3[n]();
    if (creationFlags & kOrientations) orientations_ = new OrientationRecord[n]();
    if (creationFlags & kEmissionPoses) emissionPoses_ = new JointPose[n]();
    if (type && !type->relativeOffset.isZero()) {
        hasOffset_ = true;
        offset_ = type->relativeOffset;
        refreshMatrix();
        turnedOffset_ = turn(matrix_, offset_);
    }
}

qx_ParticleSystem::~qx_ParticleSystem() {
    delete[] particles_;
    delete[] originAccelerations_;
    delete[] orientations_;
    delete[] emissionPoses_;
    if (type_) u_Refcount_weakDeref(type_->engine);
}

void qx_ParticleSystem::finalize() {
    for (int32_t i = 0; i < capacity_; ++i) {
        Particle& p = particles_[i];
        if (!p.alive) continue;
        p.alive = false;
        if (p.holdCount == 0) p.releaseOwner();
    }
}

void qx_ParticleSystem::reserveSerial(int32_t serial) {
    if (serial >= nextSerial && serial < std::numeric_limits<int32_t>::max()) nextSerial = serial + 1;
}

qx_ExpParticleSystemType* qx_ParticleSystem::getType() {
    if (type_ && type_->isDead()) {
        u_Refcount_weakDeref(type_->engine);
        type_ = nullptr;
    }
    return type_;
}

Particle* qx_ParticleSystem::particleAt(int32_t index) const {
    return index >= 0 && index < capacity_ ? &particles_[index] : nullptr;
}

void qx_ParticleSystem::refreshMatrix() {
    origin_.q.toMatrix(matrix_);
    matrixDirty_ = false;
}

void qx_ParticleSystem::setOrigin(const JointPose& pose) {
    previousOrigin_ = origin_;
    if (!sameBits(&pose.q, &origin_.q, sizeof pose.q)) matrixDirty_ = true;
    origin_ = pose;
    if (hasOffset_) {
        if (matrixDirty_) refreshMatrix();
        turnedOffset_ = turn(matrix_, offset_);
    }
}

Particle* qx_ParticleSystem::emit(const JointPose* pose, int32_t userValue) {
    if (capacity_ == 0) return nullptr;
    const int32_t start = cursor_;
    for (;;) {
        const int32_t i = cursor_;
        cursor_ = cursor_ + 1 == capacity_ ? 0 : cursor_ + 1;
        Particle& p = particles_[i];
        if (!p.alive && p.holdCount == 0) {
            p.init(this, userValue, i);
            if (emissionPoses_) {
                if (pose) {
                    emissionPoses_[i] = *pose;
                } else {
                    emissionPoses_[i].position.setZero();
                    emissionPoses_[i].q = kIdentity;
                }
            }
            return &p;
        }
        if (cursor_ == start) return nullptr;
    }
}

void qx_ParticleSystem::advance(float dt, ParticleCallback callback, qx_PSysFuncParms* context) {
    time_ += dt;
    if (!getType()) return;
    deadCount_ = callback ? stepSlots<true>(dt, callback, context) : stepSlots<false>(dt, nullptr, nullptr);
}

template <bool kCallback>
int32_t qx_ParticleSystem::stepSlots(float dt, ParticleCallback callback, qx_PSysFuncParms* context) {
    int32_t dead = 0;
    Particle* const slots = particles_;
    // Particles that only fly (no spin, no push from the origin, no
    // collision) move in line here, with the same sums the general step
    // makes; everything else takes the general step.
    const bool onlyFly = dt > 0 && !originAccelerations_ && !orientations_ && !clipParticle_;
    const bool follow = lockToOrigin_ && !sameBits(&origin_.position, &previousOrigin_.position, sizeof(vec3));
    const vec3 shift{origin_.position.x - previousOrigin_.position.x, origin_.position.y - previousOrigin_.position.y,
                     origin_.position.z - previousOrigin_.position.z};
    vec3 gain{acceleration_.x * dt, acceleration_.y * dt, acceleration_.z * dt};
    for (int32_t i = 0; i < capacity_; ++i) {
        Particle& p = slots[i];
        if (!p.alive) {
            ++dead;
            continue;
        }
        if (onlyFly && flying(p) && p.life != 0.0f) {
            p.velocity.x += gain.x;
            p.velocity.y += gain.y;
            p.velocity.z += gain.z;
            p.position.x += p.velocity.x * dt;
            p.position.y += p.velocity.y * dt;
            p.position.z += p.velocity.z * dt;
            if (follow) {
                p.position.x += shift.x;
                p.position.y += shift.y;
                p.position.z += shift.z;
            }
            if (p.life >= 0) {
                p.life -= dt;
                if (p.life < 0) {
                    p.life = 0;
                    p.keepPosition = false;
                }
            }
            if constexpr (kCallback) callback(&p, context);
            continue;
        }
        if (p.life == 0.0f) {
            if (restart) {
                startParticle(p, i);
                if constexpr (kCallback) callback(&p, context);
            } else {
                p.alive = false;
                if (p.holdCount == 0) p.releaseOwner();
            }
        } else {
            if (!p.started) {
                startParticle(p, i);
                if (dt > 0) integrateParticle(p, i, dt);
            } else if (dt > 0 && !p.stopped) {
                integrateParticle(p, i, dt);
            }
            if constexpr (kCallback) callback(&p, context);
        }
        // A start sets the acceleration of all particles from here on.
        gain = vec3{acceleration_.x * dt, acceleration_.y * dt, acceleration_.z * dt};
    }
    return dead;
}

void qx_ParticleSystem::computeStartPosition(Particle& p, int32_t index) {
    if (emissionPoses_) {
        if (matrixDirty_) refreshMatrix();
        p.position = turn(matrix_, emissionPoses_[index].position);
    } else {
        p.position.setZero();
    }
    p.position.x += origin_.position.x + turnedOffset_.x;
    p.position.y += origin_.position.y + turnedOffset_.y;
    p.position.z += origin_.position.z + turnedOffset_.z;
    if (orientations_) {
        const Quaternion& q = emissionPoses_ ? emissionPoses_[index].q : kIdentity;
        orientations_[index].q.setProduct(q, origin_.q);
    }
}

void qx_ParticleSystem::startParticle(Particle& p, int32_t index) {
    qx_ExpParticleSystemType& type = *type_;
    if (!p.keepPosition) computeStartPosition(p, index);
    p.started = true;
    p.life = type.drawDuration();
    type.drawWorldVelocity(p.velocity);
    vec3 r;
    type.drawRelativeVelocity(r);
    if (matrixDirty_) refreshMatrix();
    r = turn(matrix_, r);
    const vec3 turnedAcceleration = turn(matrix_, type.relativeAcceleration);
    acceleration_ = vec3{type.worldAcceleration.x + turnedAcceleration.x, type.worldAcceleration.y + turnedAcceleration.y,
                         type.worldAcceleration.z + turnedAcceleration.z};
    p.velocity.x += r.x + emitterVelocity.x;
    p.velocity.y += r.y + emitterVelocity.y;
    p.velocity.z += r.z + emitterVelocity.z;
    if (!sameBits(&p.position, &origin_.position, sizeof p.position)) {
        const float s = type.drawOriginSpeed();
        vec3 d{p.position.x - origin_.position.x, p.position.y - origin_.position.y, p.position.z - origin_.position.z};
        if (s != 0) {
            vec3 push = d;
            if (Tools::setLength(push, s)) {
                p.velocity.x += push.x;
                p.velocity.y += push.y;
                p.velocity.z += push.z;
            }
        }
        if (originAccelerations_) {
            Tools::setLength(d, type.derivedOriginAcceleration());
            originAccelerations_[index] = d;
        }
    }
    if (orientations_) {
        orientations_[index].spinX = type.drawRotH();
        orientations_[index].spinZ = type.drawRotV();
    }
}

void qx_ParticleSystem::integrateParticle(Particle& p, int32_t index, float dt) {
    const vec3 old = p.position;
    p.velocity.x += acceleration_.x * dt;
    p.velocity.y += acceleration_.y * dt;
    p.velocity.z += acceleration_.z * dt;
    if (originAccelerations_) {
        const vec3& a = originAccelerations_[index];
        p.velocity.x += a.x * dt;
        p.velocity.y += a.y * dt;
        p.velocity.z += a.z * dt;
    }
    p.position.x += p.velocity.x * dt;
    p.position.y += p.velocity.y * dt;
    p.position.z += p.velocity.z * dt;
    if (orientations_) {
        OrientationRecord& o = orientations_[index];
        if (o.spinX != 0) {
            const float a = dt * o.spinX * 0.5f;
            o.q.setProduct(o.q, Quaternion{std::sin(a), 0, 0, std::cos(a)});
        }
        if (o.spinZ != 0) {
            const float a = dt * o.spinZ * 0.5f;
            o.q.setProduct(o.q, Quaternion{0, 0, std::sin(a), std::cos(a)});
        }
    }
    if (clipParticle_ && !sameBits(&old, &p.position, sizeof old)) collideParticle(old, p, index);
    if (lockToOrigin_ && !sameBits(&origin_.position, &previousOrigin_.position, sizeof origin_.position)) {
        p.position.x += origin_.position.x - previousOrigin_.position.x;
        p.position.y += origin_.position.y - previousOrigin_.position.y;
        p.position.z += origin_.position.z - previousOrigin_.position.z;
    }
    if (p.life >= 0) {
        p.life -= dt;
        if (p.life < 0) {
            p.life = 0;
            p.keepPosition = false;
        }
    }
}

void qx_ParticleSystem::collideParticle(const vec3& oldPosition, Particle& p, int32_t index) {
    qx_ScenePS* level = type_->collisionSystem();
    if (!level) return;
    RayCastResult result;
    const float* from = &oldPosition.x;
    if (level->castRay(result, from, &p.position.x, clipAll_ ? 0x3Fu : 1u, false, nullptr, nullptr, nullptr)) return;
    const vec3 incoming = p.velocity;
    const vec3 hit{result.hit.point[0], result.hit.point[1], result.hit.point[2]};
    vec3 toHit{hit.x - oldPosition.x, hit.y - oldPosition.y, hit.z - oldPosition.z};
    bool rest = false;
    if (toHit.isZero()) {
        // Blocked where it starts. A particle that came there from open
        // space (an eighth back along its way lies in the level) meets a
        // surface and must not pass through it; one that started inside
        // solid may fly out into the level, and rests where it is when its
        // new place is outside too.
        vec3 back = oldPosition;
        vec3 way = p.velocity;
        if (Tools::setLength(way, 0.125f)) back = vec3{back.x - way.x, back.y - way.y, back.z - way.z};
        if (level->containsPoint(&back.x)) {
            toHit = p.velocity;
        } else {
            if (level->containsPoint(&p.position.x)) return;
            rest = true;
        }
    }
    if (!rest) {
        vec3 n{result.hit.normal[0], result.hit.normal[1], result.hit.normal[2]};
        if (const float l = lengthOf(toHit); l != 0) toHit = vec3{toHit.x / l, toHit.y / l, toHit.z / l};
        if (dotOf(n, toHit) > 0) n = vec3{-n.x, -n.y, -n.z};
        const float nn = dotOf(n, n);
        const float k = nn != 0 ? -(dotOf(p.velocity, n) / nn) : 0.0f;
        const vec3 reflect{n.x * k, n.y * k, n.z * k};
        const float nl = lengthOf(n);
        const float off = nl != 0 ? 0.125f / nl : 0.0f;
        p.position = vec3{hit.x + n.x * off, hit.y + n.y * off, hit.z + n.z * off};
        if (!level->containsPoint(&p.position.x)) {
            p.position = oldPosition;
            rest = true;
        } else {
            const float b = type_->bounciness;
            if (b != 0) {
                p.velocity.x += 2 * reflect.x;
                p.velocity.y += 2 * reflect.y;
                p.velocity.z += 2 * reflect.z;
                Tools::setLength(p.velocity, lengthOf(p.velocity) * b);
            } else {
                p.velocity.setZero();
            }
            if (orientations_) {
                orientations_[index].spinX *= b;
                orientations_[index].spinZ *= b;
            }
            if (!acceleration_.isZero()) {
                const vec3 up{-acceleration_.x, -acceleration_.y, -acceleration_.z};
                if (Tools::angleBetween(up, n) < kQuarterPi) {
                    rest = p.velocity.isZero() ||
                           (Tools::angleBetween(p.velocity, n) < kQuarterPi &&
                            lengthOf(p.velocity) / lengthOf(acceleration_) < 0.05f);
                }
            }
        }
    }
    if (rest) {
        if (restart)
            p.life = 0;
        else
            p.stopped = true;
    }
    if (dotOf(incoming, incoming) >= kSoundSpeedSquared) collideSound(p.position);
}

void qx_ParticleSystem::collideSound(const vec3& at) {
    if (time_ - lastSoundTime_ < kSoundInterval) return;
    lastSoundTime_ = time_;
    ++collideSounds_;
    qx_SoundRef* sound = type_->collideSound.get();
    qx_SoundSystemRef** system = qx_SoundSystem_getSystem();
    if (sound && system && *system && !u_MTRefcount_isDead(sound))
        qx_SoundSystem_givePlay_qxsnd_rp3(*system, sound, &at.x);
}

// ---- counted references

ParticleSystemRef ParticleSystemRef::adopt(qx_ParticleSystem* system) {
    ParticleSystemRef r;
    r.p_ = system;
    if (system) system->ref();  // a new object's first ref takes over its construction count
    return r;
}

ParticleSystemRef& ParticleSystemRef::operator=(const ParticleSystemRef& other) {
    if (other.p_) other.p_->ref();
    qx_ParticleSystem* old = p_;
    p_ = other.p_;
    if (old) old->deref();
    return *this;
}

void ParticleSystemRef::reset() {
    if (qx_ParticleSystem* old = p_) {
        p_ = nullptr;
        old->deref();
    }
}
