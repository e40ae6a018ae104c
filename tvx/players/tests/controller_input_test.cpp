// The player controller's input sampler, computer steering and teleport,
// its per-frame ageing and motion update, and its view queries, on a game
// of one role whose action inputs the tests set.
#include <gtest/gtest.h>

#include <cmath>

#include "tvx/framework/api_clock.h"
#include "tvx/models/model.h"
#include "tvx/models/model_type.h"
#include "tvx/models/model_version.h"
#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/players/tvx_player.h"
#include "tvx/players/tvx_private_player.h"
#include "tvx/players/type/player_model_type.h"
#include "tvx/rules/tests/console_game.h"

namespace {

constexpr float kPi = 3.1415927f;


// Fixture for the tests below. make() has to run before set(), look() or a controller is used,
// since game starts out null. Objects go through keep(), so that TearDown can destroy them while
// the game is still open; the references in held are released only when the fixture itself goes.
struct Controllers : testing::Test {
    void TearDown() override {
        for (auto* o : made) o->destroy();
        if (game) game->close();
    }
    // Uses EXPECT rather than ASSERT because gtest's fatal assertions return without a value,
    // which a function returning a reference cannot do.
    tvx_Game& make(bool server) {
        game = u_RefPtr<ConsoleGame>::adopt(new ConsoleGame(server));
        EXPECT_TRUE(game->constructed);
        return *game;
    }
    template <class T>
    T* keep(u_RefPtr<T> o) {
        // The parameter's own reference ends with this call, so the one stored here is what keeps
        // the raw pointer handed back valid for the rest of the test.
        held.push_back(u_RefPtr<wire_Object>(o.get()));
        made.push_back(o.get());
        return o.get();
    }
    tvx_PlayerController* controller() {
        return keep(u_RefPtr<tvx_PlayerController>::adopt(new tvx_PlayerController("p", true)));
    }
    // A controller steering a model of the player type.
    tvx_PlayerController* withPlayerModel() {
        // Turn rates 1 rad/s at no difference and 3 at half a turn.
        type = keep(u_RefPtr<tvx_PlayerModelType>::adopt(new tvx_PlayerModelType("player", nullptr, true)));
        type->ai_turn_rate[0] = 1.0f;
        type->ai_turn_rate[1] = 3.0f;
        qx_Model* model = keep(u_RefPtr<qx_Model>::adopt(new qx_Model(type, false, nullptr, true)));
        tvx_PlayerController* c = controller();
        // Assigned directly instead of through setModel(), which would also build a bound and
        // choose the movement mode and speeds. Tests that depend on a mode therefore set
        // movementMode themselves.
        c->playerModel = model;
        return c;
    }
    // Key states and look amounts persist in the game's action table until written again, and
    // every controller of the test reads the same table. A test must set an input back to zero
    // before trying the next one.
    void set(tvx_Action a, int32_t v) { game->action(a).value = v; }
    void look(tvx_Action a, float v) { game->action(a).amount = v; }

    u_RefPtr<ConsoleGame> game;
    tvx_PlayerModelType* type = nullptr;
    std::vector<u_RefPtr<wire_Object>> held;
    std::vector<wire_Object*> made;
};

struct Step {
    JointPose body;
    vec3 wish{0, 0, 0};
    bool jump = false;
    vec3 forward{0, 0, 0};
};

// Not a pure query: each call also applies one look step to the view angles in the controller's
// queue, so the number of calls matters.
Step sample(tvx_PlayerController* c) {
    Step s;
    c->sampleInput(s.body, s.wish, s.jump, s.forward);
    return s;
}

// Converts seconds to clock ticks, rounded to the nearest tick.
u_Time later(u_Time t, double seconds) { return t + u_Time(std::llround(seconds * gameClock().ticksPerSecond)); }

}  // namespace

TEST_F(Controllers, LookingTurnsByAFixedStepAndThePitchStaysWithinItsLimit) {
    make(false);
    tvx_PlayerController* c = controller();
    c->movementMode = tvx_PlayerController::kFreeSpectator;
    look(kActionLookLeft, 1.0f);
    for (int i = 0; i < 10; ++i) sample(c);
    // Ten samples at 0.02356 rad each; turning left raises the yaw.
    EXPECT_NEAR(c->state()->queue.viewYaw, 0.2356, 1e-4);
    look(kActionLookLeft, std::nanf(""));
    sample(c);
    // The NaN amount must be ignored. Had it been added, the yaw would be NaN and this comparison
    // would fail.
    EXPECT_NEAR(c->state()->queue.viewYaw, 0.2356, 1e-4);
    look(kActionLookLeft, 0.0f);
    look(kActionLookUp, 1.0f);
    for (int i = 0; i < 100; ++i) sample(c);
    EXPECT_EQ(c->state()->queue.viewPitch, tvx_PlayerController::kMaxPitch);
    look(kActionLookUp, 0.0f);
    look(kActionLookDown, 1.0f);
    // Twice as many samples as on the way up, because the pitch now travels from the upper limit
    // to the lower one.
    for (int i = 0; i < 200; ++i) sample(c);
    EXPECT_EQ(c->state()->queue.viewPitch, -tvx_PlayerController::kMaxPitch);
    // Turning right from 0 wraps into [0, 2π).
    look(kActionLookDown, 0.0f);
    // A fresh controller starts at yaw 0, so a single step right would give -0.02356, which is
    // stored as about 6.2596.
    tvx_PlayerController* d = controller();
    d->movementMode = tvx_PlayerController::kFreeSpectator;
    look(kActionLookRight, 1.0f);
    sample(d);
    EXPECT_NEAR(d->state()->queue.viewYaw, 2 * kPi - 0.02356f, 1e-4);
}

TEST_F(Controllers, JumpsWaitForTheTimerAndWalkingIsCapped) {
    make(false);
    tvx_PlayerController* c = controller();
    c->movementMode = tvx_PlayerController::kFreeSpectator;
    set(kActionJump, 1);
    // The jump key stays down for both samples, so only the timer decides: 0.2 is still too early
    // and 0.25 is enough.
    c->jumpTimer = 0.2f;
    EXPECT_FALSE(sample(c).jump);
    c->jumpTimer = 0.25f;
    EXPECT_TRUE(sample(c).jump);
    set(kActionJump, 0);
    set(kActionFwd, 1);
    EXPECT_NEAR(sample(c).wish.length(), 100.0f, 1e-3);
    set(kActionFast, 1);
    EXPECT_NEAR(sample(c).wish.length(), 300.0f, 1e-3);
    // A peer's copy reads no keys.
    auto remoteLike = controller();
    remoteLike->movementMode = tvx_PlayerController::kNoModel;
    // The forward and fast keys are still held from above, so the zero wish comes from the mode
    // and not from a lack of input.
    EXPECT_TRUE(sample(remoteLike).wish.isZero());
}

TEST_F(Controllers, LookingUpWhileWalkingClimbsOnlyOnALadder) {
    make(false);
    tvx_PlayerController* c = controller();
    c->movementMode = tvx_PlayerController::kFreeSpectator;
    c->state()->queue.viewPitch = 0.5f;
    set(kActionFwd, 1);
    Step walk = sample(c);
    EXPECT_EQ(walk.wish.z, 0.0f);
    // The pitch is dropped before the speed is applied: the wish keeps its full length of 100
    // instead of shrinking to 100 · cos 0.5 ≈ 88.
    EXPECT_NEAR(walk.wish.length(), 100.0f, 1e-3);
    c->setClimbing();
    Step climb = sample(c);
    // On a ladder the pitch counts: 100 · sin 0.5 ≈ 48 upward.
    EXPECT_GT(climb.wish.z, 40.0f);
    EXPECT_GT(climb.forward.z, 0.0f);
    // Flying: jump rises, crouch sinks, whatever the pitch.
    c->flying = 1;
    set(kActionFwd, 0);
    set(kActionCrouch, 1);
    EXPECT_NEAR(sample(c).wish.z, -100.0f, 1e-3);
}

TEST_F(Controllers, AnOpponentTurnsTheShorterWayAndPositivelyAtHalfATurn) {
    make(true);
    tvx_PlayerController* c = withPlayerModel();
    c->movementMode = tvx_PlayerController::kComputerPlayer;
    // Turn rates 1 rad/s at no difference and 3 at π; 0.1 s steps.
    const float across = 0.1f - float((1.0 + 0.4 / kPi) * 0.1);
    const struct {
        float yaw, desired, expected;
    } cases[] = {
        {0.0f, kPi, 0.3f},                                         // half a turn: positive
        {0.1f, 2 * kPi - 0.1f, 2 * kPi + across},                  // the short way across 0
        {1.0f, 1.05f, 1.05f},                                      // within a step: reached
        {1.0f, 0.5f, 1.0f - float((1.0 + 1.0 / kPi) * 0.1)},       // back toward it
    };
    for (const auto& k : cases) {
        c->state()->queue.viewYaw = k.yaw;
        c->desiredYaw = k.desired;
        c->turnTowardDesired(0.1);
        EXPECT_NEAR(c->state()->queue.viewYaw, k.expected, 1e-5) << k.yaw << " to " << k.desired;
    }
    // Without a player model nothing turns.
    c->playerModel.reset();
    // desiredYaw is still 0.5 from the last case, so there is a turn to make and only the missing
    // model prevents it.
    c->state()->queue.viewYaw = 0.0f;
    c->turnTowardDesired(0.1);
    EXPECT_EQ(c->state()->queue.viewYaw, 0.0f);
}

TEST_F(Controllers, AnOpponentFollowsOneOrderAStep) {
    make(true);
    tvx_PlayerController* c = withPlayerModel();
    c->addMoveTarget(vec3{0, 100, 50}, 0.1, tvx_PlayerController::kOrderJump, 150.0f);
    c->addMoveTarget(vec3{100, 0, 0}, 0.1, 0, 500.0f);
    vec3 wish, forward;
    bool jump = false;
    c->followMoveOrder(0.1, wish, jump, forward);
    EXPECT_TRUE(jump);
    // The order's own speed of 150 applies, being below the run speed. The target's height of 50
    // adds nothing to the wish.
    EXPECT_NEAR(wish.y, 150.0f, 1e-3);
    EXPECT_EQ(wish.z, 0.0f);
    c->followMoveOrder(0.1, wish, jump, forward);
    // jump was left true by the first order, so this shows that each call writes the flag afresh.
    EXPECT_FALSE(jump);
    EXPECT_NEAR(wish.x, 300.0f, 1e-3);  // the run speed caps the order's
    // Orders are held in parallel lists, which have to be emptied together.
    EXPECT_TRUE(c->orderPositions.empty() && c->orderFlags.empty());
}

TEST_F(Controllers, TeleportingWithoutAnEffectRePosesTheModelAndSetsTheFallAnchor) {
    make(true);
    tvx_PlayerController* c = withPlayerModel();
    JointPose to(Quaternion{0, 0, 0, 1}, vec3{10, 20, 30}, 1, 0, 0);
    c->teleportTo(to);
    // Falls are measured from the anchor, so it must move along with the teleport or the change of
    // height would count as a fall.
    EXPECT_EQ(c->fallAnchor, (vec3{10, 20, 30}));
}

TEST_F(Controllers, AgeingDoesNothingForATimeThatDoesNotAdvance) {
    make(true);
    tvx_PlayerController* c = controller();
    const u_Time t = later(c->targetStepTime(), 0.5);
    c->ageTo(t);
    EXPECT_EQ(c->state()->movementState & tvx_PlayerControllerVersion::kStill, tvx_PlayerControllerVersion::kStill);
    // Clearing the state makes a second run visible: if ageing ran again for the same time, it
    // would set the still bits once more.
    c->state()->movementState = 0;
    c->ageTo(t);
    EXPECT_EQ(c->state()->movementState, 0);
}

TEST_F(Controllers, TheReadyByteOfAnInactiveLocalPlayer) {
    make(false);
    tvx_PlayerController* c = controller();
    u_Time t = c->targetStepTime();
    c->state()->fireHeld0 = 1;
    // t moves forward with each call, because ageTo() ignores a time that has not advanced.
    c->ageTo(t = later(t, 0.1));
    EXPECT_EQ(c->state()->fireHeld0, 0);
    EXPECT_EQ(uint8_t(c->state()->ready), 255);  // no player
    tvx_Player* p = keep(u_RefPtr<tvx_Player>::adopt(new tvx_Player(c, true)));
    c->setPlayer(p);
    c->setPrivatePlayer(p->privatePlayer.get());
    set(kActionFire1, 1);
    c->ageTo(t = later(t, 0.1));
    // With a player attached but inactive, ready follows the fire key: 1 while it is down, 0 once
    // it is released.
    EXPECT_EQ(c->state()->ready, 1);
    set(kActionFire1, 0);
    c->ageTo(t = later(t, 0.1));
    EXPECT_EQ(c->state()->ready, 0);
    // The weapon timers wait while the player is inactive.
    c->switchTimer = 1.0f;
    c->ageTo(t = later(t, 0.1));
    EXPECT_EQ(c->switchTimer, 1.0f);
}

TEST_F(Controllers, AUseTargetIsDroppedSixSecondsAfterItsMenuOpened) {
    make(true);
    tvx_PlayerController* c = controller();
    tvx_PlayerController* target = controller();
    for (double age : {5.0, 6.5}) {
        // Target and time are both set again each round, since the previous round moved the step
        // time on and may have dropped the target.
        c->useTarget = target;
        c->useTime = c->targetStepTime();
        c->ageTo(later(c->targetStepTime(), age));
        EXPECT_EQ(c->useTarget.get() != nullptr, age < 6.0) << age;
    }
}

TEST_F(Controllers, ClimbingEndsAfterTwoUpdatesAndAWalkerKeepsNoUpwardSpeed) {
    make(true);
    tvx_PlayerController* c = controller();
    // The climbing mark outlasts one update and is cleared by the second.
    c->setClimbing();
    c->updateMotion();
    EXPECT_EQ(c->climbing, 1);
    c->updateMotion();
    EXPECT_EQ(c->climbing, 0);
    c->airborne = 0;
    c->velocity = vec3{0, 0, 50};
    c->updateMotion();
    EXPECT_EQ(c->velocity.z, 0.0f);
    c->airborne = 1;
    c->velocity = vec3{0, 0, 50};
    c->updateMotion();
    EXPECT_EQ(c->velocity.z, 50.0f);
}

TEST_F(Controllers, ViewQueries) {
    make(true);
    tvx_PlayerController* c = controller();
    c->state()->queue.viewYaw = kPi / 2;
    c->state()->queue.viewPitch = 0;
    Quaternion q;
    c->getViewRotation(q);
    // A yaw of π/2 is a rotation about z alone, with z = w = sin(π/4) ≈ 0.7071.
    EXPECT_NEAR(q.x, 0, 1e-6);
    EXPECT_NEAR(q.y, 0, 1e-6);
    EXPECT_NEAR(q.z, 0.7071, 1e-4);
    EXPECT_NEAR(q.w, 0.7071, 1e-4);
    vec3 v;
    c->getViewDirection(v);
    EXPECT_NEAR(v.x, -1.0f, 1e-5);  // yaw turns from +y toward -x
    c->desiredYaw = 0.3f;
    c->desiredPitch = 0.2f;
    // Straight up has no heading, so both desired angles are left as they were.
    c->setLookDirection(vec3{0, 0, 1});
    EXPECT_EQ(c->desiredYaw, 0.3f);
    EXPECT_EQ(c->desiredPitch, 0.2f);
    c->setLookDirection(vec3{0, 1, 10});
    EXPECT_EQ(c->desiredYaw, 0.0f);
    // The slope of 10 would be a pitch of atan 10 ≈ 1.471; the result is held at 1.4137, which is
    // 0.45π.
    EXPECT_FLOAT_EQ(c->desiredPitch, 1.413716694f);
    c->setLookDirection(vec3{1, 0, 0});
    // +x lies a quarter turn to the negative side of +y, and -π/2 is stored as 1.5π.
    EXPECT_NEAR(c->desiredYaw, 1.5f * kPi, 1e-5);
    // angleToPoint() measures from the queue's recorded position. A point exactly there has no
    // direction and gives 0.
    c->state()->queue.record(vec3{5, 6, 7}, 0);
    EXPECT_EQ(c->angleToPoint(vec3{5, 6, 7}), 0.0f);
    EXPECT_NEAR(c->angleToPoint(vec3{4, 6, 7}), 0.0f, 1e-5);  // straight ahead at yaw π/2
    EXPECT_NEAR(c->angleToPoint(vec3{6, 6, 7}), kPi, 1e-5);
    // The server's aim jitter stays within half the spread each way.
    Quaternion j;
    c->jitterAim(j, 0, 0, 0.2f);
    // Recovers the turn about z from the quaternion. The jitter varies, so the test bounds it
    // instead of expecting a value, with a little room for float rounding.
    const float yaw = 2 * std::atan2(j.z, j.w);
    EXPECT_LE(std::fabs(yaw), 0.1f + 1e-5f);
}
