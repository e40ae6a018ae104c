#pragma once
// What the damage code asks of the players: the players' classes answer it
// once they are built, so that explosions, damage areas, damage over time
// and projectiles need nothing of them but this. Without an answerer a
// hit treats every victim as a plain controller and every attacker as
// unscaled.
#include <cstdint>

#include "tvx/framework/quaternion.h"
#include "tvx/framework/vec3.h"

class qx_BoundedController;
class qx_Model;
class wire_Object;
class tvx_TrackedDamage;

class tvx_CombatPlayers {
public:
    virtual ~tvx_CombatPlayers() = default;
    // The player a player controller drives; null for any other controller.
    virtual wire_Object* playerOf(qx_BoundedController* controller) = 0;
    // The player's live controller, or null.
    virtual qx_BoundedController* controllerOf(wire_Object* player) = 0;
    // The player's live model, or null.
    virtual qx_Model* modelOf(wire_Object* player) = 0;
    // True for the player's own model and the weapon model it carries.
    virtual bool isOwnModel(wire_Object* player, qx_Model* model) = 0;
    // The pair times the player's offensive multipliers.
    virtual void applyOffensiveModifiers(wire_Object* player, float& health, float& stamina) = 0;
    // Hands a running damage over time to the player's private half, which
    // keeps its own reference; false without one.
    virtual bool addTrackedDamage(wire_Object* player, tvx_TrackedDamage* damage) = 0;
    // Shows the effect on the player's model at the joint, placed by the
    // frame (none: at the joint itself), keeping at most `maximum` of it.
    virtual void attachEffect(wire_Object* player, wire_Object* effect, const JointPose* frame, int32_t joint,
                              int32_t maximum) = 0;
    // The hit report of a player controller's private half.
    virtual void recordHit(qx_BoundedController* controller, const vec3& from, float damage) = 0;
    // True when the controller is a player controller of a remote client's
    // player and the hit-mesh bound of the id is its head.
    virtual bool isRemoteHead(qx_BoundedController* controller, int32_t boundId) = 0;
    // The angle in radians between the controller's view and the point.
    virtual float angleToPoint(qx_BoundedController* controller, const vec3& point) = 0;
    // Sends the player's client its blind time in seconds.
    virtual void sendBlindTime(qx_BoundedController* controller, float seconds) = 0;
};

// The answerer the players installed, or null.
tvx_CombatPlayers* combatPlayers();
void setCombatPlayers(tvx_CombatPlayers* players);

// The pair scaled by the attacker's offensive multipliers when there is an
// attacker and an answerer.
void applyOffensive(wire_Object* attacker, float& health, float& stamina);
