// The opponent's brain: difficulty, the behaviour thread it starts at each
// spawn, the fire timers, its target's validity, the body's middle, the
// sight test and what dropping a brain does to its player.
#include <gtest/gtest.h>

#include <cmath>

#include "tvx/combat/tests/ai_arena.h"
#include "tvx/framework/tests/log_file.h"
#include "vorn2/wire_object.h"

using ai_arena::Arena;

namespace {

struct Brains : Arena {};

}  // namespace

TEST_F(Brains, DifficultySetsTheAimAccuracyInQuarters) {
    struct Case {
        int32_t difficulty;
        float accuracy;
    };
    // Bodies stay in the world until TearDown, so each case puts its own 100 further along y, from
    // -500 to -200, and the 32 wide boxes never overlap.
    float y = -600;
    for (const Case& c : {Case{5, 0.75f}, Case{-1, 0.0f}, Case{2, 0.5f}, Case{3, 0.75f}}) {
        SCOPED_TRACE(c.difficulty);
        // The difficulty has to be set before brain() is called: nothing here calls restart(), so
        // the accuracy checked below is the one set while the brain is constructed. The values
        // expected are the difficulty held to 0 to 3, times 0.25: 5 counts as 3 and gives 0.75, -1
        // counts as 0.
        game->settings().difficulty = c.difficulty;
        Body b = body({-500, y += 100, 40});
        brain(b);
        EXPECT_EQ(b.controller->aimAccuracy, c.accuracy);
    }
}

TEST_F(Brains, EachSpawnStartsTheBehaviourOrTheDefaultAndAnEmptyNameNone) {
    // The number each function stores tells which one ran, and the endless sleep loop keeps its
    // thread from finishing by itself.
    const char text[] =
        "float AI::default() { s_state = 9; while (1) { sleep; } return 0; }\n"
        "float AI::camper() { s_state = 4; while (1) { sleep; } return 0; }\n";
    ASSERT_TRUE(game->compileScript(text, int(sizeof text - 1), "behaviours"));
    struct Case {
        const char* behaviour;
        int32_t state;
        bool thread;
        int fallbacks;
    };
    float y = -600;
    // "stopMoving" is not in the text compiled above, yet it gets a thread without falling back to
    // the default, so state 0 there means that neither script ran.
    for (const Case& c : {Case{"camper", 4, true, 0}, Case{"nosuch", 9, true, 1}, Case{"", 0, false, 0},
                          Case{"stopMoving", 0, true, 0}}) {
        SCOPED_TRACE(c.behaviour);
        LogFile log("tvxai_log");
        tvx_AIController* ai = brain(body({-500, y += 100, 40}), c.behaviour);
        EXPECT_EQ(ai->scriptThread, nullptr) << "no thread before the first spawn";
        ai->restart();
        // No frame has run since restart(), so the behaviour must already have run up to its first
        // sleep inside that call.
        EXPECT_EQ(ai->scriptState, c.state);
        EXPECT_EQ(ai->scriptThread != nullptr, c.thread);
        EXPECT_EQ(log.count("Could not find function AI::nosuch - calling AI::default"), c.fallbacks);
        EXPECT_EQ(log.count("Could not find function AI::default"), 0);
    }
    // A second spawn ends the old thread and starts a new one; what the
    // scripts stored stays.
    tvx_AIController* ai = brain(body({-500, 200, 40}), "camper");
    ai->restart();
    v_ScriptThread* first = *ai->scriptThread;
    // The extra reference keeps the old thread readable after the brain lets go of it. It also
    // keeps its memory from being reused, without which the new thread could have the same address
    // and the comparison below would fail.
    u_Refcount_ref(first);
    // A value neither script stores, so that the 4 found afterwards can only come from the new
    // thread's first statement.
    ai->scriptState = 1;
    ai->restart();
    EXPECT_EQ(v_ScriptThread_getState(first), V_SCRIPT_THREAD_FINISHED);
    EXPECT_NE(*ai->scriptThread, first);
    EXPECT_EQ(ai->scriptState, 4);
    u_Refcount_deref(first);
}

TEST_F(Brains, WithoutADefaultTheThreadStaysIdleAndIsLogged) {
    LogFile log("tvxai_log");
    // This test compiles no script, so both the named behaviour and the default it falls back to
    // are missing.
    tvx_AIController* ai = brain(body({-500, 0, 40}), "nosuch");
    ai->restart();
    EXPECT_EQ(log.count("Could not find function AI::default"), 1);
    EXPECT_NE(ai->scriptThread, nullptr);
}

TEST_F(Brains, AFireTimerPressesTheTriggerUntilItRunsOut) {
    Body b = body({-500, 0, 40});
    tvx_AIController* ai = brain(b);
    ai->restart();
    struct Case {
        float timer;
        std::vector<int> pressed;  // frame by frame at 0.2 s
    };
    // The trigger follows the timer as it stood before the frame's time is taken off: 0.5 presses
    // at 0.5, 0.3 and 0.1, is then held at 0 and lets go in the fourth frame. A negative timer
    // presses nothing and is raised to 0.
    for (const Case& c : {Case{0.5f, {1, 1, 1, 0}}, Case{-1.0f, {0, 0}}, Case{0.0f, {0}}, Case{0.1f, {1, 0}}}) {
        SCOPED_TRACE(c.timer);
        ai->fireTime[1] = c.timer;
        for (size_t f = 0; f < c.pressed.size(); ++f) {
            ai->update(0.2f);
            EXPECT_EQ(b.controller->aiFire[1], c.pressed[f]) << "frame " << f;
            EXPECT_EQ(b.controller->aiFire[0], 0);
            EXPECT_GE(ai->fireTime[1], 0.0f);
        }
    }
}

TEST_F(Brains, TheBodyPositionIsRaisedToTheMiddleOfItsHeight) {
    Body b = body({-500, 0, 40});
    tvx_AIController* ai = brain(b);
    ai->restart();
    ai->update(0.02f);
    // (33 - (-40)) / 2 truncates to 36.
    EXPECT_EQ(ai->position, (vec3{-500, 0, 76}));
}

TEST_F(Brains, ATargetThatDiesIsClearedAtTheNextThinkPass) {
    Body b = body({-500, 0, 40});
    Body enemy = body({-500, 300, 40}, 2);
    tvx_AIController* ai = brain(b);
    ai->restart();
    ai->target = u_WeakPtr<tvx_Player>(enemy.player);
    // The think pass runs once its timer falls below 0 in a frame.
    ai->thinkTimer = 0.01f;
    ai->update(0.02f);
    EXPECT_EQ(ai->liveTarget(), enemy.player);
    // The other end is the enemy's origin, not its middle: 300 along y and 76 - 40 = 36 in height,
    // about 302.
    EXPECT_FLOAT_EQ(ai->targetDistance, std::hypot(300.0f, 36.0f)) << "from the middle of the body";
    enemy.player->state()->flags |= tvx_Player::kFlaggedDead;
    ai->update(0.02f);
    EXPECT_EQ(ai->liveTarget(), enemy.player) << "no think pass in this frame";
    ai->thinkTimer = 0.01f;
    ai->update(0.02f);
    EXPECT_EQ(ai->liveTarget(), nullptr);
    EXPECT_EQ(ai->targetDistance, -1.0f);
    // With a behaviour thread, a target whose body went is cleared by the
    // values' refresh at once.
    tvx_AIController* other = brain(body({-500, -300, 40}), "stopMoving");
    other->restart();
    Body gone = body({-300, -300, 40}, 2);
    other->target = u_WeakPtr<tvx_Player>(gone.player);
    gone.controller->setModel(nullptr);
    // With a whole second left no think pass can run in this frame, so only the refresh can clear
    // the target.
    other->thinkTimer = 1.0f;
    other->update(0.02f);
    EXPECT_EQ(other->liveTarget(), nullptr);
}

TEST_F(Brains, TheSightTestNarrowsFromTheCentreRangeToTheEdgeRange) {
    // Far enough west that no case's line of sight reaches the wall at x 50, which leaves angle
    // and distance to decide alone.
    const vec3 eye{-2000, -2000, 40};
    Body b = body(eye);
    tvx_AIController* ai = brain(b);
    ai->restart();
    struct Case {
        const char* what;
        float angleDegrees, distance;
        bool seen;
    };
    // The range falls evenly from 2000 ahead to 300 at 90 degrees, half the field of view passed
    // below. At 45 degrees it is 2000 - 1700 / 2 = 1150, between the 1140 and 1160 tried. Beyond
    // 90 even a distance of 50 is not seen.
    const Case cases[] = {
        {"ahead", 0, 1980, true},  {"ahead, too far", 0, 2010, false}, {"at 45", 45, 1140, true},
        {"at 45, too far", 45, 1160, false}, {"at 90", 90, 290, true}, {"at 90, too far", 90, 310, false},
        {"behind", 180, 50, false},
    };
    Body seen = body({0, 0, 40}, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const float a = c.angleDegrees * 0.017453292519943295f;
        // The body faces +y, so angle 0 lies along y and the sine goes to x.
        place(seen, eye.add(vec3{std::sin(a) * c.distance, std::cos(a) * c.distance, 0}));
        EXPECT_EQ(ai->canSee(seen.player, 3.14159265f, 2000.0f, 300.0f), c.seen);
    }
    // The head lies 25 above the controller: straight ahead the angle is
    // 0.72 degrees, and the range 1986.
    // A field of view of 0 is a plain range; the wall hides what is behind.
    place(seen, eye.add(vec3{0, -400, 0}));
    // The enemy now stands behind the viewer, which shows that the angle is not asked at all.
    EXPECT_TRUE(ai->canSee(seen.player, 0.0f, 500.0f, 0.0f));
    EXPECT_FALSE(ai->canSee(seen.player, 0.0f, 300.0f, 0.0f));
    // y 100 lies outside the gap, which ends at 60, so the wall stands between x 0 and x 200. The
    // mirrored place at x -200 is equally far but on the near side.
    place(b, {0, 100, 40});
    place(seen, {200, 100, 40});
    EXPECT_FALSE(ai->canSee(seen.player, 0.0f, 2000.0f, 0.0f)) << "through the wall";
    place(seen, {-200, 100, 40});
    EXPECT_TRUE(ai->canSee(seen.player, 0.0f, 2000.0f, 0.0f));
}

TEST_F(Brains, AJointFoundBeforeItsModelWasRebuiltIsFoundAgain) {
    Body b = body({-500, 0, 40});
    Body other = body({-500, 400, 40}, 2);
    tvx_AIController* ai = brain(b);
    ai->restart();
    vec3 head;
    // This first call finds the joint in the old tree, which the second call must not go on using.
    ASSERT_TRUE(ai->getJointWorldPos(other.player, tvx_AIController::kHeadJoint, head));
    EXPECT_FLOAT_EQ(head.y, 400.0f);
    // A new joint tree in place of the one the head was found in.
    ASSERT_TRUE(type->initModel(other.model, nullptr));
    // Moving the body tells the trees apart: a joint left from the old one would still give y 400.
    place(other, {-500, 700, 40});
    ASSERT_TRUE(ai->getJointWorldPos(other.player, tvx_AIController::kHeadJoint, head));
    EXPECT_FLOAT_EQ(head.y, 700.0f);
    EXPECT_FLOAT_EQ(head.z, 65.0f);
}

TEST_F(Brains, DroppingABrainTakesItsPlayerOutOfTheWorld) {
    Body b = body({-500, 0, 40});
    brain(b, "")->restart();
    EXPECT_FALSE(wire_Object_isDestroyed_const(b.player->object()));
    ais.clear();
    // The list held the brain's only counted reference, as the player's is weak. The fixture still
    // holds the player, so it can be asked after its destruction.
    EXPECT_TRUE(wire_Object_isDestroyed_const(b.player->object()));
    EXPECT_TRUE(b.player->ai.isDead());
}

TEST(BrainsWithoutALevel, AResetWithoutASceneOnlyLogs) {
    ScratchFolder scratch("tvxai_noscene");
    InFolder in(scratch.path());
    ASSERT_STREQ(rules_init(serverOptions().c_str()), "Varnholt");
    {
        LogFile log("tvxai_log");
        auto c = u_RefPtr<tvx_PlayerController>::adopt(new tvx_PlayerController("bot", true));
        // 0.3 is no multiple of a quarter, so a reset that set the accuracy after all would show.
        c->aimAccuracy = 0.3f;
        auto ai = u_RefPtr<tvx_AIController>::adopt(new tvx_AIController(c.get(), "camper"));
        // Construction resets the brain once, and restart() below does so again, hence the count
        // of 2.
        EXPECT_EQ(log.count("AI: reset without a scene"), 1);
        EXPECT_EQ(c->aimAccuracy, 0.3f);
        ai->restart();
        EXPECT_EQ(log.count("AI: reset without a scene"), 2);
        c->destroy();
    }
    rules_uninit();
}
