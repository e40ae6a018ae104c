// The player physics of one step: the velocity rules by situation, the
// impulse, the integration with its fall speed limit, and the planes of
// blockers, walls and slopes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tvx/players/movement/player_motion.h"

namespace {

tvx_PlayerMotion::Step localStep(double dt, float jumpSpeed = 0) {
    tvx_PlayerMotion::Step s;
    s.dt = dt;
    s.jumpSpeed = jumpSpeed;
    return s;
}

float horizontal(const vec3& v) { return std::sqrt(v.x * v.x + v.y * v.y); }

}  // namespace

TEST(MovementPhysics, StoppingOnTheGroundSlowsByTheRemappedLimit) {
    // Standing still is wished; the limit of one step is 10000 × dt scaled
    // by 0.05 below 200 u/s, 0.8 above 400 u/s, linear between.
    struct Case {
        float speed;
        bool local;
        float expectedChange;
    };
    const double dt = 0.01;
    const Case cases[] = {
        {150, true, 0.05f * 100}, {200, true, 0.05f * 100}, {300, true, 0.425f * 100},
        {400, true, 0.8f * 100},  {600, true, 0.8f * 100},
        // A remote copy's limit is the acceleration itself, not per step.
        {600, false, 600},
        // Slower than the limit: it stops at once.
        {3, true, 3},
    };
    for (const Case& c : cases) {
        tvx_PlayerMotion m;
        m.onGround = 1;
        m.velocity = vec3{c.speed, 0, 0};
        tvx_PlayerMotion::Step s = localStep(dt);
        s.local = c.local;
        m.applyWish(m.settle(false), tvx_MoveWish{}, s);
        EXPECT_NEAR(c.speed - m.velocity.x, c.expectedChange, 1e-3) << c.speed << (c.local ? " local" : " remote");
        EXPECT_EQ(m.velocity.y, 0.0f);
    }
    // A wish that is not zero uses the whole limit.
    tvx_PlayerMotion m;
    m.onGround = 1;
    tvx_MoveWish w;
    w.velocity = vec3{0, 500, 0};
    m.applyWish(m.settle(false), w, localStep(dt));
    EXPECT_NEAR(m.velocity.y, 100.0f, 1e-3);
    // A computer-driven player reaches its wish at once.
    tvx_PlayerMotion::Step opponent = localStep(dt);
    opponent.computerDriven = true;
    m.applyWish(m.settle(false), w, opponent);
    EXPECT_NEAR(m.velocity.y, 500.0f, 1e-3);
}

TEST(MovementPhysics, AirControlChangesTheHorizontalVelocityBy200PerSecond) {
    struct Case {
        const char* what;
        double dt;
        vec3 velocity, wish;
        vec3 expected;
    };
    const Case cases[] = {
        {"from rest, a large wish", 0.05, {0, 0, 0}, {0, 1000, 0}, {0, 10, 0}},
        {"a small wish", 0.05, {0, 0, 0}, {0, 4, 0}, {0, 4, 0}},
        // Already faster than the wish: steering keeps the speed (300).
        {"steering while faster than the wish", 1.0, {300, 0, 0}, {0, 100, 0}, {284.605f, 94.868f, 0}},
        {"a wish beyond the speed adds up to 200 dt", 0.05, {300, 0, 0}, {400, 0, 0}, {310, 0, 0}},
        {"falling keeps its vertical speed", 0.05, {0, 0, -300}, {0, 10, 0}, {0, 10, -300}},
    };
    for (const Case& c : cases) {
        tvx_PlayerMotion m;
        m.velocity = c.velocity;
        m.gravity = -800;
        tvx_MoveWish w;
        w.velocity = c.wish;
        const tvx_MoveSituation s = m.settle(false);
        ASSERT_EQ(s, tvx_MoveSituation::Airborne);
        const tvx_PlayerMotion::Outcome out = m.applyWish(s, w, localStep(c.dt));
        EXPECT_NEAR(m.velocity.x, c.expected.x, 1e-3) << c.what;
        EXPECT_NEAR(m.velocity.y, c.expected.y, 1e-3) << c.what;
        EXPECT_EQ(m.velocity.z, c.velocity.z) << c.what;
        EXPECT_EQ(out.acceleration.z, -800.0f) << c.what;
        if (std::string(c.what).find("steering") == 0) {
            EXPECT_NEAR(horizontal(m.velocity), 300.0f, 1e-3);
        }
    }
}

TEST(MovementPhysics, AJumpAddsUpToOneAndAQuarterOfItsSpeed) {
    const float s = 300;
    struct Case {
        float vz;
        bool jumps;  // the jump is counted
        float expectedZ;
        bool airborne;
    };
    const Case cases[] = {
        {0, true, 300, true},     {75, true, 375, true},  // up to a quarter: the whole speed
        {100, true, 375, true},   {374, true, 375, true},  // between: up to 1.25 × s
        {375, true, 375, false},  {500, true, 500, false},  // at or above: nothing added
    };
    for (const Case& c : cases) {
        tvx_PlayerMotion m;
        m.onGround = 1;
        m.velocity = vec3{0, 0, c.vz};
        tvx_MoveWish w;
        w.jump = true;
        const tvx_PlayerMotion::Outcome out = m.applyWish(m.settle(false), w, localStep(0.01, s));
        EXPECT_EQ(out.jumped, c.jumps) << c.vz;
        EXPECT_NEAR(m.velocity.z, c.expectedZ, 1e-3) << c.vz;
        EXPECT_EQ(m.airborne, c.airborne) << c.vz;
        EXPECT_EQ(m.jumpTimer, 0.0f);
    }
    // Without a jump speed (a multiplier of 0) nothing happens.
    tvx_PlayerMotion m;
    m.onGround = 1;
    m.jumpTimer = 0.1f;
    tvx_MoveWish w;
    w.jump = true;
    EXPECT_FALSE(m.applyWish(m.settle(false), w, localStep(0.01, 0)).jumped);
    EXPECT_EQ(m.velocity.z, 0.0f);
    EXPECT_EQ(m.jumpTimer, 0.1f);
}

TEST(MovementPhysics, ClimbingFollowsTheWishAndJumpsOffOnlyAwayFromTheWall) {
    const std::vector<vec3> wall = {{0, -1, 0}};  // a ladder ahead, +y
    struct Case {
        vec3 forward;
        bool jumps;
    };
    const Case cases[] = {{{0, 1, 0}, false}, {{0, -1, 0}, true}, {{1, 0, 0}, true}};
    for (const Case& c : cases) {
        tvx_PlayerMotion m;
        m.climbAbility = 1;
        m.climbing = 2;
        m.onGround = 1;
        const tvx_MoveSituation s = m.settle(false);
        ASSERT_EQ(s, tvx_MoveSituation::Climbing);
        EXPECT_FALSE(m.onGround);
        tvx_MoveWish w;
        w.jump = true;
        w.forward = c.forward;
        tvx_PlayerMotion::Step step = localStep(0.01, 200);
        step.planes = &wall;
        EXPECT_EQ(m.applyWish(s, w, step).jumped, c.jumps);
        EXPECT_NEAR(m.velocity.x, c.jumps ? c.forward.x * 200 : 0, 1e-4);
        EXPECT_NEAR(m.velocity.y, c.jumps ? c.forward.y * 200 : 0, 1e-4);
    }
    // Without the ability there is no climbing.
    tvx_PlayerMotion m;
    m.climbAbility = 0;
    m.climbing = 2;
    EXPECT_EQ(m.settle(false), tvx_MoveSituation::Airborne);
    EXPECT_EQ(m.climbing, 0);
    // Climbing without a jump moves as wished, up included.
    m.climbAbility = 1;
    m.climbing = 2;
    tvx_MoveWish up;
    up.velocity = vec3{0, 0, 150};
    m.applyWish(m.settle(false), up, localStep(0.01));
    EXPECT_EQ(m.velocity.z, 150.0f);
}

TEST(MovementPhysics, ImpulsesReplaceOrAddAndTheFallSpeedIsLimited) {
    tvx_PlayerMotion m;
    m.velocity = vec3{100, 0, 0};
    m.airborne = 0;
    m.addImpulse(vec3{0, 0, 10}, false);
    EXPECT_TRUE(m.airborne);
    m.addImpulse(vec3{0, 5, 0}, true);
    EXPECT_EQ(m.velocityWithImpulse(), (vec3{0, 5, 10}));
    m.onGround = 1;
    m.airborne = 0;
    m.applyWish(m.settle(true), tvx_MoveWish{}, localStep(0.01));
    EXPECT_EQ(m.velocity, (vec3{0, 5, 10}));
    EXPECT_TRUE(m.airborne);
    EXPECT_FALSE(m.impulseReplaces);
    EXPECT_TRUE(m.pendingImpulse.isZero());
    m.addImpulse(vec3{1, 0, 0}, false);
    EXPECT_EQ(m.velocityWithImpulse(), (vec3{1, 5, 10}));

    // Integration: x + v dt + a dt²/2, then v + a dt; never faster down
    // than 1000.
    tvx_PlayerMotion f;
    f.velocity = vec3{10, 0, -990};
    const vec3 to = f.integrate(vec3{0, 0, 100}, vec3{0, 0, -800}, 0.1);
    EXPECT_NEAR(to.x, 1.0f, 1e-5);
    EXPECT_NEAR(to.z, 100 - 99 - 4, 1e-3);
    EXPECT_EQ(f.velocity.z, -1000.0f);
    // An upward pull with an upward speed makes the player airborne.
    f.velocity = vec3{0, 0, 1};
    f.airborne = 0;
    f.integrate(vec3{0, 0, 0}, vec3{0, 0, 5}, 0.1);
    EXPECT_TRUE(f.airborne);
}

TEST(MovementPhysics, BlockerPlanesLieAlongTheLargestAxisOfTheOffset) {
    struct Case {
        const char* what;
        vec3 self, other, expected;
    };
    const Case cases[] = {
        {"in front along x", {5, 1, 0}, {0, 0, 0}, {1, 0, 0}},
        {"behind along y", {0, -3, 1}, {0, 0, 0}, {0, -1, 0}},
        {"above", {0, 0, 9}, {1, 1, 0}, {0, 0, 1}},
        {"exactly diagonal: along y", {2, 2, 0}, {0, 0, 0}, {0, 1, 0}},
        {"exactly diagonal the other way", {-2, -2, 0}, {0, 0, 0}, {0, -1, 0}},
        {"coincident: down", {4, 4, 4}, {4, 4, 4}, {0, 0, -1}},
    };
    for (const Case& c : cases) EXPECT_EQ(blockerPlane(c.self, c.other), c.expected) << c.what;
}

TEST(MovementPhysics, SteepContactsAreWallsForAStandingPlayer) {
    const float slope = 0.5f;  // sin = 0.4794
    struct Case {
        const char* what;
        vec3 n;
        bool onGround;
        vec3 expected;
    };
    const Case cases[] = {
        {"below the side slope", {0.6f, 0, 0.4f}, true, {1, 0, 0}},
        {"at the side slope", {0.8776f, 0, 0.4794f}, true, {1, 0, 0}},
        {"above the side slope", {0.8f, 0, 0.6f}, true, {0.8f, 0, 0.6f}},
        {"flat ground", {0, 0, 1}, true, {0, 0, 1}},
        {"a wall already", {0, 1, 0}, true, {0, 1, 0}},
        {"a ceiling", {0, 0.6f, -0.8f}, true, {0, 0.6f, -0.8f}},
        {"in the air", {0.6f, 0, 0.4f}, false, {0.6f, 0, 0.4f}},
    };
    for (const Case& c : cases) {
        const vec3 got = wallAdjusted(c.n, c.onGround, slope);
        EXPECT_NEAR(got.x, c.expected.x, 1e-4) << c.what;
        EXPECT_NEAR(got.y, c.expected.y, 1e-4) << c.what;
        EXPECT_NEAR(got.z, c.expected.z, 1e-4) << c.what;
    }
    // Such a wall does not make the player stand.
    EXPECT_FALSE(isGroundContact({wallAdjusted(vec3{0.6f, 0, 0.4f}, true, slope)}));
    EXPECT_TRUE(isGroundContact({vec3{0, 0.7f, 0.7142f}}));
    EXPECT_FALSE(isGroundContact({vec3{0, 0.72f, 0.7011f}}));
}

TEST(MovementPhysics, WalkingUpASlopeFollowsItsSurface) {
    const float k = 0.70710678f;
    struct Case {
        const char* what;
        std::vector<vec3> planes;
        vec3 v;
        float expectedZ;
    };
    const std::vector<Case> cases = {
        {"into a 45° slope", {{-k, 0, k}}, {100, 0, 0}, 100},
        {"away from it", {{-k, 0, k}}, {-100, 0, 0}, 0},
        {"already rising faster", {{-k, 0, k}}, {100, 0, 150}, 150},
        {"a wall is not followed", {{-1, 0, 0}}, {100, 0, 0}, 0},
        // The later plane decides.
        {"two slopes", {{-k, 0, k}, {-0.3f, 0, 0.954f}}, {100, 0, 0}, 31.447f},
    };
    for (const Case& c : cases) {
        vec3 v = c.v;
        followSlope(c.planes, v);
        EXPECT_NEAR(v.z, c.expectedZ, 1e-2) << c.what;
    }
}
