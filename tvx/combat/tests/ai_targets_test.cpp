// The opponent's choices: which enemy becomes its target, the next waypoint
// of a patrol, the base patrol waypoint, beacons hidden from its target and
// the centre of a body.
#include <gtest/gtest.h>

#include "tvx/combat/tests/ai_arena.h"
#include "tvx/framework/random.h"
#include "tvx/scene/map_section.h"
#include "tvx/scene/model_bound.h"
#include "tvx/scene/scene_collision.h"

using ai_arena::Arena;

namespace {

// Unlike a fixture with a ready brain, this one lets each test choose where its brain stands.
// spawned() restarts and updates the brain once and keeps its body in b, so a second call would
// replace the body that the test refers to.
struct Choosing : Arena {
    tvx_AIController* spawned(const vec3& at, int32_t team = 1) {
        b = body(at, team);
        tvx_AIController* ai = brain(b);
        ai->restart();
        ai->update(0.02f);
        return ai;
    }
    Body b;
};

}  // namespace

TEST_F(Choosing, VisibleEnemiesComeFirstAndGhostsTheDeadAndTeamMatesNever) {
    tvx_AIController* ai = spawned({-500, 0, 40});
    ai->acquireTarget(false);
    EXPECT_EQ(ai->liveTarget(), nullptr) << "no enemies";

    Body hidden = body({300, 0, 40}, 2);    // behind the wall
    Body behind = body({-500, -600, 40}, 2);  // out of the field of view
    // With true, enemies out of sight are left out altogether. With false they serve as a fallback
    // when no visible one exists, and either of the two may then be picked.
    ai->acquireTarget(true);
    EXPECT_EQ(ai->liveTarget(), nullptr) << "none visible";
    ai->acquireTarget(false);
    EXPECT_TRUE(ai->liveTarget() == hidden.player || ai->liveTarget() == behind.player);

    Body seen = body({-500, 600, 40}, 2);
    for (int i = 0; i < 6; ++i) {
        // The old target is dropped before each round, so every pick is a fresh one. The rounds
        // are repeated so that a choice that varied between candidates would show.
        ai->target.reset();
        ai->acquireTarget(false);
        EXPECT_EQ(ai->liveTarget(), seen.player);
    }
    EXPECT_FLOAT_EQ(ai->targetDistance, 600.0f) << "the values are refreshed";

    struct Case {
        const char* what;
        void (*make)(Body&);
    };
    // The extra bodies stand at x -350, -250 and -150. The first is about 522 units from the
    // brain, nearer than the rightful target at 600, so distance alone would not keep it from
    // being chosen. Each is made as an enemy and then changed, which leaves the change as the
    // reason it is passed over.
    float x = -450;
    for (const Case& c : {Case{"a ghost", [](Body& e) { e.player->state()->cheats |= tvx_Player::kGhost; }},
                          Case{"a dead player", [](Body& e) { e.player->state()->flags |= tvx_Player::kFlaggedDead; }},
                          Case{"a team mate", [](Body& e) { e.player->state()->team = 1; }}}) {
        SCOPED_TRACE(c.what);
        Body other = body({x += 100, 500, 40}, 2);
        c.make(other);
        for (int i = 0; i < 6; ++i) {
            ai->target.reset();
            ai->acquireTarget(true);
            EXPECT_EQ(ai->liveTarget(), seen.player);
        }
    }
}

TEST_F(Choosing, TheNextWaypointFollowsTheLinksAndTheUnevenThreeWayChoice) {
    tvx_AIController* ai = spawned({-500, 0, 40});
    qx_WaypointJoint *a = waypoint("wp_a"), *b2 = waypoint("wp_b"), *c = waypoint("wp_c"), *d = waypoint("wp_d"),
                     *e = waypoint("wp_e"), *f = waypoint("wp_f");
    // The first argument is the waypoint the brain is at, the second the one it came from. From e
    // the only link leads back to a and is taken. From a, having come from b, the way back is
    // avoided and d remains.
    EXPECT_EQ(ai->chooseNextWaypoint(nullptr, a), nullptr);
    EXPECT_EQ(ai->chooseNextWaypoint(e, a), a) << "a single link, even back";
    for (int i = 0; i < 6; ++i) EXPECT_EQ(ai->chooseNextWaypoint(a, b2), d) << "two links, one of them back";
    // Three onward links (the plain joint is no waypoint): the first below
    // 1/3, the second below 1/2, else the third.
    int seen[3] = {0, 0, 0};
    for (int i = 0; i < 60; ++i) {
        // The copy yields the number the game will draw next, so the expected waypoint is known
        // before the call. For example, 0.2 gives b, 0.4 gives c and 0.6 gives d. The shares are
        // 1/3, 1/6 and 1/2, or about 20, 10 and 30 of the 60 rounds.
        qx_Random next = game->random();
        const float r = randomUnitFloat(next);
        qx_WaypointJoint* expected = r < 1.0f / 3.0f ? b2 : r < 0.5f ? c : d;
        qx_WaypointJoint* chosen = ai->chooseNextWaypoint(f, nullptr);
        EXPECT_EQ(chosen, expected) << r;
        seen[chosen == b2 ? 0 : chosen == c ? 1 : 2]++;
    }
    EXPECT_GT(seen[2], seen[1]) << "the third more often than the second";
    EXPECT_EQ(static_cast<ModelJoint*>(tvx_AIController::findLinkedDummy(f)), scene->sceneModel()->findJoint("dummy"));
}

TEST_F(Choosing, TheBasePatrolWaypointIsLetGoWithItsModel) {
    tvx_AIController* ai = spawned({-500, 0, 40});
    ai->setBasePatrolWaypointByName("wp_c");
    EXPECT_EQ(ai->liveBasePatrolWaypoint(), waypoint("wp_c"));
    EXPECT_EQ(ai->basePatrolWaypointName, "wp_c");
    // An unknown name clears the waypoint but is itself kept. Setting a waypoint by pointer, as
    // below, takes the name from the joint.
    ai->setBasePatrolWaypointByName("nowhere");
    EXPECT_EQ(ai->liveBasePatrolWaypoint(), nullptr);
    EXPECT_EQ(ai->basePatrolWaypointName, "nowhere");
    ai->setBasePatrolWaypoint(waypoint("wp_b"));
    EXPECT_EQ(ai->basePatrolWaypointName, "wp_b");
    EXPECT_EQ(ai->findWaypoint("dummy"), nullptr) << "a plain joint is no waypoint";
    ai->goToWaypoint("wp_b");
    EXPECT_EQ(ai->moveState, tvx_AIController::AIM_MOVING);
    EXPECT_EQ(ai->goal, (vec3{-400, 400, 0}));
    // The scene's model goes: the waypoint is dropped, not read.
    scene->sceneModel()->destroy();
    // Destroying the model only marks it dead. These two steps take it out of the world, after
    // which the brain must answer null for a waypoint that belonged to it.
    wire_World_delDeadObjects(game->world());
    wire_World_commitAddDel(game->world());
    EXPECT_EQ(ai->liveBasePatrolWaypoint(), nullptr);
}

TEST_F(Choosing, BeaconsHiddenFromTheTargetWinWithinTheDistanceBounds) {
    // The beacons lie on the line through the gap in the wall, so the brain
    // east of it sees all three.
    tvx_AIController* ai = spawned({1000, 30, 40});
    qx_WaypointJoint *far = waypoint("cover_far"), *east = waypoint("cover_east"), *west = waypoint("cover_west");
    // Seen from x 1000, the beacon named far is the nearest, then east, then west. The fourth
    // argument asks for hidden beacons only, and the last names one to leave out.
    EXPECT_EQ(ai->findBeacon("cover", 0, 2028, false, 100, nullptr), far) << "no target: the nearest";
    EXPECT_EQ(ai->findBeacon("cover", 0, 2028, false, 100, far), east) << "the nearest not excluded";
    EXPECT_EQ(ai->findBeacon("nothing", 0, 2028, false, 100, nullptr), nullptr);

    Body watcher = body({0, 30, 40}, 2);  // in the gap's line: sees them all
    ai->target = u_WeakPtr<tvx_Player>(watcher.player);
    // With a target that sees all the beacons, none is hidden. The search then falls back to the
    // nearest, unless only hidden ones are wanted.
    EXPECT_EQ(ai->findBeacon("cover", 0, 2028, false, 100, nullptr), far);
    EXPECT_EQ(ai->findBeacon("cover", 0, 2028, true, 100, nullptr), nullptr);

    place(watcher, {300, -500, 40});  // east of the wall: the west beacon is hidden
    EXPECT_EQ(ai->findBeacon("cover", 0, 2028, false, 100, nullptr), west) << "far but hidden";
    EXPECT_EQ(ai->findBeacon("cover", 0, 2028, true, 100, nullptr), west);
    EXPECT_EQ(ai->findBeacon("cover", 0, 2028, false, 100, west), far);

    // Strictly between the bounds, from the camera.
    vec3 eye;
    b.controller->getCamPos(eye);
    const float d = eye.distance(far->world().forward.position);
    // Without a target no beacon is preferred for being hidden, so the distance bounds alone
    // decide below.
    ai->target.reset();
    EXPECT_EQ(ai->findBeacon("cover", d - 0.01f, 2028, false, 100, nullptr), far);
    // Both bounds are tested 0.01 to either side of the distance to the nearest beacon. A minimum
    // just above it passes on to east. A maximum just below it leaves nothing, as the others are
    // farther away.
    EXPECT_EQ(ai->findBeacon("cover", d + 0.01f, 2028, false, 100, nullptr), east);
    EXPECT_EQ(ai->findBeacon("cover", 0, d - 0.01f, false, 100, nullptr), nullptr);
}

TEST_F(Choosing, TheCentredOriginTruncatesTowardZero) {
    tvx_PlayerModelType* thin = describe("thin", "filename = \"" + packs.scratch.file("body.mf") + "\" bbox_max_x = 0 bbox_min_x = -3 bbox_max_y = 5 bbox_min_y = 0 "
                                                  "bbox_max_z = 33 bbox_min_z = -40");
    tvx_PlayerModelType* wide = type;
    // body() builds with the fixture's current type when none is passed, so the type is swapped
    // for this one body and then put back.
    type = thin;
    Body t = body({100, 200, 40});
    type = wide;
    // Half the sum of each pair of bounds is added to the origin (100, 200, 40). For x that is
    // -1.5, cut to -1, giving 99; for y 2.5 becomes 2, giving 202; for z -3.5 becomes -3, giving
    // 37. Rounding down would give 98 and 36 instead.
    EXPECT_EQ(tvx_AIController::getCenteredOrigin(t.player), (vec3{99, 202, 37}));
    EXPECT_EQ(tvx_AIController::getCenteredOrigin(nullptr), (vec3{0, 0, 0}));
}

namespace {

// A map entity that counts its uses, with a box of its own in the level.
class Door : public qx_MapEntityController {
public:
    Door() : qx_MapEntityController(0, true) {}
    bool use(qx_BoundedController* user, int32_t command, const vec3& v) override {
        uses.push_back({user, command, v});
        return true;
    }
    struct Use {
        qx_BoundedController* user;
        int32_t command;
        vec3 vector;
    };
    std::vector<Use> uses;
};

}  // namespace

TEST_F(Choosing, TheUseTestUsesTheMapEntityWithin64UnitsAhead) {
    tvx_AIController* ai = spawned({-500, 0, 40});
    auto* door = new Door;
    keep(door);
    // The corners are given as minimum x, y, z and then maximum x, y, z. The near face is at y 80,
    // which is 80 units from a body at y 0 and out of reach, but 50 from one at y 30. The head at
    // height 65 lies between 0 and 120.
    const float box[6] = {-520, 80, 0, -480, 90, 120};
    auto bound = std::make_unique<qx_ModelBound>(box, 0u, 1u, 0u, 1u);
    bound->setOwner(door, false);
    scene->collisionSystem()->add(bound.get());
    bound->update();
    // The head is 25 above the origin at (-500, 0); the box 80 ahead.
    ai->useEntities();
    EXPECT_TRUE(door->uses.empty()) << "80 units away";
    place(b, {-500, 30, 40});
    ai->useEntities();
    ASSERT_EQ(door->uses.size(), 1u);
    EXPECT_EQ(door->uses[0].user, b.controller);
    EXPECT_EQ(door->uses[0].command, 0);
    // The vector is the full reach of 64 along the view, not the 50 units to the box.
    EXPECT_EQ(door->uses[0].vector, (vec3{0, 64, 0}));
    // The collision system was given a bare pointer, while the test owns the bound. It must be
    // taken out before the bound is freed at the end of the test.
    scene->collisionSystem()->remove(bound.get());
}
