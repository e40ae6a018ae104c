#pragma once
// What the players tell and ask a computer opponent's brain: that its
// player was hurt, that a shot was fired near it, whom it follows. The
// brain is held by its player (tvx_Player::ai) and reached through this
// interface.
#include "tvx/framework/vec3.h"

#include <cstdint>

class tvx_Player;
class tvx_PlayerController;
struct DamageRecord;

class tvx_PlayerBrain {
public:
    virtual ~tvx_PlayerBrain() = default;
    // The brain's player was hurt by `attacker` (null: no player).
    virtual void notifyDamaged(tvx_Player* attacker, const DamageRecord& damage) = 0;
    // A human player fired at `position`; it is heard within `radius`.
    virtual void notifyShotHeard(const vec3& position, float radius) = 0;
    // The brain's player follows `leader`.
    virtual bool isFollowing(tvx_Player* leader) {
        (void)leader;
        return false;
    }
    // A player used the brain's player (`number` the use menu's entry, 0
    // for a plain use); false when the brain does not listen.
    virtual bool notifyUsed(tvx_PlayerController* user, int32_t number, const vec3& vector) {
        (void)user;
        (void)number;
        (void)vector;
        return false;
    }
};
