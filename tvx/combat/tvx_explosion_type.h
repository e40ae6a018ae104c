#pragma once
// A blast: an effect to show and area damage around the frame it goes off
// at, with damage over time for each player caught. Read from an
// "Explosion" description block, held by the level by name; a counted
// object of this process only, never replicated.
#include <cstdint>
#include <string>

#include "tvx/effects/save_chunks.h"
#include "tvx/framework/object_binding.h"
#include "tvx/framework/quaternion.h"
#include "vorn2/god.h"

class qx_BoundedController;
class qx_Scene;
class tvx_TrackedDamageType;

class tvx_ExplosionType : public wire_Object, public v_GODFileObject {
public:
    tvx_ExplosionType(const char* name, qx_Scene* owner);
    // From its saved record; the damage over time is found again by name
    // in the loading scene. Null when the record ends early.
    static u_RefPtr<tvx_ExplosionType> load(SaveChunkReader& in, qx_Scene* owner);
    void save(SaveChunkWriter& out);

    int getTypeId() override { return 0; }
    const char* getName() override { return name.c_str(); }
    void finalize() override;
    void setProperty(const char* key, const v_GODValue* value, int32_t kind) override;

    // Goes off at the frame for the attacker player (may be null): the
    // effect, then the area damage of health × healthScale and stamina ×
    // staminaScale.
    void explode(const JointPose& frame, wire_Object* attacker, float healthScale, float staminaScale);

    // The area damage's word on one victim: a player caught gets the damage
    // over time, its per-second values times the victim's share.
    void onVictim(qx_BoundedController* victim, wire_Object* source, float share, int32_t joint,
                  const JointPose& frame);

    float health = 0.0f;
    float stamina = 0.0f;
    uint32_t damageTypeMask = 0xFFFFFFFFu;
    float radius = 0.0f;
    float flashTime = 0.0f;
    u_RefPtr<wire_Object> effect;
    u_WeakPtr<wire_Object> owner;
    std::string name;
    u_RefPtr<tvx_TrackedDamageType> trackedDamage;
    bool impactNotify = true;
};
