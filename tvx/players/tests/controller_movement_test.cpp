// The player controller's movement over a collision world: attaching a
// model builds its bound and takes its type's speeds, the owner's physics
// walks, jumps, falls and lands on level geometry and records each step in
// the queue, a copy replays the queue's commands, pushes and their
// corrections, and the owning client's answer to a correction.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "tvx/framework/api_clock.h"
#include "tvx/models/model.h"
#include "tvx/models/model_joint.h"
#include "tvx/models/model_type.h"
#include "tvx/models/model_version.h"
#include "tvx/models/tests/controller_fixture.h"
#include "tvx/players/model/player_model.h"
#include "tvx/players/type/player_model_type.h"
#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/players/tvx_player.h"
#include "tvx/players/tvx_private_player.h"
#include "tvx/rules/tests/console_game.h"
#include "tvx/scene/model_bound.h"

namespace {

// A player type as movement reads it (a stand-in for the player type's
// class): a 32 × 32 × 72 box, its speeds and its fall values.
struct PlayerTypeDouble : tvx_PlayerModelType {
    PlayerTypeDouble() : tvx_PlayerModelType("player", nullptr, true) {
        const int32_t box[6] = {16, -16, 16, -16, 36, -36};
        for (int i = 0; i < 6; ++i) record().box[i] = box[i];
        run_speed = 400;
        walk_speed = 150;
        jump_speed = 320;
        climb_ability = 1;
        min_fall_vel = 600;
        non_damage_fall_vel = 400;
        fall_health_damage = 50;
        fall_stamina_damage = 20;
        jump_stamina = 4;
        crouch_speed_adj = 0.5f;
    }
};

// A fixed piece of level that blocks moving bounds.
std::unique_ptr<qx_ModelBound> levelBox(NBodySystem& system, const float box[6]) {
    auto b = std::make_unique<qx_ModelBound>(box, NBodyObject::kFixed, 1, 0, 1);
    system.add(b.get());
    b->update();
    return b;
}

struct Movement : testing::Test {
    void TearDown() override {
        for (auto* o : made) o->destroy();
        held.clear();
        if (game) game->close();
    }
    void make(bool server) {
        game = u_RefPtr<ConsoleGame>::adopt(new ConsoleGame(server));
        ASSERT_TRUE(game->constructed);
        type = keep(u_RefPtr<PlayerTypeDouble>::adopt(new PlayerTypeDouble));
        const float floor[6] = {-2000, -2000, -100, 2000, 2000, 0};
        level.push_back(levelBox(scene.system, floor));
    }
    template <class T>
    T* keep(u_RefPtr<T> o) {
        held.push_back(u_RefPtr<wire_Object>(o.get()));
        made.push_back(o.get());
        return o.get();
    }
    qx_Model* model(const vec3& at, wire_Object* ofType = nullptr) {
        qx_Model* m = keep(u_RefPtr<qx_Model>::adopt(new qx_Model(ofType ? ofType : type, false, nullptr, true)));
        m->state()->position = at;
        m->state()->resetMotion();
        m->setScene(&scene);
        return m;
    }
    // A player's character model, which damage needs.
    qx_Model* playerModel(const vec3& at) {
        const TransformRecord where{Quaternion{0, 0, 0, 1}, at};
        qx_Model* m = keep(u_RefPtr<qx_Model>::adopt(new tvx_PlayerModel(type, &where, true)));
        m->state()->position = at;
        m->state()->resetMotion();
        m->setScene(&scene);
        return m;
    }
    // A player of the game: controller, player and private half, its model
    // (a character model when it is to take damage) standing at `at`.
    tvx_PlayerController* player(const vec3& at, bool character = false) {
        auto* c = keep(u_RefPtr<tvx_PlayerController>::adopt(new tvx_PlayerController("p", true)));
        tvx_Player* p = keep(u_RefPtr<tvx_Player>::adopt(new tvx_Player(c, true)));
        c->setPlayer(p);
        c->setPrivatePlayer(p->privatePlayer.get());
        EXPECT_TRUE(c->setModel(character ? playerModel(at) : model(at)));
        c->gravity = -800.0f;
        return c;
    }
    // One frame of `seconds`, as the model's ageing and the scene run it.
    void frame(tvx_PlayerController* c, double seconds = 0.02) {
        now += u_Time(std::llround(seconds * gameClock().ticksPerSecond));
        c->ageTo(now);
        c->updateMotion();
        c->processInteractions();
        c->processMoves();
    }
    vec3 at(tvx_PlayerController* c) { return c->getModel()->state()->position; }
    void set(tvx_Action a, int32_t v) { game->action(a).value = v; }

    TestScene scene;
    std::vector<std::unique_ptr<qx_ModelBound>> level;
    u_RefPtr<ConsoleGame> game;
    PlayerTypeDouble* type = nullptr;
    std::vector<u_RefPtr<wire_Object>> held;
    std::vector<wire_Object*> made;
    u_Time now = gameClock().sample();
};

}  // namespace

TEST_F(Movement, AttachingAModelBuildsItsBoundAndTakesItsTypesSpeeds) {
    make(false);
    tvx_PlayerController* c = player(vec3{0, 0, 40});
    EXPECT_EQ(c->movementMode, tvx_PlayerController::kHumanPlayer);
    EXPECT_EQ(c->boundShape, tvx_PlayerController::kStandingBound);
    ASSERT_NE(c->bound(), nullptr);
    EXPECT_EQ(c->bound()->vertexCount(), 17);
    EXPECT_EQ(c->boundPoints.size(), 17u);
    EXPECT_EQ(c->runSpeed, 400.0f);
    EXPECT_EQ(c->walkSpeed, 150.0f);
    EXPECT_EQ(c->jumpSpeed, 320.0f);
    EXPECT_GT(c->sideSlope, 0.0f);
    // The model's position is the queue's first command.
    EXPECT_EQ(c->state()->queue.newest().vector, (vec3{0, 0, 40}));

    // Another model gets a box and the plain speeds; detaching leaves mode 0.
    auto* other = keep(u_RefPtr<qx_ModelType>::adopt(new qx_ModelType("crate", nullptr, true)));
    tvx_PlayerController* d = keep(u_RefPtr<tvx_PlayerController>::adopt(new tvx_PlayerController("s", true)));
    ASSERT_TRUE(d->setModel(model(vec3{200, 0, 40}, other)));
    EXPECT_EQ(d->movementMode, tvx_PlayerController::kFreeSpectator);
    EXPECT_EQ(d->boundShape, tvx_PlayerController::kBoxBound);
    EXPECT_EQ(d->sideSlope, 0.0f);
    EXPECT_EQ(d->runSpeed, 500.0f);
    EXPECT_EQ(d->walkSpeed, 100.0f);
    EXPECT_EQ(d->jumpSpeed, 300.0f);
    EXPECT_TRUE(d->setModel(nullptr));
    EXPECT_EQ(d->movementMode, tvx_PlayerController::kNoModel);
    EXPECT_EQ(d->gravity, 0.0f);
}

TEST_F(Movement, OnTheServerALocalPlayerIsComputerDriven) {
    make(true);
    tvx_PlayerController* c = player(vec3{0, 0, 40});
    EXPECT_EQ(c->movementMode, tvx_PlayerController::kComputerPlayer);
}

TEST_F(Movement, AFallLandsOnTheFloorAndReportsTheLanding) {
    make(false);
    // The feet 200 above the floor.
    tvx_PlayerController* c = player(vec3{0, 0, 236.5f});
    bool sawLanding = false;
    float lowestSpeed = 0;
    for (int i = 0; i < 100; ++i) {
        frame(c);
        lowestSpeed = std::fmin(lowestSpeed, c->velocity.z);
        for (int k = 0; k < c->state()->queue.size(); ++k)
            if (c->state()->queue.at(k).kind == 3) sawLanding = true;
    }
    EXPECT_GE(lowestSpeed, -1000.0f);
    EXPECT_TRUE(c->isOnGround());
    EXPECT_TRUE(c->state()->movementState & tvx_PlayerControllerVersion::kOnGround);
    // Standing on the floor, within its clearance.
    EXPECT_NEAR(at(c).z, 36.0f, 0.5f);
    EXPECT_TRUE(sawLanding);
    EXPECT_EQ(c->fallAnchor.z, at(c).z);
    // Standing still keeps overwriting one position command.
    const int commands = c->state()->queue.size();
    frame(c);
    frame(c);
    EXPECT_EQ(c->state()->queue.size(), commands);
    EXPECT_EQ(c->state()->queue.newest().kind, 0);
    EXPECT_TRUE(c->state()->movementState & tvx_PlayerControllerVersion::kStill);
}

TEST_F(Movement, APlayerWalksRunsAndJumpsOnTheFloor) {
    make(false);
    tvx_PlayerController* c = player(vec3{0, 0, 36.25f});
    for (int i = 0; i < 5; ++i) frame(c);
    ASSERT_TRUE(c->isOnGround());
    const vec3 start = at(c);
    // Walking forward (+y at yaw 0) for a second reaches the walk speed.
    set(kActionFwd, 1);
    for (int i = 0; i < 50; ++i) frame(c);
    EXPECT_NEAR(c->velocity.y, 150.0f, 1.0f);
    EXPECT_NEAR(at(c).y - start.y, 150.0f, 10.0f);
    EXPECT_NEAR(at(c).x, start.x, 0.2f);
    // Running.
    set(kActionFast, 1);
    for (int i = 0; i < 10; ++i) frame(c);
    EXPECT_NEAR(c->velocity.y, 400.0f, 1.0f);
    // A jump raises the jump count once and leaves the ground.
    const uint8_t jumps = c->state()->jumpCount;
    set(kActionJump, 1);
    frame(c);
    set(kActionJump, 0);
    EXPECT_EQ(c->state()->jumpCount, uint8_t(jumps + 1));
    frame(c);
    EXPECT_GT(at(c).z, start.z + 5);
    EXPECT_FALSE(c->isOnGround());
    float highest = at(c).z;
    for (int i = 0; i < 100; ++i) {
        frame(c);
        highest = std::fmax(highest, at(c).z);
    }
    // The jump's own step rises at 320 without gravity, then s² / 2g =
    // 320² / 1600 = 64.
    EXPECT_NEAR(highest - start.z, 64.0f + 320 * 0.02f, 1.0f);
    EXPECT_TRUE(c->isOnGround());
}

TEST_F(Movement, ACopyWithoutAPrivatePlayerReplaysTheQueue) {
    make(false);
    auto* c = keep(u_RefPtr<tvx_PlayerController>::adopt(new tvx_PlayerController("p", true)));
    ASSERT_TRUE(c->setModel(model(vec3{0, 0, 40})));
    MoveCommandQueue& q = c->state()->queue;
    q.fresh = false;  // as a received queue is
    q.record(vec3{0, 0, 40}, 4);
    q.record(vec3{5, 0, 40}, 0);
    JointPose out;
    // A discrete command answers at once; the position then takes the
    // rest of the time.
    EXPECT_EQ(c->getTransform(out, 0.05), 1e-12);
    EXPECT_EQ(c->fallAnchor, (vec3{0, 0, 40}));
    EXPECT_EQ(c->getTransform(out, 0.05), 0.05);
    EXPECT_EQ(out.position, (vec3{5, 0, 40}));
}

TEST_F(Movement, PushesAreScaledSpacedAndIgnoredWithNoImpact) {
    make(true);
    tvx_PlayerController* c = player(vec3{0, 0, 36.25f});
    c->pushCorrectionTime = now - u_Time(gameClock().ticksPerSecond);
    type->mass = 200;
    c->push(vec3{0, 0, 100});
    EXPECT_EQ(c->pendingImpulse, (vec3{0, 0, 50}));
    EXPECT_TRUE(c->airborne);
    // Within a quarter second of a correction pushes are dropped.
    c->pushCorrectionTime = gameClock().sample();
    c->push(vec3{0, 0, 100});
    EXPECT_EQ(c->pendingImpulse, (vec3{0, 0, 50}));
    c->pushCorrectionTime = now - u_Time(gameClock().ticksPerSecond);
    c->livePlayer()->state()->cheats = tvx_Player::kNoImpact;
    c->push(vec3{0, 0, 100});
    EXPECT_EQ(c->pendingImpulse, (vec3{0, 0, 50}));
}

TEST_F(Movement, AClientTakesTheServersCorrection) {
    make(false);
    tvx_PlayerController* c = player(vec3{0, 0, 36.25f});
    for (int i = 0; i < 3; ++i) frame(c);
    c->teleport(vec3{100, 50, 36.25f}, vec3{0, 0, 200}, c->state()->queue.stamp);
    EXPECT_EQ(c->state()->queue.newest().kind, 6);
    EXPECT_EQ(c->state()->queue.newest().vector, (vec3{100, 50, 36.25f}));
    EXPECT_EQ(at(c), (vec3{100, 50, 36.25f}));
    EXPECT_EQ(c->pendingImpulse, (vec3{0, 0, 200}));
    EXPECT_TRUE(c->impulseReplaces);
    frame(c);
    EXPECT_GT(at(c).z, 36.25f);
    EXPECT_NEAR(at(c).x, 100, 0.2f);
}

TEST_F(Movement, JumpSpeedIsNeverNegative) {
    make(false);
    tvx_PlayerController* c = player(vec3{0, 0, 36.25f});
    struct Case {
        float mul, expected;
    };
    for (const Case& k : {Case{1, 320}, Case{0.5f, 160}, Case{0, 0}, Case{-1, 0}}) {
        c->livePlayer()->jumpMul = k.mul;
        EXPECT_EQ(c->getJumpSpeed(), k.expected) << k.mul;
    }
}

TEST_F(Movement, TheServersQueueMoveAppliesKindsAtOnce) {
    make(true);
    tvx_PlayerController* c = player(vec3{0, 0, 36.25f});
    c->fallAnchor = vec3{0, 0, 300};
    c->queueMove(vec3{0, 0, 36.25f}, 3);
    EXPECT_EQ(c->fallDisplacement.z, 300 - 36.25f);
    EXPECT_EQ(c->fallAnchor.z, 36.25f);
    c->queueMove(vec3{0, 0, 50}, 4);
    EXPECT_TRUE(c->fallDisplacement.isZero());
    EXPECT_EQ(c->fallAnchor.z, 50.0f);
    // With its model gone the fall is not taken, the anchor is.
    c->fallAnchor = vec3{0, 0, 300};
    c->getModel()->destroy();
    c->queueMove(vec3{0, 0, 10}, 3);
    EXPECT_TRUE(c->fallDisplacement.isZero());
    EXPECT_EQ(c->fallAnchor.z, 10.0f);
}

TEST_F(Movement, ACorrectedCopyRunsItsOwnPhysicsUntilTheConfirmation) {
    make(false);
    auto* c = keep(u_RefPtr<tvx_PlayerController>::adopt(new tvx_PlayerController("p", true)));
    ASSERT_TRUE(c->setModel(model(vec3{0, 0, 40})));
    c->gravity = -800;
    MoveCommandQueue& q = c->state()->queue;
    q.fresh = false;
    q.record(vec3{0, 0, 40}, 3);
    q.record(vec3{500, 0, 40}, 0);
    c->simulateRemoteMoves = 1;
    JointPose out;
    // Other kinds are passed over; the position is the physics' own.
    EXPECT_EQ(c->getTransform(out, 0.05), 0.05);
    EXPECT_EQ(c->simulateRemoteMoves, 1);
    EXPECT_NEAR(out.position.x, 0, 1e-4);
    EXPECT_LT(out.position.z, 40.0f);
    // The confirmation (kind 6) ends it: the command after it is replayed
    // in the same call.
    q.record(vec3{7, 0, 40}, 6);
    q.record(vec3{8, 0, 40}, 0);
    EXPECT_EQ(c->getTransform(out, 0.05), 0.05);
    EXPECT_EQ(c->simulateRemoteMoves, 0);
    EXPECT_EQ(out.position, (vec3{8, 0, 40}));
    // A kind-6 command alone answers at once.
    q.record(vec3{9, 0, 40}, 6);
    q.record(vec3{9, 0, 40}, 0);
    EXPECT_EQ(c->getTransform(out, 0.05), 1e-12);
    EXPECT_EQ(c->getTransform(out, 0.05), 0.05);
}

TEST_F(Movement, WithTwoMovementOrdersTheFirstOrdersStepTimeIsUsed) {
    make(true);
    tvx_PlayerController* c = player(vec3{0, 0, 36.25f});
    ASSERT_EQ(c->movementMode, tvx_PlayerController::kComputerPlayer);
    JointPose out;
    c->addMoveTarget(vec3{100, 0, 36}, 0.01, 0, 300);
    EXPECT_EQ(c->getTransform(out, 0.05), 0.05);
    c->clearMoveTargets();
    c->addMoveTarget(vec3{100, 0, 36}, 0.01, 0, 300);
    c->addMoveTarget(vec3{200, 0, 36}, 0.02, 0, 300);
    EXPECT_EQ(c->getTransform(out, 0.05), 0.01);
    EXPECT_GT(out.position.x, 0.0f);
}

TEST_F(Movement, AStrongPushOnTheServerIsTakenAtFifty) {
    make(true);
    tvx_PlayerController* c = player(vec3{0, 0, 36.25f});
    c->movementMode = tvx_PlayerController::kHumanPlayer;
    struct Case {
        float impulse;
        bool taken;
    };
    for (const Case& k : {Case{50.0f, true}, Case{49.99f, false}}) {
        const u_Time long_ago = gameClock().sample() - u_Time(gameClock().ticksPerSecond);
        c->pushCorrectionTime = long_ago;
        c->pendingImpulse = vec3{0, k.impulse, 0};
        c->processInteractions();
        EXPECT_EQ(c->pendingImpulse.isZero(), k.taken) << k.impulse;
        EXPECT_EQ(c->pushCorrectionTime != long_ago, k.taken) << k.impulse;
        c->pendingImpulse.setZero();
    }
}

TEST_F(Movement, ClimbingKeepsTheFallAnchorWithThePlayer) {
    make(false);
    tvx_PlayerController* c = player(vec3{0, 0, 36.25f});
    frame(c);
    c->fallAnchor = vec3{0, 0, 500};
    c->state()->movementState |= tvx_PlayerControllerVersion::kClimbing;
    c->wasOnGround = 1;
    c->processInteractions();
    EXPECT_EQ(c->fallAnchor, at(c));
    EXPECT_NE(c->state()->queue.newest().kind, 3);
}

namespace {

// A body joint of the type the collapsed bound gathers.
struct BodyJoint : ModelJoint {
    int32_t getJointType() const override { return 0; }
    bool isJointType(int32_t code) const override { return code == 0; }
};

}  // namespace

TEST_F(Movement, APlayerPassedOutForMoreThanThreeSecondsCollapses) {
    make(false);
    tvx_PlayerController* c = player(vec3{0, 0, 36.25f});
    c->getModel()->setRootJoint(new BodyJoint);
    frame(c);
    ASSERT_TRUE(c->onGround);
    tvx_Player* p = c->livePlayer();
    p->state()->flags |= tvx_Player::kPassedOut;
    c->passedOutTime = 3.0f;
    c->updatePosture();
    EXPECT_EQ(c->boundShape, tvx_PlayerController::kStandingBound);
    c->passedOutTime = 3.01f;
    c->updatePosture();
    ASSERT_EQ(c->boundShape, tvx_PlayerController::kCollapsedBound);
    ASSERT_EQ(c->boundPoints.size(), 8u);
    // The box holds the standing shape's top ring.
    EXPECT_EQ(c->boundPoints[7].z, 36.0f);
    EXPECT_EQ(c->boundPoints[7].x, 16.0f);
    // It stands again once the player comes round.
    p->state()->flags &= uint8_t(~tvx_Player::kPassedOut);
    c->updatePosture();
    EXPECT_EQ(c->boundShape, tvx_PlayerController::kStandingBound);
}

TEST_F(Movement, AHardLandingOnTheServerCostsHealthAndStamina) {
    make(true);
    // The feet 364 above the floor: an impact at √(2 · 800 · 364) ≈ 763.
    tvx_PlayerController* c = player(vec3{0, 0, 400}, true);
    tvx_PrivatePlayerVersion* pp = c->livePrivatePlayer()->state();
    const tvx_PackRange range{-10, 200};
    pp->setHealth(150, &range);
    pp->setStamina(150, &range, 0);
    for (int i = 0; i < 120 && !c->onGround; ++i) frame(c);
    frame(c);
    ASSERT_TRUE(c->onGround);
    const float excess = std::sqrt(2 * 800 * (400 - at(c).z)) - 600;
    EXPECT_NEAR(pp->getHealth(&range), 150 - 0.5f * excess, 3.0f);
    EXPECT_NEAR(pp->getStamina(&range), 150 - 0.2f * excess, 2.0f);
    EXPECT_TRUE(c->fallDisplacement.isZero());
    // A god takes none.
    c->getModel()->setFrame(JointPose(Quaternion{0, 0, 0, 1}, vec3{0, 0, 400}, 0, 0, 0));
    c->clearImpulse();
    c->fallAnchor = vec3{0, 0, 400};
    c->livePlayer()->state()->cheats = tvx_Player::kGod;
    const float before = pp->getHealth(&range);
    for (int i = 0; i < 120; ++i) frame(c);
    EXPECT_NEAR(at(c).z, 36.0f, 0.5f);
    EXPECT_EQ(pp->getHealth(&range), before);
}

TEST_F(Movement, TheServersTeleportKillsThePlayerStandingWhereItArrives) {
    make(true);
    tvx_PlayerController* standing = player(vec3{0, 0, 36.25f}, true);
    tvx_PlayerController* aside = player(vec3{300, 0, 36.25f}, true);
    tvx_PlayerController* arriving = player(vec3{-500, 0, 36.25f}, true);
    const tvx_PackRange range{float(type->min_health), float(type->max_health)};
    for (tvx_PlayerController* c : {standing, aside, arriving})
        c->livePrivatePlayer()->state()->setHealth(100, &range);
    auto health = [&](tvx_PlayerController* c) { return c->livePrivatePlayer()->state()->getHealth(&range); };
    arriving->queueMove(vec3{0, 0, 36.25f}, 2);
    EXPECT_EQ(at(arriving), (vec3{0, 0, 36.25f}));
    EXPECT_EQ(health(standing), range.min);
    EXPECT_EQ(standing->livePlayer()->lastAttacker.get(), arriving->livePlayer());
    EXPECT_EQ(health(aside), 100);
    EXPECT_EQ(health(arriving), 100);
}
