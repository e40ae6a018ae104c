#pragma once
// What a player's movement reads of its player type: a model type that
// describes a player implements this beside its other player values
// (tvx_PlayerTypeValues, which holds the health and stamina spans).
#include <cstdint>

#include "tvx/players/movement/push_rules.h"

class qx_Model;

class tvx_PlayerMoveValues {
public:
    virtual ~tvx_PlayerMoveValues() = default;

    // "run_speed", "walk_speed", "jump_speed", "climb_ability".
    virtual float runSpeed() const = 0;
    virtual float walkSpeed() const = 0;
    virtual float jumpSpeed() const = 0;
    virtual int32_t climbAbility() const = 0;
    // "min_fall_vel", "non_damage_fall_vel", "fall_health_damage",
    // "fall_stamina_damage".
    virtual tvx_FallRule fallRule() const = 0;
    // "jump_stamina": the stamina a jump costs.
    virtual float jumpStamina() const = 0;

    // The values of a model's type, or null for a model of another type.
    static tvx_PlayerMoveValues* of(qx_Model* model);
};
