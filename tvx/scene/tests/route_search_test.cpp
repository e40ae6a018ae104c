// Route queries over small maps built by the content tool: the points a
// body of a given size is led along, and the query's refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tvx/scene/navigation_map.h"
#include "tvx/scene/tests/nav_map_fixture.h"

namespace {

void collect(const vec3& p, void* context) { static_cast<std::vector<vec3>*>(context)->push_back(p); }

struct Route {
    bool found = false;
    vec3 goal{};
    std::vector<vec3> points;
};

Route routeOn(NavMap& map, vec3 start, vec3 goal, int32_t radius = 8, int32_t height = 40, float jump = 20) {
    Route r;
    r.goal = goal;
    r.found = map.findRoute(start, r.goal, radius, height, jump, collect, &r.points);
    return r;
}

const NavNode* nodeAt(NavMap& map, const vec3& p) {
    const NavNode* n = nullptr;
    map.jumpAllowance = 30;
    return map.findNode(p, n) ? n : nullptr;
}

// Every leg of the route is a straight walk the body can make.
void expectWalkable(NavMap& map, const Route& r, int32_t radius = 8) {
    for (size_t i = 1; i < r.points.size(); ++i) {
        EXPECT_FALSE(map.isWalkBlocked(r.points[i - 1], r.points[i], radius))
            << "leg " << i << " from " << r.points[i - 1].x << "," << r.points[i - 1].y << " to " << r.points[i].x
            << "," << r.points[i].y;
    }
}

const char* kRoom = "navmap\nnode 0 0 200 200 0 200\n";

// Two rooms joined by a door node 20 wide, and by a corridor above both.
const char* kDoorAndCorridor =
    "navmap\n"
    "node 0 0 100 100 0 200       # 0 room a\n"
    "node 100 40 120 60 0 200     # 1 door\n"
    "node 120 0 220 100 0 200     # 2 room b\n"
    "node 0 100 220 160 0 200     # 3 corridor\n";

// The same with a door too narrow for a body of radius 8.
const char* kNarrowDoorAndCorridor =
    "navmap\n"
    "node 0 0 100 100 0 200\n"
    "node 100 44 120 56 0 200\n"
    "node 120 0 220 100 0 200\n"
    "node 0 100 220 160 0 200\n";

TEST(RouteSearch, OnOneNodeTheRouteRunsFromTheStartToTheGoal) {
    NavMap map(nullptr);
    loadNavMap(map, kRoom);
    Route r = routeOn(map, {20, 30, 0}, {150, 170, 5});
    ASSERT_TRUE(r.found);
    ASSERT_GE(r.points.size(), 2u);
    EXPECT_EQ(r.goal.z, 0.0f);  // the goal node's floor
    EXPECT_EQ(r.points.front().x, 20.0f);
    EXPECT_EQ(r.points.front().y, 30.0f);
    // Within 1 of the goal in x and 2r - 1 in y.
    EXPECT_LE(std::fabs(r.points.back().x - 150), 1.0f);
    EXPECT_LE(std::fabs(r.points.back().y - 170), 15.0f);
    expectWalkable(map, r);

    // No move needed: the start, then the goal itself.
    Route still = routeOn(map, {150, 170, 0}, {150, 170, 0});
    ASSERT_TRUE(still.found);
    ASSERT_EQ(still.points.size(), 2u);
    EXPECT_EQ(still.points[0], (vec3{150, 170, 0}));
    EXPECT_EQ(still.points[1], (vec3{150, 170, 0}));
}

TEST(RouteSearch, WithoutACallbackTheRouteIsKeptForTheCaller) {
    NavMap map(nullptr);
    loadNavMap(map, kDoorAndCorridor);
    vec3 goal{170, 50, 0};
    ASSERT_TRUE(map.findRoute({50, 50, 0}, goal, 8, 40, 20, nullptr, nullptr));
    const Route r = routeOn(map, {50, 50, 0}, {170, 50, 0});
    EXPECT_EQ(map.route().size(), r.points.size());
}

TEST(RouteSearch, LeadsThroughADoorThatFitsTheBody) {
    NavMap map(nullptr);
    loadNavMap(map, kDoorAndCorridor);
    Route r = routeOn(map, {30, 50, 0}, {190, 50, 0});
    ASSERT_TRUE(r.found);
    EXPECT_EQ(nodeAt(map, r.points.back()), nodeAt(map, {190, 50, 0}));
    for (const vec3& p : r.points) EXPECT_LT(p.y, 100.0f) << "no detour through the corridor";
    expectWalkable(map, r);
    EXPECT_TRUE(map.blocked().empty());
}

TEST(RouteSearch, ACrossingTheBodyCannotMakeIsBlockedAndTheSearchGoesAround) {
    NavMap map(nullptr);
    loadNavMap(map, kNarrowDoorAndCorridor);
    Route r = routeOn(map, {30, 50, 0}, {190, 50, 0});
    ASSERT_TRUE(r.found);
    EXPECT_FALSE(map.blocked().empty());
    bool viaCorridor = false;
    for (const vec3& p : r.points) viaCorridor |= p.y > 100;
    EXPECT_TRUE(viaCorridor);
    EXPECT_EQ(nodeAt(map, r.points.back()), nodeAt(map, {190, 50, 0}));
    expectWalkable(map, r);
}

TEST(RouteSearch, RefusesWithoutDeliveringAnything) {
    NavMap map(nullptr);
    loadNavMap(map, kRoom);
    struct Case {
        const char* name;
        vec3 start, goal;
    } const cases[] = {
        {"goal on no node", {20, 20, 0}, {300, 20, 0}},
        {"goal far below the floor", {20, 20, 0}, {50, 50, -100}},
        {"no free spot within 59 of the start", {-70, 100, 0}, {50, 50, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Route r = routeOn(map, c.start, c.goal);
        EXPECT_FALSE(r.found);
        EXPECT_TRUE(r.points.empty());
    }
}

TEST(RouteSearch, AStartInsideAWallMovesToTheNearestFreeSpotOfTheSpiral) {
    NavMap map(nullptr);
    loadNavMap(map, kRoom);
    // Radius 8: a free spot needs x >= 8 (touching the wall at 8 counts
    // as blocked, so 9); from x = -10 the spiral's radii 1..15 fail and 19
    // reaches x = 9.
    Route r = routeOn(map, {-10, 100, 0}, {100, 100, 0});
    ASSERT_TRUE(r.found);
    EXPECT_EQ(r.points.front().x, 9.0f);
    EXPECT_EQ(r.points.front().y, 100.0f);
}

TEST(RouteSearch, AnUnreachableGoalMovesToTheNearestReachableNode) {
    NavMap map(nullptr);
    loadNavMap(map,
               "navmap\n"
               "node 0 0 100 100 0 200\n"
               "node 100 0 200 100 0 200\n"
               "node 200 0 260 100 100 300   # too high to climb\n");
    Route r = routeOn(map, {30, 50, 0}, {230, 50, 100});
    ASSERT_TRUE(r.found);
    EXPECT_EQ(r.goal, (vec3{150, 50, 0}));
    EXPECT_EQ(nodeAt(map, r.points.back()), &map.node(1));
}

TEST(RouteSearch, NeighboursByRiseAndFreeHeight) {
    struct Case {
        const char* name;
        float floor, ceiling;
        bool crossed;
    } const cases[] = {
        {"rise equal to the jump allowance", 20, 200, true},
        {"rise above it", 20.5f, 200, false},
        {"free height above the body", 0, 40.5f, true},
        {"free height equal to the body", 0, 40, false},
        {"a drop just short of 300", -299.5f, -100, true},
        {"a drop of 300", -300, -100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NavMap map(nullptr);
        loadNavMap(map, std::string("navmap\nnode 0 0 100 100 0 200\nnode 100 0 200 100 ") + std::to_string(c.floor) +
                            " " + std::to_string(c.ceiling) + "\n");
        map.jumpAllowance = 20;
        map.bodyHeight = 40;
        vec3 goal{150, 50, c.floor};
        const NavNode* start = nullptr;
        std::vector<uint8_t> path;
        const bool found = map.searchLinks({50, 50, 0}, goal, start, path);
        EXPECT_EQ(found, c.crossed);
        EXPECT_EQ(path.size(), c.crossed ? 1u : 0u);
        if (!c.crossed) {
            EXPECT_EQ(goal, (vec3{50, 50, 0}));
        }
    }
}

TEST(RouteSearch, LinkCostMovesTheEntryOntoThePieceAndChargesAClimb) {
    NavMap map(nullptr);
    loadNavMap(map, "navmap\nnode 0 0 100 100 0 200\nnode 100 20 200 60 17 200\n");
    const NavNode& room = map.node(0);
    int toNeighbour = -1;
    for (int i = 0; i < room.linkCount; ++i) {
        if (map.link(room, i).target == 1) toNeighbour = i;
    }
    ASSERT_GE(toNeighbour, 0);
    vec3 e{30, 80, 0};
    EXPECT_EQ(map.linkCost(e, room, toNeighbour), 70.0f + 20.0f + 256.0f);
    EXPECT_EQ(e.x, 100.0f);
    EXPECT_EQ(e.y, 60.0f);
}

TEST(RouteSearch, RoutePointsGetARunUpBeforeAClimbFromFarAway) {
    struct Case {
        const char* name;
        vec3 from, to;
        bool runUp;
    } const cases[] = {
        {"a climb of 30 from 100 away", {0, 0, 0}, {100, 0, 30}, true},
        {"a rise of 16", {0, 0, 0}, {100, 0, 16}, false},
        {"from 2r + 16 away", {0, 0, 0}, {32, 0, 30}, false},
        {"a drop", {0, 0, 30}, {100, 0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NavMap map(nullptr);
        map.radius = 8;
        map.addRoutePoint(c.from);
        map.addRoutePoint(c.to);
        map.addRoutePoint(c.to);  // an equal point is dropped
        ASSERT_EQ(map.route().size(), c.runUp ? 3u : 2u);
        if (c.runUp) {
            EXPECT_EQ(map.route()[1], (vec3{100 - 31, 0, c.from.z}));
        }
    }
}

TEST(RouteSearch, SmoothingDropsPointsOnAStraightLevelWalk) {
    struct Case {
        const char* name;
        std::vector<vec3> route;
        size_t kept;
    } const cases[] = {
        {"b on the line from a to c", {{20, 20, 0}, {50, 50, 0}, {100, 100, 0}}, 2},
        {"b off the line, the walk still clear", {{20, 20, 0}, {150, 30, 0}, {100, 100, 0}}, 2},
        {"b more than 16 below", {{20, 20, 0}, {50, 50, -17}, {60, 60, 0}}, 3},
        {"four points in a line", {{20, 20, 0}, {40, 40, 0}, {60, 60, 0}, {100, 100, 0}}, 2},
        {"the straight walk meets a wall", {{150, 100, 0}, {190, 100, 0}, {220, 100, 0}}, 3},
        {"two points", {{20, 20, 0}, {100, 100, 0}}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NavMap map(nullptr);
        loadNavMap(map, "navmap\nnode 0 0 200 200 0 200\nnode 200 0 240 200 0 200\napart 0 1\n");
        map.radius = 8;
        for (const vec3& p : c.route) map.addRoutePoint(p);
        ASSERT_EQ(map.route().size(), c.route.size());
        map.smoothRoute();
        EXPECT_EQ(map.route().size(), c.kept);
        EXPECT_EQ(map.route().front(), c.route.front());
        EXPECT_EQ(map.route().back(), c.route.back());
    }
}

// Which of its links leads from room `from` to room `to`.
uint8_t linkIndex(NavMap& map, int from, int to) {
    const NavNode& n = map.node(from);
    for (int i = 0; i < n.linkCount; ++i)
        if (map.link(n, i).target == to) return uint8_t(i);
    ADD_FAILURE() << "no link from " << from << " to " << to;
    return uint8_t(0);
}

// A row of rooms ending in a door too narrow for the body, and a corridor
// from the last room before the door round to the far room.
TEST(RouteSearch, AFailedCrossingKeepsThePathBeforeItAndTheNextPassSearchesOnFromThere) {
    NavMap map(nullptr);
    loadNavMap(map,
               "navmap\n"
               "node 0 0 100 100 0 200       # 0\n"
               "node 100 0 200 100 0 200     # 1\n"
               "node 200 0 300 100 0 200     # 2\n"
               "node 300 0 400 100 0 200     # 3\n"
               "node 400 44 420 56 0 200     # 4 the narrow door\n"
               "node 420 0 520 100 0 200     # 5\n"
               "node 300 100 520 160 0 200   # 6 the corridor\n");
    auto linkTo = [&](int from, int to) { return linkIndex(map, from, to); };
    map.radius = 8;
    map.wideClearance = 15;
    map.bodyHeight = 40;
    map.jumpAllowance = 20;
    const vec3 start{50, 50, 0};
    vec3 goal{470, 50, 0};
    std::vector<uint8_t> path{linkTo(0, 1), linkTo(1, 2), linkTo(2, 3), linkTo(3, 4), linkTo(4, 5)};
    EXPECT_EQ(map.buildRoute(start, goal, &map.node(0), path), 1);
    EXPECT_EQ(path, (std::vector<uint8_t>{linkTo(0, 1), linkTo(1, 2), linkTo(2, 3)}));
    EXPECT_EQ(map.blocked(), (std::set<std::pair<int32_t, int>>{{3, linkTo(3, 4)}}));
    EXPECT_GT(map.bestPartialRoute().size(), 1u);

    const NavNode* searchStart = &map.node(0);
    ASSERT_TRUE(map.searchLinks(start, goal, searchStart, path));
    EXPECT_EQ(searchStart, &map.node(0));
    EXPECT_EQ(path, (std::vector<uint8_t>{linkTo(0, 1), linkTo(1, 2), linkTo(2, 3), linkTo(3, 6), linkTo(6, 5)}));
}

// From the start room two neighbours tie on cost and estimate; the one
// listed first (the right one) has its centre farther from the goal, so the
// one above is expanded first and gives the goal room its parent.
TEST(RouteSearch, OfOpenNodesThatTieTheOneNearerTheGoalIsExpandedFirst) {
    NavMap map(nullptr);
    loadNavMap(map,
               "navmap\n"
               "node 0 0 100 100 0 200       # 0 start\n"
               "node 100 0 200 100 0 200     # 1 right, centre 100 from the goal\n"
               "node 0 100 140 200 0 200     # 2 above, centre 80 from the goal\n"
               "node 140 100 200 200 0 200   # 3 goal\n");
    auto linkTo = [&](int from, int to) { return linkIndex(map, from, to); };
    ASSERT_LT(linkTo(0, 1), linkTo(0, 2));
    map.jumpAllowance = 20;
    map.bodyHeight = 40;
    vec3 goal{150, 150, 0};
    const NavNode* start = nullptr;
    std::vector<uint8_t> path;
    ASSERT_TRUE(map.searchLinks({50, 50, 0}, goal, start, path));
    EXPECT_EQ(path, (std::vector<uint8_t>{linkTo(0, 2), linkTo(2, 3)}));
}

// A search stops once it has touched more than 200 nodes. Along a chain each
// expansion touches one node more: the 200th node is still expanded, the
// 201st touched only; a goal beyond it moves to the centre of the nearest
// node touched.
TEST(RouteSearch, ASearchExpandsUntilItHasTouchedTwoHundredNodes) {
    const struct {
        int nodes;
        vec3 goal;
        size_t links;
    } cases[] = {
        {200, {20 * 199 + 5, 30, 0}, 199},   // the goal node is expanded
        {201, {20 * 200 + 10, 50, 0}, 200},  // touched, not expanded
        {202, {20 * 200 + 10, 50, 0}, 200},  // beyond the touched nodes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nodes);
        std::string chain = "navmap\n";
        for (int i = 0; i < c.nodes; ++i)
            chain += "node " + std::to_string(20 * i) + " 0 " + std::to_string(20 * (i + 1)) + " 100 0 200\n";
        NavMap map(nullptr);
        loadNavMap(map, chain);
        map.jumpAllowance = 20;
        map.bodyHeight = 40;
        vec3 goal{float(20 * (c.nodes - 1) + 5), 30, 0};
        const NavNode* start = nullptr;
        std::vector<uint8_t> path;
        ASSERT_TRUE(map.searchLinks({10, 50, 0}, goal, start, path));
        EXPECT_EQ(goal, c.goal);
        EXPECT_EQ(path.size(), c.links);
    }
}

}  // namespace
