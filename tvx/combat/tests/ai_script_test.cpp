// The opponent's script interface: method resolution, the natives' argument
// rules, the named values and the messages posted to the behaviour thread.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tvx/combat/tests/ai_arena.h"
#include "tvx/framework/random.h"
#include "tvx/framework/tests/log_file.h"
#include "tvx/models/bounded_controller.h"
#include "vorn2/script.h"

using ai_arena::Arena;

namespace {

v_ScriptValue num(float n) {
    v_ScriptValue v;
    v.setNumber(n);
    return v;
}
v_ScriptValue vec(float x, float y, float z) {
    v_ScriptValue v;
    v.setVector(x, y, z);
    return v;
}
v_ScriptValue str(const char* s) {
    v_ScriptValue v;
    v.setString(s);
    return v;
}
v_ScriptValue obj(v_ScriptObject* o) {
    v_ScriptValue v;
    v.type = v_ScriptValue::Handle;
    v.setObject(o);
    return v;
}

// Each test gets a brain on a body at (-500, 0, 40) that has been restarted and updated once, and
// a separate script thread whose result slot receives what the natives answer. The thread belongs
// to the fixture, not to the brain, so it stays usable when a test ends the brain's own behaviour
// thread.
struct Scripted : Arena {
    void SetUp() override {
        Arena::SetUp();
        cell = v_ScriptKernel_newThread();
        b = body({-500, 0, 40});
        ai = brain(b);
        ai->restart();
        ai->update(0.02f);
    }
    void TearDown() override {
        // TearDown also runs after a SetUp that stopped early. The cell starts null, so there is
        // then nothing to release. The reference is given back before the arena is taken down.
        if (cell) u_Refcount_deref(*cell);
        Arena::TearDown();
    }
    v_ScriptValue& result() { return *v_ScriptThread_getResult(*cell); }
    // The call as a script makes it on the AI's handle; the result starts
    // empty.
    bool call(const char* method, std::vector<v_ScriptValue> args = {}) {
        // Clearing the slot first keeps the answer of an earlier call from passing for this one.
        // The returned bool says whether the call was accepted. The native's own answer is in
        // result(), so a call can return true and still answer 0.
        result() = v_ScriptValue();
        return ai->callMethod(method, int(args.size()), args.data(), cell);
    }
    // A result that is not a number reads as -999, so a native that leaves the slot empty fails a
    // comparison with 0 or 1. Where a test gives an upper bound it needs a lower one too, since
    // -999 is below any such bound.
    float number() { return result().type == v_ScriptValue::Number ? result().payload.number : -999.0f; }

    v_ScriptThread** cell = nullptr;
    Body b;
    tvx_AIController* ai = nullptr;
};

}  // namespace

// Both method names must behave alike, so one loop runs the same checks on each. The handle is
// compared by identity: the method and the named value must both give the brain's own script
// object. The kind test is case-sensitive.
TEST_F(Scripted, TheOwnHandleAndTheSecondaryPositionUnderTwoNames) {
    ASSERT_TRUE(call("getAIController"));
    EXPECT_EQ(result().getObject(), ai->scriptObject());
    v_ScriptValue aic;
    ASSERT_TRUE(ai->getValue(&aic, "s_aic"));
    EXPECT_EQ(aic.getObject(), ai->scriptObject());
    EXPECT_TRUE(ai->isKindOf("AI"));
    EXPECT_FALSE(ai->isKindOf("ai"));

    for (const char* name : {"setSecondaryPos", "getTargetDistance"}) {
        SCOPED_TRACE(name);
        // Cleared for each name, so the flag seen after the call was raised by that call and not
        // by the previous round.
        ai->secondaryPending = false;
        EXPECT_TRUE(call(name, {vec(1, 2, 3), num(50)}));
        EXPECT_TRUE(ai->secondaryPending);
        EXPECT_EQ(ai->secondaryPos, (vec3{1, 2, 3}));
        EXPECT_EQ(ai->secondarySpeed, 50.0f);
        // The call gave a position and a speed but no arrival speed, and the omitted one becomes
        // 0.
        EXPECT_EQ(ai->secondaryArrivalSpeed, 0.0f);
        // Refused here are a call without a position, a speed that is a string, a fourth argument
        // and a vector with a component that is not a number.
        EXPECT_FALSE(call(name));
        EXPECT_FALSE(call(name, {vec(1, 2, 3), str("fast")}));
        EXPECT_FALSE(call(name, {vec(1, 2, 3), num(1), num(2), num(3)}));
        EXPECT_FALSE(call(name, {vec(std::numeric_limits<float>::quiet_NaN(), 2, 3)}));
    }
    // A name too long for the method buffer is refused with a log line,
    // then tried as a global function.
    LogFile log("tvxai_log");
    // 252 letters are one too many and 251 are the longest name accepted. Both calls return false
    // because no such function exists, so the log tells them apart: its count goes to 1 with the
    // first call and stays there with the second.
    EXPECT_FALSE(call(std::string(252, 'x').c_str()));
    EXPECT_EQ(log.count("Script method name too long for AI"), 1);
    EXPECT_FALSE(call(std::string(251, 'x').c_str()));
    EXPECT_EQ(log.count("Script method name too long for AI"), 1);
}

TEST_F(Scripted, SetMovingTakesUpToTwoGroupsOfAVectorAndTwoNumbers) {
    const vec3 dest{-500, 500, 40}, second{-300, 500, 40};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // One argument list and what it must leave behind. speed and arrival belong to the first
    // vector, secondSpeed and secondArrival to the second. When ok is false the loop does not look
    // at the remaining fields.
    struct Case {
        const char* what;
        std::vector<v_ScriptValue> args;
        bool ok;
        float speed, arrival;
        bool secondary;
        float secondSpeed, secondArrival;
    };
    const v_ScriptValue d = vec(dest.x, dest.y, dest.z), s = vec(second.x, second.y, second.z);
    // Numbers belong to the last vector before them. In {d, s, 80} the second vector closes the
    // first group, so 80 becomes the secondary speed and the first group keeps the default of 300.
    // A speed of -1 also selects the default, 300 for the first group and 100 for the second, and
    // the arrival after it is then ignored: {d, -1, 20} gives 300 and 0. Six arguments fill both
    // groups, so seven are refused.
    const Case cases[] = {
        {"a destination", {d}, true, 300, 0, false, 0, 0},
        {"its speed", {d, num(150)}, true, 150, 0, false, 0, 0},
        {"its speed and arrival", {d, num(150), num(20)}, true, 150, 20, false, 0, 0},
        {"a speed of -1 drops the arrival", {d, num(-1), num(20)}, true, 300, 0, false, 0, 0},
        {"an arrival of -1", {d, num(150), num(-1)}, true, 150, 0, false, 0, 0},
        {"both groups in full", {d, num(150), num(20), s, num(80), num(10)}, true, 150, 20, true, 80, 10},
        {"a secondary position with a speed", {d, s, num(80)}, true, 300, 0, true, 80, 0},
        {"a secondary speed of -1", {d, s, num(-1), num(10)}, true, 300, 0, true, 100, 0},
        {"other kinds are skipped", {d, str("x"), num(150)}, true, 150, 0, false, 0, 0},
        {"a third vector", {d, s, s}, false, 0, 0, false, 0, 0},
        {"nothing", {}, false, 0, 0, false, 0, 0},
        {"seven", {d, num(1), num(2), s, num(3), num(4), num(5)}, false, 0, 0, false, 0, 0},
        {"no destination first", {num(150), d}, false, 0, 0, false, 0, 0},
        {"a destination not finite", {vec(nan, 0, 0)}, false, 0, 0, false, 0, 0},
        {"a speed not finite", {d, num(nan)}, false, 0, 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // No case expects -7, so a call that leaves either field unwritten fails the comparisons
        // below.
        ai->cruiseSpeed = ai->arrivalSpeed = -7.0f;
        ai->secondaryPending = false;
        ASSERT_EQ(call("setMoving", c.args), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(number(), 1.0f) << "the move was planned";
        EXPECT_EQ(ai->cruiseSpeed, c.speed);
        EXPECT_EQ(ai->arrivalSpeed, c.arrival);
        EXPECT_EQ(ai->secondaryPending, c.secondary);
        if (!c.secondary) continue;
        EXPECT_EQ(ai->secondaryPos, second);
        EXPECT_EQ(ai->secondarySpeed, c.secondSpeed);
        EXPECT_EQ(ai->secondaryArrivalSpeed, c.secondArrival);
    }
    // A refused move arms no secondary position.
    ASSERT_TRUE(call("setMoving", {vec(3000, 3000, 40), s}));
    EXPECT_EQ(number(), 0.0f);
    EXPECT_FALSE(ai->secondaryPending);
}

TEST_F(Scripted, SightTriggersTargetsAndTheRunningFlag) {
    // No target: 0, and the call succeeds; a non-number second argument: 0.
    ASSERT_TRUE(call("canSeePlayer"));
    EXPECT_EQ(number(), 0.0f);
    // The enemy stands straight ahead of the brain along y, 600 units away and on the other team.
    // The distances checked below follow from this.
    Body enemy = body({-500, 600, 40}, 2);
    ASSERT_TRUE(call("canSeePlayer", {obj(enemy.player->scriptObject())}));
    EXPECT_EQ(number(), 1.0f);
    // The same enemy was seen one call earlier, so the 0 comes from the string argument and not
    // from the view. The call is still accepted.
    ASSERT_TRUE(call("canSeePlayer", {obj(enemy.player->scriptObject()), str("wide")}));
    EXPECT_EQ(number(), 0.0f);
    ASSERT_TRUE(call("canSeePlayer", {obj(enemy.player->scriptObject()), num(90), num(500), num(500)}));
    EXPECT_EQ(number(), 0.0f) << "600 away, 500 allowed";

    // setTarget: a player is taken, a true value of another kind keeps it,
    // a false one clears it.
    ASSERT_TRUE(call("setTarget", {obj(enemy.player->scriptObject())}));
    EXPECT_EQ(ai->liveTarget(), enemy.player);
    // The distance is right immediately after setTarget, with no update of the brain in between.
    EXPECT_FLOAT_EQ(ai->targetDistance, 600.0f);
    ASSERT_TRUE(call("setTarget", {num(1)}));
    EXPECT_EQ(ai->liveTarget(), enemy.player);
    // Without an argument the native looks for the current target. The same call answered 0 at the
    // start of the test, when there was none.
    ASSERT_TRUE(call("canSeePlayer"));
    EXPECT_EQ(number(), 1.0f) << "the target";
    ASSERT_TRUE(call("setTarget", {num(0)}));
    EXPECT_EQ(ai->liveTarget(), nullptr);
    EXPECT_FALSE(call("setTarget"));

    // trigger: mode 0 primary, 1 secondary, on unless a false number.
    ASSERT_TRUE(call("trigger", {num(0)}));
    EXPECT_EQ(b.controller->aiFire[0], 1);
    // The secondary trigger is switched on first, so the 0 read afterwards shows that the second
    // call released it.
    ASSERT_TRUE(call("trigger", {num(1), num(1)}));
    ASSERT_TRUE(call("trigger", {num(1), num(0)}));
    EXPECT_EQ(b.controller->aiFire[1], 0);
    // An unknown mode is accepted as a call, while a missing mode or one given as a string is
    // refused, even when the text reads "0".
    ASSERT_TRUE(call("trigger", {num(7)}));
    EXPECT_FALSE(call("trigger"));
    EXPECT_FALSE(call("trigger", {str("0")}));

    // "walk" with a true value runs; "run" with one walks.
    struct Flag {
        const char* method;
        std::vector<v_ScriptValue> args;
        bool running;
    };
    // For walk the flag takes the truth of the argument, for run its opposite, and a missing
    // argument counts as false. So walk with 1 gives true, run with 1 gives false and run with 0
    // gives true.
    for (const Flag& f : {Flag{"walk", {}, false}, Flag{"walk", {num(1)}, true}, Flag{"run", {}, true},
                          Flag{"run", {num(1)}, false}, Flag{"run", {num(0)}, true}}) {
        SCOPED_TRACE(f.method);
        ASSERT_TRUE(call(f.method, f.args));
        EXPECT_EQ(ai->running, f.running);
    }
}

TEST_F(Scripted, WithoutAControllerTriggerDoesNothingAndSucceeds) {
    auto c = u_RefPtr<tvx_PlayerController>::adopt(new tvx_PlayerController("gone", true));
    // The brain has to be built while its controller exists. The controller is then destroyed and
    // the test's reference dropped, which leaves the brain without one before trigger is called.
    auto lone = u_RefPtr<tvx_AIController>::adopt(new tvx_AIController(c.get(), ""));
    c->destroy();
    c.reset();
    // With a controller, an empty list or a string as the mode is refused. Here both succeed, so
    // the missing controller is noticed before the arguments are checked.
    for (auto args : {std::vector<v_ScriptValue>{}, std::vector<v_ScriptValue>{str("x"), str("y"), str("z")}}) {
        result() = v_ScriptValue();
        EXPECT_TRUE(lone->callMethod("trigger", int(args.size()), args.data(), cell));
    }
}

TEST_F(Scripted, ActsGoToTheBodysPlayerModel) {
    // A server's model only sends an act to its clients (there are none
    // here): each play takes one draw for its pick; a stop ends the act
    // the model's voice slot holds.
    tvx_PlayerModelType* actor = describe("actor", "filename = \"" + packs.scratch.file("body.mf") +
                                                       "\" @PlayerAct \"wave\" { } @PlayerAct \"salute\" { }");
    Body own = body({-500, 300, 40}, 1, actor);
    auto* model = dynamic_cast<tvx_PlayerModel*>(own.model);
    ASSERT_NE(model, nullptr);
    tvx_AIController* acting = brain(own);
    acting->update(0.02f);
    // The same steps as call(), but on the brain of the body with the acts. call() is bound to the
    // fixture's brain, whose body has a plain model.
    auto act = [&](const char* method, std::vector<v_ScriptValue> args) {
        result() = v_ScriptValue();
        return acting->callMethod(method, int(args.size()), args.data(), cell);
    };
    for (auto args : {std::vector<v_ScriptValue>{str("salute")}, std::vector<v_ScriptValue>{str("wave"), num(3)},
                      std::vector<v_ScriptValue>{str("missing")}}) {
        // next is a copy, so drawing from it predicts the generator's state without touching the
        // game's stream. Equal states after the call mean that exactly one number was drawn, which
        // holds for the unknown act "missing" as well.
        qx_Random next = game->random();
        randomUnitFloat(next);
        ASSERT_TRUE(act("playAct", args));
        EXPECT_EQ(game->random().state(), next.state());
    }
    EXPECT_FALSE(act("playAct", {}));
    // The level is set by hand, so that the 0 after stopAct can only come from the stop.
    model->voiceLevel = 3;
    ASSERT_TRUE(act("stopAct", {}));
    EXPECT_EQ(model->voiceLevel, 0);
    // The arena's other bodies have plain models: nothing plays, nothing fails.
    EXPECT_TRUE(call("playAct", {str("wave")}));
    EXPECT_TRUE(call("stopAct"));
}

TEST_F(Scripted, PolyCollisionDistanceAsksTheMapOrAnswersTheFullDistance) {
    // Through the wall the map stops the walk short; in the open it is free.
    ASSERT_TRUE(call("polyCollisionDistance", {vec(-200, -200, 0), vec(200, -200, 0)}));
    EXPECT_GT(number(), 0.0f);
    EXPECT_LT(number(), 260.0f);
    ASSERT_TRUE(call("polyCollisionDistance", {vec(-200, -200, 0), vec(-200, 200, 0)}));
    EXPECT_FLOAT_EQ(number(), 400.0f);
    // Along the wall, 10 units from it: the body's radius (16) touches it,
    // a radius of 0 does not.
    ASSERT_TRUE(call("polyCollisionDistance", {vec(40, -500, 0), vec(40, -100, 0)}));
    EXPECT_FLOAT_EQ(number(), 0.0f);
    // The third argument replaces the body's radius. The points are those of the previous call, so
    // the change from 0 to 400 comes from the radius alone.
    ASSERT_TRUE(call("polyCollisionDistance", {vec(40, -500, 0), vec(40, -100, 0), num(0)}));
    EXPECT_FLOAT_EQ(number(), 400.0f);
    // Off the map nothing is free.
    ASSERT_TRUE(call("polyCollisionDistance", {vec(3000, 0, 0), vec(3100, 0, 0)}));
    EXPECT_FLOAT_EQ(number(), 0.0f);
    // The native needs two vectors, and a radius of 1e20 is refused although it is a finite
    // number.
    EXPECT_FALSE(call("polyCollisionDistance", {vec(0, 0, 0)}));
    EXPECT_FALSE(call("polyCollisionDistance", {num(1), vec(0, 0, 0)}));
    EXPECT_FALSE(call("polyCollisionDistance", {vec(0, 0, 0), vec(1, 0, 0), num(1e20f)}));
    // A brain that never spawned has no scene: the straight distance.
    auto lone = u_RefPtr<tvx_AIController>::adopt(new tvx_AIController(b.controller, ""));
    std::vector<v_ScriptValue> args{vec(-200, -200, 0), vec(200, -200, 0)};
    ASSERT_TRUE(lone->callMethod("polyCollisionDistance", 2, args.data(), cell));
    EXPECT_FLOAT_EQ(number(), 400.0f);
}

TEST_F(Scripted, TheNamedValuesReadAndWriteByTheirRules) {
    v_ScriptValue v;
    struct Write {
        const char* name;
        v_ScriptValue value;
        bool ok;
    };
    // Both states start away from 0, so a stored 0 can be told from a value left alone. Each write
    // of a string reports success, yet s_state becomes 0 and s_requested_state keeps its 6.
    ai->scriptState = 5;
    ai->requestedState = 6;
    for (const Write& w : {Write{"s_state", str("x"), true}, Write{"s_requested_state", str("x"), true},
                           Write{"s_self_pos", vec(1, 2, 3), false}, Write{"radius", num(3), false},
                           Write{"s_no_such_value", num(1), false}}) {
        SCOPED_TRACE(w.name);
        v_ScriptValue value = w.value;
        EXPECT_EQ(ai->setValue(w.name, &value), w.ok);
    }
    EXPECT_EQ(ai->scriptState, 0) << "a string stores 0";
    EXPECT_EQ(ai->requestedState, 6) << "a string changes nothing";
    // A fraction is cut off and not rounded: 3.9 is stored as 3.
    v_ScriptValue state = num(3.9f);
    ASSERT_TRUE(ai->setValue("s_requested_state", &state));
    EXPECT_EQ(ai->requestedState, 3);
    v_ScriptValue speed = str("fast");
    ASSERT_TRUE(ai->setValue("s_run_speed", &speed));
    EXPECT_EQ(ai->runSpeed, 0.0f);
    ASSERT_TRUE(ai->getValue(&v, "s_self_pos"));
    EXPECT_EQ(v.type, v_ScriptValue::Vector);
    ASSERT_TRUE(ai->getValue(&v, "s_preferred_speed"));
    EXPECT_EQ(v.payload.number, 100.0f);
    ASSERT_TRUE(ai->getValue(&v, "s_script_name"));
    EXPECT_STREQ(v.payload.text, "");
    EXPECT_FALSE(ai->getValue(&v, "s_no_such_value"));
}

TEST_F(Scripted, AScriptFunctionComesBeforeTheNative) {
    // The script's walk writes s_state, which arrives in the brain's scriptState. The native walk
    // without an argument would clear running, so running is set beforehand to show whether the
    // native ran as well.
    const char text[] = "float AI::walk() { s_state = 12; return 0; }\n";
    ASSERT_TRUE(game->compileScript(text, int(sizeof text - 1), "walking"));
    ai->running = true;
    EXPECT_TRUE(call("walk"));
    // The function is registered with the kernel under its full name and not with this brain, so
    // it is removed by that name as soon as the call is done.
    v_ScriptKernel_delFunction("AI::walk");
    EXPECT_EQ(ai->scriptState, 12);
    EXPECT_TRUE(ai->running) << "the native did not run";
}

TEST_F(Scripted, NotificationsPostTheirMessagesToALiveThread) {
    // The loop sleeps and never returns, which keeps the behaviour thread alive to receive
    // messages. The function must be compiled before restart() starts it by name.
    const char text[] = "float AI::idler() { while (1) { sleep; } return 0; }\n";
    ASSERT_TRUE(game->compileScript(text, int(sizeof text - 1), "idling"));
    ai->behaviourName = "idler";
    ai->restart();
    ASSERT_NE(ai->liveThread(), nullptr);
    v_ScriptObject* thread = v_ScriptThread_getThisScriptObject(ai->liveThread());
    // Takes the next message off the thread and returns its number, or 0 when none is left. The
    // parameters are those of the message just taken, so they are read after getNextMessage. All
    // three calls answer in the same slot, so each answer is copied out before the next call.
    auto next = [&](v_ScriptValue& first, v_ScriptValue& second) {
        result() = v_ScriptValue();
        EXPECT_TRUE(thread->table->callMethod(thread, "getNextMessage", 0, nullptr, cell));
        const int id = int(result().payload.number);
        EXPECT_TRUE(thread->table->callMethod(thread, "getMessageParam1", 0, nullptr, cell));
        first = result();
        EXPECT_TRUE(thread->table->callMethod(thread, "getMessageParam2", 0, nullptr, cell));
        second = result();
        return id;
    };
    Body enemy = body({-500, 600, 40}, 2);
    DamageRecord hit;
    hit.amounts[0] = 12;
    hit.amounts[1] = 3;
    // Messages come out in the order they were posted. The damage without an attacker posts none:
    // the reads below go from 3 straight to 5. A use posts 1000 plus its command, so commands 0
    // and 7 arrive as 1000 and 1007.
    ai->notifyKilled(b.player, enemy.player);
    ai->notifyDamaged(enemy.player, hit);
    ai->notifyDamaged(nullptr, hit);
    ai->notifyShotHeard({1, 2, 3}, 1000.0f);
    EXPECT_TRUE(ai->notifyUsed(enemy.controller, 0, {4, 5, 6}));
    EXPECT_TRUE(ai->notifyUsed(enemy.controller, 7, {4, 5, 6}));
    // This controller has no player. notifyUsed answers false for it and posts nothing, which is
    // why the queue ends after 1007.
    auto nobody = u_RefPtr<tvx_PlayerController>::adopt(new tvx_PlayerController("nobody", true));
    EXPECT_FALSE(ai->notifyUsed(nobody.get(), 0, {4, 5, 6}));
    nobody->destroy();

    v_ScriptValue p1, p2;
    EXPECT_EQ(next(p1, p2), 2);
    EXPECT_EQ(next(p1, p2), 3);
    EXPECT_EQ(p1.getObject(), enemy.player->scriptObject());
    EXPECT_EQ(p2.type, v_ScriptValue::Vector);
    // The damage vector carries the record's first two amounts, 12 and 3, in x and y.
    EXPECT_EQ(p2.payload.v[0], 12.0f);
    EXPECT_EQ(p2.payload.v[1], 3.0f);
    EXPECT_EQ(next(p1, p2), 5);
    EXPECT_EQ(p1.payload.v[2], 3.0f);
    EXPECT_EQ(p2.payload.number, 1000.0f);
    EXPECT_EQ(next(p1, p2), 1000);
    EXPECT_EQ(p1.getObject(), enemy.player->scriptObject());
    EXPECT_EQ(p2.payload.v[1], 5.0f);
    EXPECT_EQ(next(p1, p2), 1007);
    EXPECT_EQ(next(p1, p2), 0) << "nothing more";

    // An ended thread gets nothing and is let go.
    v_ScriptThread_terminate(ai->liveThread(), V_SCRIPT_THREAD_FINISHED);
    ai->notifyKilled(b.player, nullptr);
    EXPECT_EQ(ai->scriptThread, nullptr);
    EXPECT_TRUE(ai->notifyUsed(enemy.controller, 0, {0, 0, 0})) << "the user is live";
}
