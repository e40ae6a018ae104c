#pragma once
// Lasting damage: damage over time on one player (a tracked-damage type
// and its running instances, which the victim's private half steps) and
// damage areas in the level (a damage-volume type and its live areas,
// which the level pulses). The types are read from "TrackedDamage" and
// "DamageVolume" description blocks and held by the level by name; they
// are counted objects of this process only, never replicated.
#include <cstdint>
#include <string>

#include "vorn2/god.h"
#include "tvx/effects/save_chunks.h"
#include "tvx/framework/object_binding.h"
#include "tvx/framework/quaternion.h"

class qx_BoundedController;
class qx_Scene;
class tvx_Scene;
class tvx_TrackedDamage;

// The level's scene of a weak owner reference, or null once it is gone
// (the reference is then released).
tvx_Scene* liveOwnerScene(u_WeakPtr<wire_Object>& owner);

class tvx_TrackedDamageType : public wire_Object, public v_GODFileObject {
public:
    tvx_TrackedDamageType(const char* name, qx_Scene* owner);
    // From its saved record, in the loading scene; null when the record
    // ends early or its name is longer than a type's may be.
    static u_RefPtr<tvx_TrackedDamageType> load(SaveChunkReader& in, qx_Scene* owner);
    void save(SaveChunkWriter& out);

    int getTypeId() override { return 0; }
    const char* getName() override { return name.c_str(); }
    void finalize() override;
    void setProperty(const char* key, const v_GODValue* value, int32_t kind) override;

    // Starts a running instance on the victim player for the attacker (may
    // be null) at the joint (-1 for none), shows the type's effect on the
    // victim's model, and returns the instance.
    u_RefPtr<tvx_TrackedDamage> inflict(wire_Object* victim, wire_Object* attacker, const JointPose& frame,
                                        int32_t joint);

    float healthPerSecond = 0.0f;
    float staminaPerSecond = 0.0f;
    uint32_t damageTypeMask = 0xFFFFFFFFu;
    float duration = 10.0f;
    int32_t maxTrackedEffects = 0;
    bool trackJointBase = true;
    u_RefPtr<wire_Object> effect;
    u_WeakPtr<wire_Object> owner;
    std::string name;
};

class tvx_TrackedDamage : public wire_Object {
public:
    // The empty instance a saved record is read into.
    tvx_TrackedDamage() = default;
    tvx_TrackedDamage(tvx_TrackedDamageType* type, wire_Object* attacker, int32_t joint);

    int getTypeId() override { return 0; }
    void finalize() override;

    // One step of dt on the victim's controller (may be null): the damage
    // of min(dt, time left) seconds. False when the instance is over (its
    // type gone or its time out) and leaves the list instead.
    bool apply(qx_BoundedController* victim, float dt);

    void save(SaveChunkWriter& out);
    // False when the record ends early; the type is found by name in the
    // scene.
    bool load(SaveChunkReader& in, tvx_Scene* scene);

    float timeLeft = 0.0f;
    u_WeakPtr<wire_Object> attacker;
    int32_t joint = -1;
    float healthPerSecond = 0.0f;
    float staminaPerSecond = 0.0f;
    u_RefPtr<tvx_TrackedDamageType> type;
};

class tvx_DamageVolumeType : public wire_Object, public v_GODFileObject {
public:
    tvx_DamageVolumeType(const char* name, qx_Scene* owner);
    static u_RefPtr<tvx_DamageVolumeType> load(SaveChunkReader& in, qx_Scene* owner);
    void save(SaveChunkWriter& out);

    int getTypeId() override { return 0; }
    const char* getName() override { return name.c_str(); }
    void finalize() override;
    void setProperty(const char* key, const v_GODValue* value, int32_t kind) override;
    // The minimum distance left at -1 becomes the radius; a period that
    // would never let a pulse step end is told.
    void end() override;

    // Places an area at the frame for the attacker (may be null) when the
    // level's limit lets it.
    void spawnVolume(const JointPose& frame, wire_Object* attacker);

    float health = 0.0f;
    float stamina = 0.0f;
    uint32_t damageTypeMask = 0xFFFFFFFFu;
    float duration = 10.0f;
    float period = 0.5f;
    float radius = 100.0f;
    int32_t maxWithinDistance = -1;
    float minDistance = -1.0f;
    u_RefPtr<wire_Object> effect;
    u_WeakPtr<wire_Object> owner;
    std::string name;
};

class tvx_DamageVolume : public wire_Object {
public:
    tvx_DamageVolume() = default;
    // Starts the type's effect at the frame.
    tvx_DamageVolume(tvx_DamageVolumeType* type, const JointPose& frame, wire_Object* attacker);
    // From its saved record; the type is found again by name in the
    // loading scene, the effect not started again. Null when the record
    // ends early.
    static u_RefPtr<tvx_DamageVolume> load(SaveChunkReader& in, tvx_Scene* scene);
    void save(SaveChunkWriter& out);

    int getTypeId() override { return 0; }
    void finalize() override;

    JointPose frame;
    u_WeakPtr<wire_Object> attacker;
    float pulseTimer = 0.0f;
    float timeLeft = 0.0f;
    u_RefPtr<tvx_DamageVolumeType> type;
    float health = 0.0f;
    float stamina = 0.0f;
};

// A description number truncated toward zero into an int32, saturating
// past its range (0 for what is no number).
int32_t truncatedInt(float value);
