#pragma once
// A particle system: the local simulation of one cloud of particles on one
// machine. A fixed array of slots, an emitter pose (the origin) that the
// owner moves every frame, and a step that starts, moves, spins, bounces,
// stops and expires particles under the rules of its type. It draws
// nothing: its owner reads the particles (handed to a callback every step)
// and places its lights, models and effects there. Only the saved game
// records it, through its type.
#include <cstdint>

#include "engine/runtime/shared/refcount.h"
#include "tvx/framework/mat3.h"
#include "tvx/framework/quaternion.h"
#include "tvx/framework/vec3.h"

class qx_ExpParticleSystemType;
class qx_ParticleSystem;
class SaveChunkReader;
class SaveChunkWriter;

// One slot. The owner reference is weak: it keeps the system's memory (and
// so this slot) readable for holders after the system's last counted
// reference has gone.
struct Particle {
    uint32_t holdCount;
    bool alive;
    bool started;
    bool keepPosition;  // a (re)start leaves the position as it is
    bool stopped;       // at rest on a surface: neither moves nor ages
    int32_t index;
    vec3 velocity;
    float life;  // seconds left; negative never runs out; exactly 0 is spent
    vec3 position;
    int32_t userValue;
    qx_ParticleSystem* owner;

    void init(qx_ParticleSystem* system, int32_t user, int32_t slot);
    // Holders keep a slot from being reused, alive or dead.
    void hold() { ++holdCount; }
    void releaseHold();
    void releaseOwner();
    // The orientation record's quaternion, or the shared identity when the
    // system keeps none.
    const Quaternion& orientation() const;
};

// The base of the contexts owners hand to each step's callback.
struct qx_PSysFuncParms {
    virtual ~qx_PSysFuncParms() = default;
};

using ParticleCallback = void (*)(Particle* particle, qx_PSysFuncParms* context);

class qx_ParticleSystem : public u_Refcount {
public:
    // Creation flags.
    static constexpr uint32_t kOrientations = 1;
    static constexpr uint32_t kEmissionPoses = 2;
    // A collision makes a sound from this speed on; a system plays at most
    // one such sound in this many seconds of its own time, however many of
    // its particles hit.
    static constexpr float kSoundSpeedSquared = 625.0f;
    static constexpr float kSoundInterval = 0.1f;
    // The fewest bytes a slot's saved fields take.
    static constexpr int kSavedSlotBytes = 34;

    // Per particle: spin rates (radians per second) and the orientation.
    struct OrientationRecord {
        float spinX, spinZ;
        Quaternion q;
    };

    // Made only by the type's newSystem.
    qx_ParticleSystem(qx_ExpParticleSystemType* type, int32_t capacity, uint32_t creationFlags);
    ~qx_ParticleSystem() override;
    qx_ParticleSystem(const qx_ParticleSystem&) = delete;
    qx_ParticleSystem& operator=(const qx_ParticleSystem&) = delete;

    // Kills every living particle; unheld ones let go of the system.
    void finalize() override;

    void setOrigin(const JointPose& pose);
    // The filled slot, or null when every slot is alive or held.
    Particle* emit(const JointPose* pose, int32_t userValue);
    // The per-frame step: every living particle is handed to the callback
    // (when there is one) after its move.
    void advance(float dt, ParticleCallback callback, qx_PSysFuncParms* context);

    // Null once the type is dead (the reference is then dropped).
    qx_ExpParticleSystemType* getType();
    int32_t particleIndex(const Particle* particle) const { return int32_t(particle - particles_); }
    Particle* particleAt(int32_t index) const;

    // The saved form; load reads what save wrote into a system constructed
    // with the same capacity and creation flags, and fails on anything
    // short or out of range.
    void save(SaveChunkWriter& out) const;
    bool load(SaveChunkReader& in);

    // The next system constructed takes this serial or a higher one.
    static void reserveSerial(int32_t serial);

    vec3 emitterVelocity{0, 0, 0};  // the owner's, added to every start velocity
    bool restart = false;           // spent particles start again

    int32_t capacity() const { return capacity_; }
    int32_t deadCount() const { return deadCount_; }
    int32_t serial() const { return serial_; }
    uint32_t creationFlags() const { return creationFlags_; }
    int32_t cursor() const { return cursor_; }
    float time() const { return time_; }
    const JointPose& origin() const { return origin_; }
    const JointPose& previousOrigin() const { return previousOrigin_; }
    const vec3& acceleration() const { return acceleration_; }
    const vec3& turnedOffset() const { return turnedOffset_; }
    Particle* particles() const { return particles_; }
    const OrientationRecord* orientations() const { return orientations_; }
    const vec3* originAccelerations() const { return originAccelerations_; }
    // Collision sounds asked for so far.
    int32_t collideSounds() const { return collideSounds_; }

private:
    // The step's walk over the slots; the number found empty.
    template <bool kCallback>
    int32_t stepSlots(float dt, ParticleCallback callback, qx_PSysFuncParms* context);
    void refreshMatrix();
    void startParticle(Particle& p, int32_t index);
    void computeStartPosition(Particle& p, int32_t index);
    void integrateParticle(Particle& p, int32_t index, float dt);
    void collideParticle(const vec3& oldPosition, Particle& p, int32_t index);
    void collideSound(const vec3& at);
    bool loadHead(const uint8_t* begin, const uint8_t* end);

    qx_ExpParticleSystemType* type_;  // weak
    JointPose origin_;
    JointPose previousOrigin_;
    bool clipParticle_ = false;
    bool lockToOrigin_ = false;
    bool matrixDirty_ = true;
    bool clipAll_ = false;
    vec3* originAccelerations_ = nullptr;
    vec3 acceleration_{0, 0, 0};
    vec3 turnedOffset_{0, 0, 0};
    vec3 offset_{0, 0, 0};
    bool hasOffset_ = false;
    int32_t capacity_;
    int32_t deadCount_ = 0;
    Particle* particles_ = nullptr;
    int32_t cursor_ = 0;
    OrientationRecord* orientations_ = nullptr;
    JointPose* emissionPoses_ = nullptr;
    float time_ = 0.0f;
    mat3 matrix_;
    uint32_t creationFlags_;
    int32_t serial_;
    float lastSoundTime_;
    int32_t collideSounds_ = 0;
};

// A counted reference to a particle system.
class ParticleSystemRef {
public:
    ParticleSystemRef() = default;
    // Takes over a new system's first reference.
    static ParticleSystemRef adopt(qx_ParticleSystem* system);
    ParticleSystemRef(const ParticleSystemRef& other) : p_(other.p_) { take(); }
    ParticleSystemRef& operator=(const ParticleSystemRef& other);
    ~ParticleSystemRef() { reset(); }

    qx_ParticleSystem* get() const { return p_; }
    qx_ParticleSystem* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    void reset();

private:
    void take() {
        if (p_) p_->ref();
    }
    qx_ParticleSystem* p_ = nullptr;
};
