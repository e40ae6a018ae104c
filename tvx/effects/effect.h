#pragma once
// One live effect: placed in the level (free, on a model's joint, or riding
// a particle), it plays its type's creation sound, lights the scene with the
// type's lights, spawns the type's sub, sequenced and periodic effects and
// ends when its life has run out. On a client effects are local objects; on
// the server only direct spawns make one, which replicates with its type and
// placement and only counts its life down there. Every effect kind derives
// from it.
#include <cstdint>
#include <list>
#include <vector>

#include "tvx/effects/effect_spawn_entry.h"
#include "tvx/framework/object_binding.h"
#include "tvx/framework/quaternion.h"
#include "vorn2/clock.h"
#include "vorn2/sound.h"

class Light;
class ModelJoint;
struct Particle;
class qx_EffectType;
class qx_Model;

class qx_Effect : public wire_Object {
public:
    // The remaining life of an effect that lives until it is destroyed.
    static constexpr double kUnlimited = -1.0;

    struct PeriodicTimer {
        u_WeakPtr<qx_EffectType> type;
        float period = 0;
        float elapsed = 0;
    };

    qx_Effect(qx_EffectType* type, const JointPose& frame, qx_Model* parent, std::int32_t joint, bool makeVersion);
    // From creation data (the type and the placement) or a saved record.
    qx_Effect(const char** cursor, const char* end, bool fromSave, bool makeVersion);
    ~qx_Effect() override;

    // ---- replicated object
    void destroy() override;
    void ageTo(const u_Time& time) override;
    int getTypeId() override;
    const char* getTypeName() override { return "qx_Effect"; }
    wire_Version* cloneMainVersion() override;
    void constructObject() override;
    void postSave(wire_SavedGame* saver) override;
    bool postLoad(wire_SavedGame* loader, int phase) override;
    void createdFrom(wire_Observer* observer) override;
    void finalize() override;
    int _saveFixupCount() override;
    int _saveSerializeLength() override;
    bool _saveSerialize(char** cursor, char*** fixups) override;

    // Sets stopping and ends the effect; kinds with particles let them die
    // out first.
    virtual void stop();
    // Begins the visible life: sound, lights, sub-effects, the sequence and
    // the periodic timers. False when the effect cannot start (it is then
    // destroyed by the caller).
    virtual bool start();

    // The world has taken the effect in: it takes its scene, places itself
    // and, on a client without start delay, starts.
    void addedToWorld();
    void constructVersion(wire_Version* version);
    void randomizeOrientation();
    void placeAtParent();
    // The parent's joint of the effect's joint id, resolved again (after a
    // load).
    void resolveJoint(std::int32_t id);
    void updatePlacement(double seconds);
    bool isBeyondCreationDistance();
    void createLights();
    void moveLights();
    void spawnSubEffects();
    void startNextSequencedEffect();
    void initPeriodicEffects();
    void updatePeriodicEffects(double seconds);

    // ---- fields
    // The live type, null once it is gone (a dead reference is dropped).
    qx_EffectType* type();
    qx_Model* parent();
    EffectSpawnEntry& placement() { return placement_; }
    const JointPose& frame() const { return frame_; }
    void setFrame(const JointPose& frame) { frame_ = frame; }
    const JointPose& localFrame() const { return localFrame_; }
    const Quaternion& orientationOffset() const { return orientationOffset_; }
    const vec3& velocity() const { return velocity_; }
    void setVelocity(const vec3& v) { velocity_ = v; }
    double remainingLife() const { return remainingLife_; }
    float startDelayLeft() const { return startDelayLeft_; }
    bool isAttached() const { return attached_; }
    bool hasAged() const { return aged_; }
    bool hasStarted() const { return started_; }
    bool isStopping() const { return stopping_; }
    std::int32_t jointId() const { return jointId_; }
    ModelJoint* joint() const { return joint_; }
    // The index of the next sequenced type; the count of them at the end.
    std::int32_t sequencePosition() const { return sequencePosition_; }
    qx_Effect* currentSequencedEffect() const;
    const std::vector<u_WeakPtr<qx_Effect>>& spawnedEffects() const { return spawned_; }
    const std::vector<PeriodicTimer>& periodicTimers() const { return timers_; }
    const std::vector<Light*>& lights() const { return lights_; }
    qx_SoundInstanceRef* sound() const { return sound_; }
    const u_Time& lastTime() const { return lastTime_; }

    // The particle the effect rides on, as one of its holders; following
    // another lets go of the one before.
    Particle* followedParticle() const { return followed_; }
    void followParticle(Particle* particle);
    void releaseFollowedParticle();

protected:
    struct NoVersion {};
    qx_Effect(NoVersion, qx_EffectType* type, const JointPose& frame, qx_Model* parent, std::int32_t joint);
    qx_Effect(NoVersion, const char** cursor, const char* end, bool fromSave);
    void finishConstruction(bool makeVersion);
    // Reads the creation data or the saved record; kinds read their own
    // fields after the base's and then build the version.
    virtual bool readCreation(const char** cursor, const char* end);
    virtual bool readSave(const char** cursor, const char* end);
    void finishStreamConstruction(const char** cursor, const char* end, bool fromSave, bool makeVersion);
    // Seconds from the last ageing to `time`; last time moves on.
    double takeElapsed(const u_Time& time);
    void releaseSound();
    void destroyLights();
    // For kinds that end only once their particles have died.
    void setStopping() { stopping_ = true; }

private:
    friend class qx_EffectVersion;
    qx_Effect* spawnChild(qx_EffectType* type, bool attach);
    void applyPlacement();

    u_WeakPtr<qx_EffectType> type_;
    EffectSpawnEntry placement_;
    std::vector<u_WeakPtr<qx_Effect>> spawned_;
    u_WeakPtr<qx_Effect> currentSequenced_;
    std::int32_t sequencePosition_ = 0;
    Quaternion orientationOffset_{0, 0, 0, 1};
    u_Time lastTime_ = 0;
    double remainingLife_ = 0;
    JointPose localFrame_;
    JointPose frame_;
    u_WeakPtr<qx_Model> parent_;
    std::int32_t jointId_ = 0;
    ModelJoint* joint_ = nullptr;
    bool attached_ = false;
    bool aged_ = false;
    bool started_ = false;
    bool stopping_ = false;
    float startDelayLeft_ = 0;
    std::vector<PeriodicTimer> timers_;
    vec3 velocity_{0, 0, 0};
    qx_SoundInstanceRef* sound_ = nullptr;
    std::vector<Light*> lights_;
    std::vector<std::list<Light*>::iterator> lightSlots_;
    Particle* followed_ = nullptr;
    u_WeakPtr<wire_Object> scene_;
};

// The version of every effect: no fields; its creation data is the type and
// the placement.
class qx_EffectVersion : public wire_Version {
public:
    explicit qx_EffectVersion(wire_Object* object) : wire_Version(object) {}
    qx_EffectVersion(wire_Object* object, float time, const char** cursor, const char* end)
        : wire_Version(object, time, cursor, end) {}
    qx_EffectVersion(wire_Object* object, const char** cursor, const char* end) : wire_Version(object, cursor, end) {}
    qx_EffectVersion(const qx_EffectVersion& other) = default;

    wire_Version* clone() override { return new qx_EffectVersion(*this); }
    int fixupCount(wire_Version* source, unsigned forcedGroups) override;
    int serializeLength(wire_Version* source, unsigned forcedGroups) override;
    bool _serializeObject(wire_Version* source, char** cursor, char*** fixups, wire_Version* second) override;

private:
    qx_Effect* effect() const;
};

wire_Object* createEffectObject(const char** cursor, const char* end, bool fromSave);
