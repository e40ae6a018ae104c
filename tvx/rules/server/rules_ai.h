#pragma once
// What the rules ask of the brain of a computer player (a bot or a
// monster): the AI controller answers it. A brain is a counted game object
// that also derives from this interface; the rules make one through the
// maker the AI installs at the game's start, keep it in their list and hand
// its player a weak reference.
#include <cstdint>

#include "tvx/framework/refcount_api.h"
#include "tvx/framework/vec3.h"

class ModelJoint;
class tvx_PlayerController;
class wire_Object;
struct v_ScriptObject;

class tvx_RulesAI {
public:
    virtual ~tvx_RulesAI() = default;
    virtual void update(float dt) = 0;
    virtual void notifyKilled() = 0;
    virtual void notifyShotHeard(const vec3& position, float radius) = 0;
    // Starts the behaviour again after a spawn.
    virtual void restart() = 0;
    // The joint a monster started at; the base patrol waypoint.
    virtual void setStartJoint(ModelJoint* joint) = 0;
    virtual void setBasePatrolWaypoint(ModelJoint* joint) = 0;
    // The brain as the script object "AI".
    virtual v_ScriptObject* scriptObject() = 0;
};

// The rules' pass over their players' steps. While one is open, the brains
// share one look at the players (teams, cheats, where the bodies stand),
// taken when first asked for: nothing in a brain's step changes them. The
// rules start it again after a step that may change them (a spawn, a
// death, a change of state).
class tvx_BrainsPass {
public:
    tvx_BrainsPass();
    ~tvx_BrainsPass();
    tvx_BrainsPass(const tvx_BrainsPass&) = delete;
    tvx_BrainsPass& operator=(const tvx_BrainsPass&) = delete;
    void restart();
    // A number for the look being shared, 0 while no pass is open: a look
    // taken under one number holds while it stays.
    static uint64_t current();
};

// A brain for the controller running the named behaviour; null when none
// can be made.
using tvx_AIMaker = u_RefPtr<wire_Object> (*)(tvx_PlayerController* controller, const char* behaviour);
tvx_AIMaker aiMaker();
void setAIMaker(tvx_AIMaker maker);

// The brain behind a counted object, or null.
tvx_RulesAI* rulesAIOf(wire_Object* brain);
