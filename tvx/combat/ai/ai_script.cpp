// The opponent as the script object "AI": its handle (held weakly by
// scripts), method resolution ("AI::" + name, a script function before the
// native, then the global function of the name), its named values, the
// "AI::" natives and the notifications posted to the behaviour thread.
// Every native checks its arguments' count and kinds; a position or speed
// that is not finite fails the call.
#include <cmath>
#include <string_view>

#include "tvx/combat/ai/tvx_ai_controller.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/random.h"
#include "tvx/framework/script_dispatch.h"
#include "tvx/models/bounded_controller.h"
#include "tvx/models/model.h"
#include "tvx/models/model_version.h"
#include "tvx/models/typed_joint.h"
#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/players/model/player_model.h"
#include "tvx/players/tvx_player.h"
#include "tvx/scene/level_scene.h"
#include "tvx/scene/navigation_map.h"
#include "vorn2/refcount.h"
#include "vorn2/script.h"

namespace {

using Value = v_ScriptValue;

// An unchecked cast: it holds only for an object whose table is kScriptTable. The table's own
// callbacks are reached through that table, and fromScriptObject compares it before casting.
tvx_AIController* aiOf(v_ScriptObject* self) { return static_cast<tvx_AIController*>(self); }

// Built on the first call and then shared by every AI object, so callMethod always hands the same
// table to callScriptMethod.
ScriptMethodNames& aiNames() {
    static ScriptMethodNames names("AI");
    return names;
}

// The count is kept on the engine object and not on the controller. derefAI makes the same test
// for a null engine, so the two must change together or the weak count drifts.
void refAI(v_ScriptObject* self) {
    if (tvx_AIController* ai = aiOf(self); ai->engine) u_Refcount_weakRef(ai->engine);
}
void derefAI(v_ScriptObject* self) {
    if (tvx_AIController* ai = aiOf(self); ai->engine) u_Refcount_weakDeref(ai->engine);
}
bool aiDead(v_ScriptObject* self) { return aiOf(self)->isDead(); }
bool callAI(v_ScriptObject* self, const char* method, int count, Value* args, v_ScriptThread** thread) {
    return aiOf(self)->callMethod(method, count, args, thread);
}
bool getAIValue(v_ScriptObject* self, Value* result, const char* name) { return aiOf(self)->getValue(result, name); }
bool setAIValue(v_ScriptObject* self, const char* name, Value* value) { return aiOf(self)->setValue(name, value); }
bool isAI(v_ScriptObject* self, const char* typeName) { return aiOf(self)->isKindOf(typeName); }

// ---- argument kinds
bool isNumber(const Value& v) { return v.type == Value::Number; }
// Refuses NaN and both infinities, where isNumber looks at the kind alone.
bool isFiniteNumber(const Value& v) { return isNumber(v) && std::isfinite(v.payload.number); }
// A string value with a null text does not count as a string, so callers can hand payload.text on
// without a null test of their own.
bool isString(const Value& v) { return v.type == Value::String && v.payload.text; }
bool isVector(const Value& v) { return v.type == Value::Vector; }
// The kind is tested first because payload.v means something only in a vector value.
bool isFiniteVector(const Value& v) {
    return isVector(v) && std::isfinite(v.payload.v[0]) && std::isfinite(v.payload.v[1]) && std::isfinite(v.payload.v[2]);
}
vec3 vectorOf(const Value& v) { return vec3{v.payload.v[0], v.payload.v[1], v.payload.v[2]}; }

// The live object of a value whose type test accepts the name.
v_ScriptObject* liveObject(const Value& v, const char* typeName) {
    // The order matters: null is ruled out first, then a dead object, and only then is the
    // object's own table asked for its type. Any failure gives null, so callers need a single
    // test.
    v_ScriptObject* o = v.getObject();
    return o && !o->isDead() && o->table->isType(o, typeName) ? o : nullptr;
}
tvx_Player* livePlayerArg(const Value& v) { return tvx_Player::fromScriptObject(liveObject(v, "Player")); }
qx_Joint* liveJointArg(const Value& v) { return qx_Joint::fromScript(liveObject(v, "Joint")); }
// Tests both the script type name and the C++ type. The dynamic_cast gives null for a null joint
// as well as for a joint of another class.
qx_WaypointJoint* liveWaypointArg(const Value& v) {
    return dynamic_cast<qx_WaypointJoint*>(qx_Joint::fromScript(liveObject(v, "WaypointJoint")));
}

// Null when the caller passed no thread. The put helpers below then drop the result quietly, so a
// native need not know whether anyone wants its answer.
Value* resultOf(v_ScriptThread** thread) { return thread && *thread ? v_ScriptThread_getResult(*thread) : nullptr; }
void putNumber(v_ScriptThread** thread, float n) {
    if (Value* r = resultOf(thread)) r->setNumber(n);
}
void putVector(v_ScriptThread** thread, const vec3& v) {
    if (Value* r = resultOf(thread)) r->setVector(v.x, v.y, v.z);
}
void putObject(v_ScriptThread** thread, v_ScriptObject* o) {
    if (Value* r = resultOf(thread)) r->setObject(o);
}

// Without a running game the answer is 0, which makes playAct take its first argument.
float randomUnit() {
    qx_Game* game = qx_Game::getGame();
    return game ? randomUnitFloat(game->random()) : 0.0f;
}

// A native's arguments, with its AI; null self (not an AI) fails the call.
struct Call {
    // Built fresh by native() for each call. The ai is never null here, and args may be null only
    // when count is 0.
    tvx_AIController* ai;
    int count;
    Value* args;
    v_ScriptThread** thread;
};
using Native = bool (*)(Call& c);

// Turns a native written against Call into the plain function signature the script engine
// registers. F is a template argument, so each native gets a function of its own and no state has
// to be carried along.
template <Native F>
bool native(v_ScriptObject* self, int count, Value* args, v_ScriptThread** thread) {
    tvx_AIController* ai = tvx_AIController::fromScriptObject(self);
    // The one place where self, count and args are checked. Natives rely on it and index args
    // freely as long as they stay below count.
    if (!ai || count < 0 || (count > 0 && !args)) return false;
    Call c{ai, count, args, thread};
    return F(c);
}

bool oneNumber(const Call& c) { return c.count == 1 && isNumber(c.args[0]); }

// ---- the natives, in registration order

bool getLinkedDummy(Call& c) {
    // The joint is not tested for being dead.
    v_ScriptObject* o = c.count == 1 ? c.args[0].getObject() : nullptr;
    qx_Joint* joint = o && o->table->isType(o, "Joint") ? qx_Joint::fromScript(o) : nullptr;
    // Any other argument, or a wrong count, still counts as a successful call and leaves the
    // result as it was.
    if (joint) putObject(c.thread, tvx_AIController::findLinkedDummy(joint));
    return true;
}
bool setIgnoreEnemy(Call& c) {
    if (!oneNumber(c)) return false;
    c.ai->ignoreEnemy = c.args[0].isTrue();
    return true;
}
bool getIgnoreEnemy(Call& c) {
    putNumber(c.thread, c.ai->ignoreEnemy ? 1.0f : 0.0f);
    return true;
}
bool setMinAttackDistance(Call& c) {
    if (!oneNumber(c)) return false;
    c.ai->minAttackDistance = c.args[0].payload.number;
    return true;
}
bool getMinAttackDistance(Call& c) {
    putNumber(c.thread, c.ai->minAttackDistance);
    return true;
}
bool setCombatDistance(Call& c) {
    if (!oneNumber(c)) return false;
    c.ai->combatDistance = c.args[0].payload.number;
    return true;
}
bool getCombatDistance(Call& c) {
    putNumber(c.thread, c.ai->combatDistance);
    return true;
}

// Up to two groups, each a vector and up to two numbers: the destination
// with its speed and arrival speed, then the secondary position with its
// own. Without a destination first there is no move to make.
bool setMoving(Call& c) {
    // The leading vector is required for the loop below as well: it moves g from -1 to 0 on the
    // first pass, before groups[g] is read for a number.
    if (c.count < 1 || c.count > 6 || !isVector(c.args[0])) return false;
    struct Group {
        vec3 at{0, 0, 0};
        // -1 marks a number that was not given. goTo reads a speed of -1 as the run speed.
        float numbers[2] = {-1.0f, -1.0f};
        // How far the group is filled: 0 before its vector, 1 after it, 2 after one number, 3 when
        // both numbers are in.
        int k = 0;
    } groups[2];
    int g = -1;
    // For the arguments A, 200, 50, B, 120 the first group becomes A with 200 and 50, and the
    // second becomes B with 120 and -1. Values that are neither a vector nor a number, and a third
    // number within a group, are passed over without failing the call.
    for (int i = 0; i < c.count; ++i) {
        const Value& v = c.args[i];
        if (isVector(v)) {
            // A third vector fails the whole call. Nothing has been changed on the AI yet, since
            // goTo runs only after all arguments are read.
            if (g == 1 || !isFiniteVector(v)) return false;
            groups[++g].at = vectorOf(v);
            groups[g].k = 1;
        } else if (isNumber(v) && groups[g].k >= 1 && groups[g].k <= 2) {
            if (!std::isfinite(v.payload.number)) return false;
            groups[g].numbers[groups[g].k - 1] = v.payload.number;
            ++groups[g].k;
        }
    }
    const float speed = groups[0].numbers[0];
    // An arrival speed counts only beside a given speed: A, -1, 50 arrives at 0, just as A alone
    // does.
    const float arrival = speed == -1.0f || groups[0].numbers[1] == -1.0f ? 0.0f : groups[0].numbers[1];
    const bool accepted = c.ai->goTo(groups[0].at, speed, arrival);
    // The secondary position has to be set after goTo, which clears any pending one at its start.
    // It is skipped when no route was found, so it cannot be left armed for a move that never
    // began.
    if (g == 1 && accepted) {
        const float s2 = groups[1].numbers[0];
        // A speed of -1 takes its arrival speed down with it. setSecondaryPos then turns a speed
        // of 0 or less into the preferred speed and an arrival speed of 0 or less into 0.
        c.ai->setSecondaryPos(groups[1].at, s2, s2 == -1.0f ? -1.0f : groups[1].numbers[1]);
    }
    // A destination that cannot be reached is an answer of 0 and not a failed call; only bad
    // arguments fail.
    putNumber(c.thread, accepted ? 1.0f : 0.0f);
    return true;
}
bool setSecondaryPos(Call& c) {
    // Stricter than setMoving: every argument after the vector must be a finite number, and none
    // is skipped.
    if (c.count < 1 || c.count > 3 || !isFiniteVector(c.args[0])) return false;
    float numbers[2] = {-1.0f, -1.0f};
    for (int i = 1; i < c.count; ++i) {
        if (!isFiniteNumber(c.args[i])) return false;
        numbers[i - 1] = c.args[i].payload.number;
    }
    // This only arms the position. updateMoving heads for it once the current goal is reached, and
    // a later goTo disarms it again.
    c.ai->setSecondaryPos(vectorOf(c.args[0]), numbers[0], numbers[1]);
    return true;
}
bool getPosition(Call& c) {
    putVector(c.thread, c.ai->position);
    return true;
}
bool setTarget(Call& c) {
    if (c.count != 1) return false;
    // Three outcomes: a live player becomes the target, a false value clears it, and a true value
    // that is not a live player leaves the old target in place.
    if (tvx_Player* p = livePlayerArg(c.args[0]))
        c.ai->target = u_WeakPtr<tvx_Player>(p);
    else if (!c.args[0].isTrue())
        c.ai->target.reset();
    // Runs in all three cases, after the target is settled, so the refresh works with the final
    // choice.
    c.ai->refreshScriptValues();
    return true;
}
bool trigger(Call& c) {
    tvx_PlayerController* pc = c.ai->liveController();
    // Comes before the argument checks, so without a live controller even wrong arguments succeed
    // and do nothing.
    if (!pc) return true;
    if ((c.count != 1 && c.count != 2) || !isNumber(c.args[0])) return false;
    // A missing second argument, or one that is not a number, means on.
    const bool on = c.count == 2 && isNumber(c.args[1]) ? c.args[1].isTrue() : true;
    const float mode = c.args[0].payload.number;
    // The cast cuts toward zero, so the open range -1 to 2 gives index 0 or 1 only: -0.5 becomes 0
    // and 1.9 becomes 1. NaN fails both comparisons and is ignored, as is a number outside the
    // range.
    if (mode > -1.0f && mode < 2.0f) pc->aiFire[int(mode)] = on;
    return true;
}
bool canSeePlayer(Call& c) {
    tvx_Player* p = nullptr;
    // With no arguments the current target is tested. Once there are arguments the first must be a
    // live player; there is no falling back to the target.
    if (c.count == 0)
        p = c.ai->liveTarget();
    else
        p = livePlayerArg(c.args[0]);
    // The defaults for the second to fourth arguments: an angle in degrees and two distances,
    // passed to canSee in this order.
    float numbers[3] = {180.0f, 2000.0f, 300.0f};
    for (int i = 1; i < c.count && i < 4; ++i) {
        // A wrong kind drops the player, so the script gets 0 and not a failed call. Arguments
        // past the fourth are not looked at.
        if (!isNumber(c.args[i])) p = nullptr;
        else numbers[i - 1] = c.args[i].payload.number;
    }
    // The angle goes from degrees to radians here: the default 180 becomes about 3.14159.
    const bool seen = p && c.ai->canSee(p, numbers[0] * 0.017453292519943295f, numbers[1], numbers[2]);
    putNumber(c.thread, seen ? 1.0f : 0.0f);
    return true;
}
bool stopMoving(Call& c) {
    // Only the state changes. The route, the goal and a pending secondary position stay as they
    // were.
    c.ai->moveState = tvx_AIController::AIM_STOPPED;
    return true;
}
bool isMoving(Call& c) {
    const int32_t s = c.ai->moveState;
    // A stuck body counts as moving, because it is walking to an escape point and updateStuck then
    // plans the interrupted move again.
    putNumber(c.thread, s == tvx_AIController::AIM_MOVING || s == tvx_AIController::AIM_STUCK ? 1.0f : 0.0f);
    return true;
}
// "walk" with a true value runs and "run" with one walks: scripts rely on
// it.
bool walk(Call& c) {
    // Without exactly one argument there is nothing to invert: walk then clears running and run
    // sets it.
    c.ai->running = c.count == 1 ? c.args[0].isTrue() : false;
    return true;
}
bool run(Call& c) {
    c.ai->running = c.count == 1 ? !c.args[0].isTrue() : true;
    return true;
}
bool getTargetPosition(Call& c) {
    // This is the answer when the target, its state or its body is gone; the call still succeeds.
    vec3 at{0, 0, 0};
    if (tvx_Player* t = c.ai->liveTarget(); t && t->state()) {
        // A body that has died is let go from the player's state on the way, so this getter can
        // change the target player.
        if (t->state()->model.isDead())
            t->state()->model.reset();
        else if (qx_Model* m = t->state()->model.get(); m->state())
            at = m->state()->position;
    }
    putVector(c.thread, at);
    return true;
}
bool setAccuracy(Call& c) {
    if (!oneNumber(c)) return false;
    // Without a live controller the number is dropped and the call still succeeds.
    if (tvx_PlayerController* pc = c.ai->liveController()) pc->aimAccuracy = c.args[0].payload.number;
    return true;
}
bool getTarget(Call& c) {
    putObject(c.thread, c.ai->target ? c.ai->target->scriptObject() : nullptr);
    return true;
}
bool getPlayer(Call& c) {
    putObject(c.thread, c.ai->player ? c.ai->player->scriptObject() : nullptr);
    return true;
}
bool polyCollisionDistance(Call& c) {
    if ((c.count != 2 && c.count != 3) || !isFiniteVector(c.args[0]) || !isFiniteVector(c.args[1])) return false;
    // The AI's own radius serves when the third argument is missing or is not a number.
    float r = float(c.ai->radius);
    if (c.count == 3 && isNumber(c.args[2])) {
        // A radius the map cannot take as a whole number fails.
        if (!(std::fabs(c.args[2].payload.number) < 1073741824.0f)) return false;
        // The number is finite and smaller than 2^30 here, as the negated comparison above turns
        // NaN away too. That keeps the cast to int32_t below within range.
        r = c.args[2].payload.number;
    }
    const vec3 from = vectorOf(c.args[0]), to = vectorOf(c.args[1]);
    const float full = from.distance(to);
    qx_Scene* s = c.ai->liveScene();
    NavMap* nav = s ? s->navigationMap() : nullptr;
    // Without a navigation map the whole way counts as free.
    float result = full;
    if (nav) {
        // The map's answer says whether anything stands in the way; the
        // free fraction is the distance (none off the map).
        float f = 0.0f;
        // The radius is cut to a whole number, so 20.9 is tested as 20.
        nav->clearFraction(from, to, int32_t(r), f);
        // With 200 units between the points and a free fraction of 0.25 the result is 50.
        result = f * full;
    }
    putNumber(c.thread, result);
    return true;
}
bool setFacing(Call& c) {
    if (c.count != 1 || !isFiniteVector(c.args[0])) return false;
    // Stored even without a live controller, so s_look_at_point reads back the new point although
    // the view did not turn.
    c.ai->lookAtPoint = vectorOf(c.args[0]);
    if (tvx_PlayerController* pc = c.ai->liveController()) {
        vec3 cam{0, 0, 0};
        pc->getCamPos(cam);
        // The direction is taken from the camera and not from the body's origin, so that the line
        // of sight runs through the point.
        pc->setLookDirection(c.ai->lookAtPoint.sub(cam));
    }
    return true;
}
bool getCenteredOrigin(Call& c) {
    if (c.count != 1) return false;
    tvx_Player* p = livePlayerArg(c.args[0]);
    // The qualified name is needed, since the bare one is this native. Without a live player or
    // body the call succeeds and leaves the result alone.
    if (p && p->liveModel()) putVector(c.thread, tvx_AIController::getCenteredOrigin(p));
    return true;
}
bool getAIController(Call& c) {
    putObject(c.thread, c.ai->scriptObject());
    return true;
}
bool acquireTarget(Call& c) {
    // Any count other than one passes false.
    c.ai->acquireTarget(c.count == 1 && c.args[0].isTrue());
    return true;
}
bool hasReachedLocation(Call& c) {
    if (c.count != 1 || !isFiniteVector(c.args[0])) return false;
    // True within 4 units of the body, as hasReached compares the squared distance with 16, or
    // when the body passed through the point between positionBefore and now.
    putNumber(c.thread, c.ai->hasReached(vectorOf(c.args[0]), c.ai->positionBefore) ? 1.0f : 0.0f);
    return true;
}
bool getWaypoint(Call& c) {
    if (c.count != 1 || !isString(c.args[0])) return false;
    putObject(c.thread, c.ai->findWaypoint(c.args[0].payload.text));
    return true;
}
bool executeWaypoint(Call& c) {
    if (c.count != 1) return false;
    if (qx_WaypointJoint* w = liveWaypointArg(c.args[0])) {
        // The thread is handed on, so executeWaypoint can work with the calling script's thread;
        // nothing is put into the result here.
        c.ai->executeWaypoint(w, c.thread);
        return true;
    }
    // A live joint that is not a waypoint is accepted and nothing is executed; anything else fails
    // the call.
    return liveJointArg(c.args[0]) != nullptr;
}
bool getThread(Call& c) {
    putObject(c.thread, c.ai->scriptThread ? v_ScriptThread_getThisScriptObject(*c.ai->scriptThread) : nullptr);
    return true;
}
bool setBasePatrolWaypoint(Call& c) {
    if (c.count != 1) return false;
    // A name is passed on and the call succeeds whatever it refers to, while an object has to be a
    // live waypoint or the call fails.
    if (isString(c.args[0])) {
        c.ai->setBasePatrolWaypointByName(c.args[0].payload.text);
        return true;
    }
    qx_WaypointJoint* w = liveWaypointArg(c.args[0]);
    if (!w) return false;
    c.ai->setBasePatrolWaypoint(w);
    return true;
}
bool updateScriptVals(Call& c) {
    c.ai->refreshScriptValues();
    return true;
}
bool patrol(Call& c) {
    if (c.count == 1 && isString(c.args[0])) c.ai->setBasePatrolWaypointByName(c.args[0].payload.text);
    // Only records the request, which scripts can read back as s_requested_state; no movement
    // starts here.
    c.ai->requestedState = 3;
    return true;
}
bool goToWaypoint(Call& c) {
    if (c.count != 1 || !isString(c.args[0])) return false;
    c.ai->goToWaypoint(c.args[0].payload.text);
    return true;
}
bool getJointPos(Call& c) {
    if (c.count != 2) return false;
    // The name and the player may come in either order. If the first argument is no string, the
    // second has to be the name, which the test below makes sure of.
    const bool nameFirst = isString(c.args[0]);
    const Value& name = c.args[nameFirst ? 0 : 1];
    tvx_Player* p = livePlayerArg(c.args[nameFirst ? 1 : 0]);
    if (!isString(name) || !p) return false;
    // A player without a body has no joints to tell of.
    if (!p->liveModel()) return true;
    vec3 at{0, 0, 0};
    c.ai->getJointWorldPos(p, name.payload.text, at);
    putVector(c.thread, at);
    return true;
}
bool getNextWaypoint(Call& c) {
    // A missing argument, or one that is no live waypoint, goes on as null and does not fail the
    // call.
    qx_WaypointJoint* current = c.count >= 1 ? liveWaypointArg(c.args[0]) : nullptr;
    qx_WaypointJoint* previous = c.count >= 2 ? liveWaypointArg(c.args[1]) : nullptr;
    putObject(c.thread, c.ai->chooseNextWaypoint(current, previous));
    return true;
}
bool useEntities(Call& c) {
    c.ai->useEntities();
    return true;
}
bool playAct(Call& c) {
    if (c.count < 1) return false;
    // Picks one of the arguments at random: with three of them, a random 0.7 gives int(2.1), which
    // is index 2.
    int index = int(randomUnit() * float(c.count));
    // Keeps the index inside the arguments should the random number, or the rounding of the
    // product, reach the full count.
    if (index >= c.count) index = c.count - 1;
    auto* m = dynamic_cast<tvx_PlayerModel*>(c.ai->liveModel());
    // If the chosen argument is no string, or the body is no player model, nothing plays and no
    // other argument is tried.
    if (isString(c.args[index]) && m) m->playActByName(c.args[index].payload.text);
    return true;
}
bool stopAct(Call& c) {
    if (auto* m = dynamic_cast<tvx_PlayerModel*>(c.ai->liveModel())) m->stopAct();
    return true;
}
bool crouch(Call& c) {
    // Without exactly one argument the crouch is switched on.
    if (tvx_PlayerController* pc = c.ai->liveController()) pc->forcedCrouch = c.count == 1 ? c.args[0].isTrue() : 1;
    return true;
}
bool radiusOf(Call& c) {
    putNumber(c.thread, float(c.ai->radius));
    return true;
}
bool aimAtPlayer(Call& c) {
    if (c.count != 1 && c.count != 2) return false;
    tvx_Player* p = livePlayerArg(c.args[0]);
    // Only a wrong count fails. A player who is gone, or a second argument that is no string,
    // leaves the aim as it was.
    if (!p || (c.count == 2 && !isString(c.args[1]))) return true;
    c.ai->aimAt(p, c.count == 2 ? c.args[1].payload.text : "Bip01 Spine3");
    return true;
}
bool getBeacon(Call& c) {
    if (c.count < 1 || c.count > 6 || !isString(c.args[0])) return false;
    // Without a scene there is nothing to search: the call succeeds and the result is left alone.
    if (!c.ai->liveScene()) return true;
    // Falls back both for an argument that is absent and for one that is not a number, so scripts
    // can skip a middle argument by passing something else.
    auto number = [&](int i, float fallback) {
        return i < c.count && isNumber(c.args[i]) ? c.args[i].payload.number : fallback;
    };
    const bool hidden = c.count > 3 && c.args[3].isTrue();
    // A dead joint, or a value that is no joint, becomes null, the same as leaving the argument
    // out.
    qx_Joint* excluded = c.count > 5 ? liveJointArg(c.args[5]) : nullptr;
    putObject(c.thread, c.ai->findBeacon(c.args[0].payload.text, number(1, 0.0f), number(2, 2028.0f), hidden,
                                         number(4, 100.0f), excluded));
    return true;
}
bool setLookWhereMove(Call& c) {
    if (c.count != 1) return false;
    c.ai->lookWhereMove = c.args[0].isTrue();
    return true;
}

struct Registration {
    const char* name;
    ScriptMethodFunction fn;
};
// A native can be called by scripts only through a row here. The names carry the "AI::" prefix
// under which callMethod looks methods up.
const Registration kNatives[] = {
    {"AI::getLinkedDummy", native<getLinkedDummy>},
    {"AI::setIgnoreEnemy", native<setIgnoreEnemy>},
    {"AI::getIgnoreEnemy", native<getIgnoreEnemy>},
    {"AI::setMinAttackDistance", native<setMinAttackDistance>},
    {"AI::getMinAttackDistance", native<getMinAttackDistance>},
    {"AI::setCombatDistance", native<setCombatDistance>},
    {"AI::getCombatDistance", native<getCombatDistance>},
    {"AI::setMoving", native<setMoving>},
    {"AI::setSecondaryPos", native<setSecondaryPos>},
    // One operation under two names.
    {"AI::getTargetDistance", native<setSecondaryPos>},
    {"AI::getPosition", native<getPosition>},
    {"AI::setTarget", native<setTarget>},
    {"AI::trigger", native<trigger>},
    {"AI::canSeePlayer", native<canSeePlayer>},
    {"AI::stopMoving", native<stopMoving>},
    {"AI::isMoving", native<isMoving>},
    {"AI::walk", native<walk>},
    {"AI::run", native<run>},
    {"AI::getTargetPosition", native<getTargetPosition>},
    {"AI::setAccuracy", native<setAccuracy>},
    {"AI::getTarget", native<getTarget>},
    {"AI::getPlayer", native<getPlayer>},
    {"AI::polyCollisionDistance", native<polyCollisionDistance>},
    {"AI::setFacing", native<setFacing>},
    {"AI::getCenteredOrigin", native<getCenteredOrigin>},
    {"AI::getAIController", native<getAIController>},
    {"AI::acquireTarget", native<acquireTarget>},
    {"AI::hasReachedLocation", native<hasReachedLocation>},
    {"AI::getWaypoint", native<getWaypoint>},
    {"AI::executeWaypoint", native<executeWaypoint>},
    {"AI::getThread", native<getThread>},
    {"AI::setBasePatrolWaypoint", native<setBasePatrolWaypoint>},
    {"AI::updateScriptVals", native<updateScriptVals>},
    {"AI::patrol", native<patrol>},
    {"AI::goToWaypoint", native<goToWaypoint>},
    {"AI::getJointPos", native<getJointPos>},
    {"AI::getNextWaypoint", native<getNextWaypoint>},
    {"AI::useEntities", native<useEntities>},
    {"AI::playAct", native<playAct>},
    {"AI::stopAct", native<stopAct>},
    {"AI::crouch", native<crouch>},
    {"AI::radius", native<radiusOf>},
    {"AI::aimAtPlayer", native<aimAtPlayer>},
    {"AI::getBeacon", native<getBeacon>},
    {"AI::setLookWhereMove", native<setLookWhereMove>},
};

// A missing value or one of another kind stores 0 and does not keep the old number.
void setNumberFrom(float& field, const Value* v) { field = v && isNumber(*v) ? v->payload.number : 0.0f; }

}  // namespace

// Its address also identifies an AI handle, see fromScriptObject. The entries are positional and
// have to follow the field order of v_ScriptObjectTable.
const v_ScriptObjectTable tvx_AIController::kScriptTable = {refAI,      derefAI,    aiDead, callAI,
                                                            getAIValue, setAIValue, isAI};

void tvx_AIController::registerScriptFunctions() {
    for (const Registration& r : kNatives) v_ScriptObject_registerMethodFunction(r.name, r.fn);
}

tvx_AIController* tvx_AIController::fromScriptObject(v_ScriptObject* object) {
    // Compares the table's address and not the type name, which makes the cast in aiOf valid.
    // Whether the AI is dead is not tested.
    return object && object->table == &kScriptTable ? aiOf(object) : nullptr;
}

// A script's call enters through callAI and comes here; when a native is chosen, it returns to
// this object through native<F>, which checks self again.
bool tvx_AIController::callMethod(const char* method, int count, v_ScriptValue* args, v_ScriptThread** thread) {
    // "AI::" and a name longer than 251 characters is refused (and
    // logged) by the names' table and tried as a global function only.
    return callScriptMethod(aiNames(), this, method, count, args, thread);
}

// An exact match, upper and lower case included; no other type name is accepted, and null is
// answered with false.
bool tvx_AIController::isKindOf(const char* typeName) const { return typeName && std::string_view(typeName) == "AI"; }

bool tvx_AIController::getValue(v_ScriptValue* result, const char* name) {
    if (!result || !name) return false;
    const std::string_view n(name);
    auto object = [&](v_ScriptObject* o) { result->setObject(o); };
    // Each value is read from the fields at the moment of the call. A name that matches none of
    // these goes on to the engine's global lookup.
    if (n == "radius") result->setNumber(float(radius));
    else if (n == "s_fire_time_m0") result->setNumber(fireTime[0]);
    else if (n == "s_fire_time_m1") result->setNumber(fireTime[1]);
    else if (n == "s_state") result->setNumber(float(scriptState));
    else if (n == "s_player") object(player ? player->scriptObject() : nullptr);
    else if (n == "s_aic") object(scriptObject());
    else if (n == "s_self_pos") result->setVector(position.x, position.y, position.z);
    else if (n == "s_script_thread") object(liveThread() ? v_ScriptThread_getThisScriptObject(*scriptThread) : nullptr);
    else if (n == "s_script_name") result->setString(behaviourName.c_str());
    else if (n == "s_target") object(target ? target->scriptObject() : nullptr);
    else if (n == "s_target_pos") result->setVector(targetPos.x, targetPos.y, targetPos.z);
    else if (n == "s_target_distance") result->setNumber(targetDistance);
    else if (n == "s_base_patrol_waypoint_name") result->setString(basePatrolWaypointName.c_str());
    else if (n == "s_base_patrol_waypoint") object(liveBasePatrolWaypoint());
    else if (n == "s_requested_state") result->setNumber(float(requestedState));
    else if (n == "s_target_angle") result->setNumber(targetAngle_);
    else if (n == "s_look_where_move") result->setNumber(lookWhereMove ? 1.0f : 0.0f);
    else if (n == "s_walk_speed") result->setNumber(walkSpeed);
    else if (n == "s_run_speed") result->setNumber(runSpeed);
    else if (n == "s_preferred_speed") result->setNumber(preferredSpeed());
    else if (n == "s_combat_distance") result->setNumber(combatDistance);
    else if (n == "s_min_attack_distance") result->setNumber(minAttackDistance);
    else if (n == "s_look_at_point") result->setVector(lookAtPoint.x, lookAtPoint.y, lookAtPoint.z);
    else if (n == "s_spawn_joint") object(spawnJointOwner.isDead() ? nullptr : spawnJoint);
    else if (n == "s_investigate_pos") result->setVector(investigatePos.x, investigatePos.y, investigatePos.z);
    else return v_ScriptObject__sGlobalGetValue(result, name);
    return true;
}

// Names that getValue answers but that are absent here, such as s_self_pos, s_target_pos and
// s_target_distance, are read-only and return false. A known name with a value of the wrong kind
// still returns true.
bool tvx_AIController::setValue(const char* name, v_ScriptValue* value) {
    if (!name) return false;
    const std::string_view n(name);
    const bool number = value && isNumber(*value);
    const bool vector = value && isVector(*value);
    // The integer part of a number; an out-of-range one stores 0.
    auto integer = [&]() {
        // Reads value without a null test, so callers must have seen number to be true first.
        const float f = value->payload.number;
        // 2147483520 is the largest float below 2^31, so whatever passes fits an int32_t. The
        // fraction is cut: 3.9 gives 3 and -3.9 gives -3. NaN fails the comparison and stores 0.
        return std::fabs(f) < 2147483520.0f ? int32_t(f) : 0;
    };
    if (n == "s_fire_time_m0") setNumberFrom(fireTime[0], value);
    else if (n == "s_fire_time_m1") setNumberFrom(fireTime[1], value);
    else if (n == "s_state") scriptState = number ? integer() : 0;
    else if (n == "s_target") {
        // Unlike AI::setTarget, a false value does not clear the target, and the script values are
        // not refreshed.
        v_ScriptObject* o = value ? value->getObject() : nullptr;
        if (o && o->table->isType(o, "Player"))
            if (tvx_Player* p = tvx_Player::fromScriptObject(o)) target = u_WeakPtr<tvx_Player>(p);
    } else if (n == "s_base_patrol_waypoint_name") {
        // Stores the text only; the waypoint itself is not looked up here.
        if (value && isString(*value)) basePatrolWaypointName = value->payload.text;
    } else if (n == "s_base_patrol_waypoint") {
        if (qx_WaypointJoint* w = value ? liveWaypointArg(*value) : nullptr) {
            basePatrolWaypoint = w;
            // The owner is kept weakly beside the joint, so the two have to change together.
            basePatrolWaypointOwner = u_WeakPtr<wire_Object>(w->owner());
        }
    } else if (n == "s_requested_state") {
        // A value of another kind keeps the old request, whereas s_state falls to 0.
        if (number) requestedState = integer();
    } else if (n == "s_target_angle") {
        if (number) targetAngle_ = value->payload.number;
    } else if (n == "s_look_where_move") lookWhereMove = value && value->isTrue();
    else if (n == "s_walk_speed") setNumberFrom(walkSpeed, value);
    else if (n == "s_run_speed") setNumberFrom(runSpeed, value);
    else if (n == "s_combat_distance") setNumberFrom(combatDistance, value);
    else if (n == "s_min_attack_distance") setNumberFrom(minAttackDistance, value);
    else if (n == "s_look_at_point") {
        if (vector) lookAtPoint = vectorOf(*value);
    } else if (n == "s_investigate_pos") {
        if (vector) investigatePos = vectorOf(*value);
    } else return false;
    return true;
}

// ---- notifications

void tvx_AIController::notifyShotHeard(const vec3& at, float shotRadius) {
    // Without a live behaviour thread the message is dropped; none of these notifications is kept
    // for later.
    v_ScriptThread* t = liveThread();
    if (!t) return;
    v_ScriptValue where, reach;
    where.setVector(at.x, at.y, at.z);
    reach.setNumber(shotRadius);
    v_ScriptThread_postMessage(t, kShotMessage, &where, &reach);
}

void tvx_AIController::notifyDamaged(tvx_Player* attacker, const DamageRecord& damage) {
    // The message carries the attacker's script object, so a missing or dead attacker means no
    // message at all.
    if (!attacker || attacker->isDead()) return;
    v_ScriptThread* t = liveThread();
    if (!t) return;
    v_ScriptValue who, amounts;
    who.setObject(attacker->scriptObject());
    // The two amounts travel as x and y of one vector, because a message carries just two values.
    amounts.setVector(damage.amounts[0], damage.amounts[1], 0.0f);
    v_ScriptThread_postMessage(t, kDamagedMessage, &who, &amounts);
}

void tvx_AIController::notifyKilled(tvx_Player*, tvx_Player*) {
    v_ScriptThread* t = liveThread();
    if (!t) return;
    // The message has no content, yet the post takes two values, so the same empty one fills both
    // places. The two players are not passed on.
    v_ScriptValue none;
    v_ScriptThread_postMessage(t, kKilledMessage, &none, &none);
}

bool tvx_AIController::notifyUsed(tvx_PlayerController* user, int32_t command, const vec3& at) {
    tvx_Player* by = user && !user->isDead() ? user->livePlayer() : nullptr;
    // False means that no live player stands behind the use. With one the answer is true, even
    // when there is no thread to receive the message.
    if (!by) return false;
    if (v_ScriptThread* t = liveThread()) {
        // The two values hold the user and the place, so the command travels in the message
        // number: command 2 is posted as kUsedMessageBase + 2.
        v_ScriptValue who, where;
        who.setObject(by->scriptObject());
        where.setVector(at.x, at.y, at.z);
        // Wraps rather than overflows for a command near the limit.
        v_ScriptThread_postMessage(t, int32_t(uint32_t(kUsedMessageBase) + uint32_t(command)), &who, &where);
    }
    return true;
}
