#pragma once
// What a player's controller reads of its player type: a model type that
// describes a player implements this beside its model-type side, and the
// controller finds it through its player model's type.
#include "tvx/players/tvx_private_player.h"

class qx_Model;

class tvx_PlayerTypeValues {
public:
    virtual ~tvx_PlayerTypeValues() = default;

    // "ai_turn_rate": radians per second at an angle difference of 0
    // (which 0) and of π (which 1).
    virtual float aiTurnRate(int which) const = 0;
    // "crouch_speed_adj": the speed factor while crouching.
    virtual float crouchSpeedAdjust() const = 0;
    // "min_health" to "max_health", and "min_stamina" to the greatest
    // stamina: the spans health and stamina pack over.
    virtual tvx_PackRange healthRange() const = 0;
    virtual tvx_PackRange staminaRange() const = 0;
    // The time the server's per-frame update of the type's controllers
    // has run.
    virtual void addAccumulatedTime(float dt) = 0;

    // The player type of a model, or null for a model of another type.
    static tvx_PlayerTypeValues* of(qx_Model* model);
};
