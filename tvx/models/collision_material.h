#pragma once
// One surface material of a model type, declared by a "Material" block of
// the folder's "COLLISION.MAT": whether it swallows projectiles, the sound
// of a foot on it, and the effects it shows for kinds of damage.
#include <cstdint>
#include <string>
#include <vector>

#include "tvx/framework/object_binding.h"
#include "tvx/framework/sound_services.h"
#include "vorn2/god.h"

class qx_CollisionMat final : public v_GODFileObject {
public:
    // The owner (the scene) is held weakly. The footstep sound is the sound
    // system's "footstep" until a block names another.
    qx_CollisionMat(const char* name, wire_Object* owner);
    ~qx_CollisionMat();
    qx_CollisionMat(const qx_CollisionMat&) = delete;
    qx_CollisionMat& operator=(const qx_CollisionMat&) = delete;

    // Keys compared without case: "absorb_projectiles" (number),
    // "foot_step_sound" (string), the list "addDamageEffect" (damage types,
    // effect name).
    void setProperty(const char* name, const v_GODValue* value, int32_t kind) override;
    void call(const char* name, int32_t count, const v_GODValue* values, const int32_t* kinds) override;

    // The effect of the first entry whose mask shares a bit with `mask`
    // that resolves; an entry's name is resolved once, through the owner.
    // Null without a live owner.
    wire_Object* getEventEffect(uint32_t mask);

    // Drops the footstep sound, the owner and the effect entries.
    void release();

    const std::string& name() const { return name_; }
    bool absorbsProjectiles() const { return absorbProjectiles_; }
    qx_SoundRef* footstepSound() const { return footstep_.get(); }

    struct DamageEffect {
        uint32_t mask;
        std::string effectName;
        u_WeakPtr<wire_Object> effect;  // once resolved
    };
    const std::vector<DamageEffect>& damageEffects() const { return effects_; }

private:
    // The live owner; a dead one is dropped.
    wire_Object* liveOwner();

    u_WeakPtr<wire_Object> owner_;
    std::string name_;
    bool absorbProjectiles_ = false;
    std::vector<DamageEffect> effects_;
    SoundRef footstep_;
};

// The sound of that name in the sound system, null when there is none.
qx_SoundRef* findSound(const char* name);
