// The opponent's movement: routes over the navigation map, arrival and
// overshoot, the braking distance, the speed arguments, the stuck test and
// the escape, the fly cheat, route points above the body and stepping
// around team-mates.
#include <gtest/gtest.h>

#include <cmath>

#include "tvx/combat/tests/ai_arena.h"
#include "tvx/framework/mat3.h"
#include "tvx/framework/random.h"
#include "tvx/rules/server/rules_ai.h"
#include "tvx/scene/navigation_map.h"

using ai_arena::Arena;

namespace {

struct Walking : Arena {
    // A spawned brain whose body stands at `at` (its origin; the brain's
    // position is 36 higher).
    tvx_AIController* walker(const vec3& at) {
        b = body(at);
        tvx_AIController* ai = brain(b);
        ai->restart();
        ai->update(0.02f);
        return ai;
    }
    size_t orders() const { return b.controller->orderPositions.size(); }
    Body b;
};

}  // namespace

TEST_F(Walking, ARouteLeadsThroughTheGapAndIsWalkedByOrders) {
    tvx_AIController* ai = walker({-300, 0, 40});
    ASSERT_TRUE(ai->goTo({400, 0, 40}, -1.0f, 0.0f));
    EXPECT_EQ(ai->moveState, tvx_AIController::AIM_MOVING);
    EXPECT_EQ(ai->cruiseSpeed, 300.0f) << "-1 is the run speed";
    ASSERT_GE(ai->route.size(), 3u);
    // It starts at the body's box corner and crosses the wall in the gap.
    EXPECT_EQ(ai->route.front(), (vec3{-316, -16, 40}));
    bool throughGap = false;
    for (auto a = ai->route.begin(), b = std::next(a); b != ai->route.end(); ++a, ++b) {
        EXPECT_NEAR(b->z, 40.0f, 0.5f) << "points at the feet become points at the origin";
        if (a->x < 55 && b->x >= 55) {
            const float y = a->y + (b->y - a->y) * (55 - a->x) / (b->x - a->x);
            throughGap = y > -20 && y < 60;
        }
    }
    EXPECT_TRUE(throughGap);
    ai->update(0.1f);
    ASSERT_GT(orders(), 0u);
    EXPECT_FLOAT_EQ(ai->moveSpeed, 40.0f) << "ramped up at 400 a second";
    // The steps stay at the body's height and lead toward the next point.
    const vec3 step = b.controller->orderPositions.back();
    EXPECT_EQ(step.z, ai->position.z);
    EXPECT_GT(step.distance(ai->position), 0.0f);
    // A goal the map cannot reach is refused and the state stays.
    ai->moveState = tvx_AIController::AIM_STOPPED;
    EXPECT_FALSE(ai->goTo({3000, 3000, 40}, -1.0f, 0.0f));
    EXPECT_EQ(ai->moveState, tvx_AIController::AIM_STOPPED);
}

TEST_F(Walking, ArrivalWithinFourUnitsAndAnOvershootCountAsReached) {
    tvx_AIController* ai = walker({-500, 0, 40});
    ai->position = {0, 0, 0};
    struct Case {
        const char* what;
        vec3 a, before;
        bool reached;
    };
    for (const Case& c : {Case{"within 4", {3.9f, 0, 0}, {-100, 0, 0}, true},
                          Case{"just over 4", {4.1f, 0, 0}, {-100, 0, 0}, false},
                          Case{"passed between frames", {-10, 0, 0}, {-12, 0, 0}, true},
                          Case{"passed, but the old place was farther", {-10, 0, 0}, {-30, 0, 0}, false},
                          Case{"beside the old place, outside the box", {-10, 20, 0}, {-12, 0, 0}, false},
                          Case{"above the old place's box", {-10, 0, 84}, {-12, 0, 0}, false}}) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ai->hasReached(c.a, c.before), c.reached);
    }
    // The next moving step stops a body at its goal.
    ai->update(0.02f);
    ai->moveDirect(ai->position.add(vec3{3, 0, 0}), -1.0f, 0.0f);
    ai->update(0.02f);
    EXPECT_EQ(ai->moveState, tvx_AIController::AIM_STOPPED);
}

TEST_F(Walking, TheSpeedArgumentsAndTheBrakingDistance) {
    tvx_AIController* ai = walker({-500, 0, 40});
    ai->runSpeed = 250.0f;
    struct Case {
        float speed, cruise;
    };
    for (const Case& c : {Case{-1.0f, 250.0f}, Case{-2.0f, -2.0f}, Case{120.0f, 120.0f}}) {
        ai->moveDirect({-100, 0, 76}, c.speed, 0.0f);
        EXPECT_EQ(ai->cruiseSpeed, c.cruise) << c.speed;
    }
    // At 200 the braking distance is 100: with 80 left the body slows by
    // 400 × dt toward the arrival speed, never below it nor below 1.
    struct Ramp {
        float left, speed, arrival, dt, after;
    };
    for (const Ramp& r : {Ramp{80, 200, 0, 0.1f, 160}, Ramp{80, 200, 180, 0.1f, 180}, Ramp{80, 20, 0, 0.1f, 60},
                          Ramp{80, 290, 0, 0.1f, 250}, Ramp{20, 90, 0, 0.25f, 1}, Ramp{400, 280, 0, 0.1f, 300}}) {
        SCOPED_TRACE(testing::Message() << r.left << " left at " << r.speed);
        ai->moveDirect(ai->position.add(vec3{0, r.left, 0}), 300.0f, r.arrival);
        ai->moveSpeed = r.speed;
        ai->update(r.dt);
        EXPECT_FLOAT_EQ(ai->moveSpeed, r.after);
    }
}

TEST_F(Walking, NoProgressForTwoShortFramesStartsAnEscapeButOneLongFrameDoesNot) {
    tvx_AIController* ai = walker({-500, 0, 40});
    ASSERT_TRUE(ai->goTo({-500, 800, 40}, -1.0f, 0.0f));
    // The first moving frame takes the middle of the body as its place.
    ai->update(0.02f);
    ai->progressTime = Arena::ago(0.5);
    ai->update(0.5f);
    EXPECT_EQ(ai->moveState, tvx_AIController::AIM_MOVING) << "one frame of 0.5 s";
    ai->progressTime = Arena::ago(0.2);
    ai->update(0.2f);
    EXPECT_EQ(ai->moveState, tvx_AIController::AIM_MOVING);
    ai->progressTime = Arena::ago(0.4);
    // The escape runs along the view turned by a random angle (the frame's
    // first draw: no think pass is due), from the body's centre at its feet,
    // as far as the map lets it.
    ai->thinkTimer = 10.0f;
    qx_Random drawn = game->random();
    const float angle = randomUnitFloat(drawn) * 6.2831855f;
    const vec3 goal = ai->goal;
    ai->update(0.2f);
    ASSERT_EQ(ai->moveState, tvx_AIController::AIM_STUCK);
    vec3 v{0, 128, 0};
    mat3 turn;
    turn.setAxisAngle(vec3{0, 0, 1}, angle);
    turn.transformInPlace(v);
    const vec3 from = tvx_AIController::getCenteredOrigin(b.player).add(vec3{0, 0, -40});
    EXPECT_LT(ai->escapePoint.distance(from.add(v)), 0.01f);
    EXPECT_EQ(ai->savedGoal, goal);
    EXPECT_EQ(ai->cruiseSpeed, 100.0f) << "walking: the preferred speed";
    // At the escape point (its last step queued, the body there) the
    // interrupted move is planned again.
    place(b, vec3{ai->escapePoint.x, ai->escapePoint.y, 40});
    ai->update(0.02f);
    EXPECT_EQ(ai->moveState, tvx_AIController::AIM_STUCK);
    ai->update(0.02f);
    EXPECT_EQ(ai->moveState, tvx_AIController::AIM_MOVING);
    EXPECT_EQ(ai->goal.x, goal.x);
    EXPECT_EQ(ai->goal.y, goal.y);
}

TEST_F(Walking, AnEscapeTheMapRefusesStopsTheBody) {
    // Outside the navigation map no straight walk is free.
    tvx_AIController* ai = walker({3000, 3000, 40});
    ai->moveDirect({3000, 3500, 76}, 100.0f, 0.0f);
    ai->update(0.02f);
    ai->progressTime = Arena::ago(0.4);
    ai->update(0.2f);
    EXPECT_EQ(ai->moveState, tvx_AIController::AIM_STOPPED);
}

TEST_F(Walking, AFlyingBodyGoesStraightWithOneOrderAFrame) {
    tvx_AIController* ai = walker({-300, 0, 40});
    b.player->state()->cheats |= tvx_Player::kFly;
    ASSERT_TRUE(ai->goTo({400, 0, 76}, 200.0f, 0.0f));
    EXPECT_EQ(ai->route.size(), 2u);
    for (int frame = 1; frame <= 3; ++frame) {
        ai->update(0.1f);
        EXPECT_EQ(orders(), size_t(frame));
        EXPECT_EQ(b.controller->orderPositions.back(), (vec3{400, 0, 76})) << "through the wall";
    }
}

TEST_F(Walking, RoutePointsWellAboveTheBodyWaitWithoutOrders) {
    tvx_AIController* ai = walker({-500, 0, 40});
    ai->moveDirect({-500, 300, 76}, 100.0f, 0.0f);
    ai->route = {ai->position.add(vec3{0, 0, 33}), {-500, 300, 76 + 33}};
    ai->routeCursor = ai->route.begin();
    ai->update(0.1f);
    EXPECT_EQ(orders(), 0u) << "both points more than 32 above";
    ai->route.front().z = ai->position.z + 31;
    ai->update(0.1f);
    EXPECT_GT(orders(), 0u);
}

TEST_F(Walking, AtTheGoalAnArmedSecondaryPositionStartsAStraightMove) {
    tvx_AIController* ai = walker({-500, 0, 40});
    ai->moveDirect(ai->position.add(vec3{2, 0, 0}), 100.0f, 0.0f);
    ai->setSecondaryPos({-500, 400, 76}, 0.0f, -3.0f);
    EXPECT_EQ(ai->secondarySpeed, 100.0f) << "0 takes the preferred speed";
    EXPECT_EQ(ai->secondaryArrivalSpeed, 0.0f);
    ai->update(0.02f);
    EXPECT_FALSE(ai->secondaryPending);
    EXPECT_EQ(ai->moveState, tvx_AIController::AIM_MOVING);
    // Straight toward it from the box's corner at the feet, 250 units at
    // most.
    const vec3 from{-516, -16, 0};
    vec3 toward = vec3{-500, 400, 76.375f}.sub(from), went = ai->goal.sub(from);
    EXPECT_NEAR(went.length(), 250.0f, 0.1f);
    toward.normalize();
    went.normalize();
    EXPECT_GT(toward.dot(went), 0.9999f);
}

TEST_F(Walking, ADeadOrPassedOutBodyStops) {
    struct Case {
        const char* what;
        void (*make)(Body&);
    };
    for (const Case& c : {Case{"dead", [](Body& x) { x.player->state()->flags |= tvx_Player::kFlaggedDead; }},
                          Case{"out of stamina", [](Body& x) {
                                   tvx_PackRange r;
                                   x.player->privatePlayer->state()->setStamina(
                                       0.0f, x.controller->staminaRange(r) ? &r : nullptr, 0);
                               }}}) {
        SCOPED_TRACE(c.what);
        tvx_AIController* ai = walker({-500, c.what[0] == 'd' ? -300.0f : 300.0f, 40});
        ai->moveDirect(ai->position.add(vec3{0, 200, 0}), 100.0f, 0.0f);
        ai->update(0.02f);
        EXPECT_EQ(ai->moveState, tvx_AIController::AIM_MOVING);
        c.make(b);
        ai->update(0.02f);
        EXPECT_EQ(ai->moveState, tvx_AIController::AIM_STOPPED);
    }
}

// A team-mate in the way is stepped around, an enemy is not. In the rules'
// pass over the players the brains share one look at them, taken at its
// first use: a body moved meanwhile counts once the pass starts again or
// the next one opens.
TEST_F(Walking, ATeamMateInTheWayIsSteppedAroundAsTheRulesPassSeesIt) {
    tvx_AIController* ai = walker({-500, 0, 40});
    const vec3 far{-500, 600, 40}, inTheWay{-490, -40, 40};
    body({-490, 40, 40}, 2);
    const Body mate = body(far, 1);
    ai->moveDirect(ai->position.add(vec3{400, 0, 0}), 100.0f, 0.0f);
    ai->moveSpeed = 100.0f;
    // How far the frame's order leads off the straight line (+y: away from
    // the mate's place in the way).
    auto sideways = [&] {
        b.controller->clearMoveTargets();
        ai->progressTime = gameClock().sample();
        ai->update(0.1f);
        EXPECT_FALSE(b.controller->orderPositions.empty());
        return b.controller->orderPositions.empty() ? -1.0f : b.controller->orderPositions.back().y - ai->position.y;
    };
    EXPECT_FLOAT_EQ(sideways(), 0.0f) << "the enemy in the way is not avoided";
    place(mate, inTheWay);
    EXPECT_GT(sideways(), 5.0f) << "outside a pass, every frame looks again";
    place(mate, far);
    {
        tvx_BrainsPass pass;
        EXPECT_FLOAT_EQ(sideways(), 0.0f);
        place(mate, inTheWay);
        EXPECT_FLOAT_EQ(sideways(), 0.0f) << "the look taken at the pass's first use holds";
        pass.restart();
        EXPECT_GT(sideways(), 5.0f);
        place(mate, far);
    }
    tvx_BrainsPass next;
    EXPECT_FLOAT_EQ(sideways(), 0.0f) << "a new pass looks again";
}
