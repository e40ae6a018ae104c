// The steering's geometry: which pieces block a body, how wall spans are
// reduced and merged, corner choices, and the straight-walk tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tvx/scene/navigation_map.h"
#include "tvx/scene/tests/nav_map_fixture.h"

namespace {

std::string twoRooms(float floor, float ceiling, const char* extra = "") {
    return "navmap\nnode 0 0 100 100 0 200\nnode 100 0 200 100 " + std::to_string(floor) + " " +
           std::to_string(ceiling) + "\n" + extra;
}

TEST(Steering, NeighboursBlockByRiseDropAndFreeHeight) {
    struct Case {
        const char* name;
        float floor, ceiling;
        const char* extra;
        int flags;
        int blockers;  // -1 none, 0 hard, 1 soft
    } const cases[] = {
        {"a rise of 16 is walked", 16, 216, "", 0, -1},
        {"a rise of 16.5 is hard", 16.5f, 216, "", 0, 0},
        {"climbing, within the jump allowance", 16.5f, 216, "", NavMap::kClimbMove, -1},
        {"climbing, a lower floor within reach never blocks", 25, 216, "", NavMap::kClimbMove, -1},
        {"a drop of 17 on a level move is soft", -17, 183, "", NavMap::kLevelMove, 1},
        {"a drop of 17 otherwise is no blocker", -17, 183, "", 0, -1},
        {"a drop of 16 on a level move is walked", -16, 184, "", NavMap::kLevelMove, -1},
        {"a ceiling too low for the body is hard", 0, 39, "", 0, 0},
        {"a free height equal to the body passes", 0, 40, "", 0, -1},
        {"a ledge below the body on a level move is soft", -5, 195, "ledge 0 1\n", NavMap::kLevelMove, 1},
        {"a ledge otherwise is no blocker", -5, 195, "ledge 0 1\n", 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NavMap map(nullptr);
        loadNavMap(map, twoRooms(c.floor, c.ceiling, c.extra));
        map.radius = 8;
        map.bodyHeight = 40;
        map.jumpAllowance = 20;
        const vec3 p{90, 50, 0.25f};  // standing on the room's floor
        std::vector<NavBlocker> out;
        const bool blocked = map.blockedToward(NavMap::makeBox(p, {110, 50, 0}, 8), map.node(0), p, NavMap::kAny,
                                               c.flags, out);
        EXPECT_EQ(blocked, c.blockers >= 0);
        ASSERT_EQ(out.size(), c.blockers >= 0 ? 1u : 0u);
        if (c.blockers >= 0) {
            EXPECT_EQ(out[0].soft, c.blockers == 1);
            EXPECT_EQ(out[0].sx, 100.0f);
            EXPECT_EQ(out[0].ex, 100.0f);
        }
    }
}

TEST(Steering, WallsNearTheBodyAndFreeSpots) {
    NavMap map(nullptr);
    loadNavMap(map, "navmap\nnode 0 0 100 100 0 200\n");
    struct Case {
        vec3 p;
        bool free;
    } const cases[] = {
        {{50, 50, 0}, true}, {{9, 50, 0}, true}, {{8, 50, 0}, false}, {{50, 92, 0}, false}, {{-5, 50, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.p.x * 1000 + c.p.y);
        EXPECT_EQ(map.isSpotFree(c.p, 8), c.free);
        EXPECT_EQ(map.radius, 8);
    }
}

NavBlocker along(float x, float y0, float y1, bool soft = false) { return {x, y0, x, y1, soft}; }

TEST(Steering, NearestWallKeepsTheNearestSpansAndMergesThem) {
    struct Case {
        const char* name;
        int direction;
        float limit;
        std::vector<NavBlocker> blockers;
        std::vector<std::pair<float, float>> spans;  // wall spans left, along y
        float wall;
    } const cases[] = {
        {"same kind 2r apart merge", NavMap::kPlusX, 20, {along(50, 0, 10), along(50, 26, 40)}, {{0, 40}}, 50},
        {"same kind 2r + 1 apart stay two", NavMap::kPlusX, 20, {along(50, 0, 10), along(50, 27, 40)}, {{0, 10}, {27, 40}}, 50},
        {"kinds that touch merge", NavMap::kPlusX, 20, {along(50, 10, 0, true), along(50, 10, 20)}, {{0, 20}}, 50},
        {"kinds 1 apart stay two", NavMap::kPlusX, 20, {along(50, 0, 10, true), along(50, 11, 20)}, {{0, 10}, {11, 20}}, 50},
        {"the nearest wall only", NavMap::kPlusX, 20, {along(70, 0, 10), along(50, 30, 40)}, {{30, 40}}, 50},
        {"walls behind the limit go", NavMap::kPlusX, 60, {along(50, 0, 10), along(70, 30, 40)}, {{30, 40}}, 70},
        {"-x keeps the largest x", NavMap::kMinusX, 40, {along(10, 0, 10), along(30, 20, 25)}, {{20, 25}}, 30},
        {"a piece across the limit is cut to it", NavMap::kPlusX, 20, {{0, 5, 80, 5, false}}, {{5, 5}}, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NavMap map(nullptr);
        map.radius = 8;
        std::vector<NavBlocker> b = c.blockers;
        EXPECT_TRUE(map.nearestWall(c.direction, c.limit, b));
        ASSERT_EQ(b.size(), c.spans.size());
        for (size_t i = 0; i < b.size(); ++i) {
            EXPECT_EQ(b[i].sx, c.wall);
            EXPECT_EQ(b[i].sy, c.spans[i].first);
            EXPECT_EQ(b[i].ey, c.spans[i].second);
        }
    }
    NavMap map(nullptr);
    std::vector<NavBlocker> behind{along(10, 0, 10)};
    EXPECT_FALSE(map.nearestWall(NavMap::kPlusX, 20, behind));
    EXPECT_TRUE(behind.empty());
    // The y members swap the axes.
    std::vector<NavBlocker> below{{0, 30, 10, 30, false}, {40, 10, 20, 10, false}};
    EXPECT_TRUE(map.nearestWall(NavMap::kMinusY, 50, below));
    ASSERT_EQ(below.size(), 1u);
    EXPECT_EQ(below[0].sy, 30.0f);
    EXPECT_EQ(below[0].sx, 0.0f);
    EXPECT_EQ(below[0].ex, 10.0f);
}

TEST(Steering, CornerChoiceByTheMoveAndTheNextNode) {
    NavMap map(nullptr);
    loadNavMap(map,
               "navmap\nnode 0 0 100 100 0 200\nnode 0 100 100 200 0 200\nnode -40 100 0 200 0 200\n"
               "node 0 20 100 40 0 200\nlink 0 100 -1\nlink 1 40 -1\nlink 2 0 -1\nlink 3 20 -1\n");
    const NavNode& room = map.node(0);
    const NavNode& above = map.node(1);      // centre 50, at the wall's
    const NavNode& aboveLeft = map.node(2);  // centre -20, left of the wall's
    const NavNode& inside = map.node(3);     // lies inside the room, below the wall
    const std::vector<NavBlocker> wall{{40, 50, 60, 50, false}};
    struct Case {
        const char* name;
        float dx, dy;
        const NavNode* next;
        bool chosen;
        float x;
    } const cases[] = {
        {"no sideways part, centres level: high end", 0, 10, &above, true, 69},
        {"no sideways part, next to the left: low end", 0, 10, &aboveLeft, true, 31},
        {"moving left: low end", -3, 10, &above, true, 31},
        {"moving right: high end", 3, 10, &above, true, 69},
        {"the next node lies before the wall", 0, 10, &inside, false, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vec3 t{50, 41, 0};
        EXPECT_EQ(map.chooseCorner(c.dx, c.dy, wall, room, *c.next, 8, t), c.chosen);
        EXPECT_EQ(t.x, c.x);
        EXPECT_EQ(t.y, 41.0f);
    }
    vec3 t{50, 41, 0};
    const std::vector<NavBlocker> gap{{60, 50, 90, 50, false}, {10, 50, 30, 50, false}};
    EXPECT_TRUE(map.chooseCorner(0, 10, gap, room, above, 8, t));
    EXPECT_EQ(t.x, 45.0f);
}

TEST(Steering, SweptSquaresAreConvexOutlines) {
    std::vector<NavPoint2> outline;
    NavMap::sweptSquare(outline, {0, 0, 0}, {0, 0, 0}, 2);
    EXPECT_EQ(outline.size(), 4u);
    NavMap::sweptSquare(outline, {0, 0, 0}, {10, 0, 0}, 2);
    EXPECT_EQ(outline.size(), 4u);
    NavMap::sweptSquare(outline, {0, 0, 0}, {10, 5, 0}, 2);
    EXPECT_EQ(outline.size(), 6u);
    NavMap::sweptSquare(outline, {0, 0, 0}, {std::nanf(""), 5, 0}, 2);
    EXPECT_TRUE(outline.empty());
    NavMap::sweptSquare(outline, {0, 0, 0}, {10, 0, 0}, 2);
    struct Case {
        NavPoint2 s, e;
        bool touches;
    } const cases[] = {
        {{5, -5}, {5, 5}, true},    {{5, 2}, {5, 9}, true},  {{5, 2.5f}, {5, 9}, false},
        {{13, -5}, {13, 5}, false}, {{-3, 2}, {20, 2}, true}, {{4, 0}, {4, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.s.x << "," << c.s.y << " " << c.e.x << "," << c.e.y);
        EXPECT_EQ(NavMap::pieceTouchesShape(c.s, c.e, outline), c.touches);
    }
}

TEST(Steering, StraightWalksAndTheirClearFraction) {
    struct Case {
        const char* name;
        std::string map;
        vec3 a, b;
        bool walkBlocked;
        bool clearBlocked;
        float fraction;
    } const cases[] = {
        {"within one room", "navmap\nnode 0 0 200 100 0 200\n", {20, 50, 0}, {180, 50, 0}, false, false, 1},
        {"a wall across the path at 40", "navmap\nnode 0 0 140 100 0 200\n", {100, 50, 0}, {200, 50, 0}, true, true, 0.4f},
        {"into a neighbour 16 lower", twoRooms(-16, 184), {50, 50, 0}, {150, 50, 0}, false, false, 1},
        {"into a neighbour 17 lower", twoRooms(-17, 183), {50, 50, 0}, {150, 50, 0}, true, true, 0.5f},
        {"a walk of no length touching nothing", "navmap\nnode 0 0 200 100 0 200\n", {50, 50, 0}, {50, 50, 0}, false, false, 1},
        {"a walk of no length touching a wall", "navmap\nnode 0 0 200 100 0 200\n", {5, 50, 0}, {5, 50, 0}, true, true, 0},
        {"starting on no node", "navmap\nnode 0 0 200 100 0 200\n", {-50, 50, 0}, {50, 50, 0}, true, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NavMap map(nullptr);
        loadNavMap(map, c.map);
        EXPECT_EQ(map.isWalkBlocked(c.a, c.b, 8), c.walkBlocked);
        EXPECT_EQ(map.jumpAllowance, 30.0f);
        float fraction = -1;
        EXPECT_EQ(map.clearFraction(c.a, c.b, 8, fraction), c.clearBlocked);
        EXPECT_FLOAT_EQ(fraction, c.fraction);
    }
}

// A strip of 40,000 rooms: every flood reaches all of them, which must not
// take one call-stack frame per room.
TEST(Steering, FloodsOverAVeryLongStripDoNotRecurse) {
    std::string text = "navmap\n";
    const int rooms = 40000;
    for (int i = 0; i < rooms; ++i) {
        text += "node " + std::to_string(i * 10) + " 0 " + std::to_string(i * 10 + 10) + " 10 0 100\n";
    }
    NavMap map(nullptr);
    loadNavMap(map, text);
    ASSERT_EQ(map.nodeCount(), rooms);
    const vec3 a{5, 5, 0}, b{float(rooms * 10 - 5), 5, 0};
    EXPECT_FALSE(map.isWalkBlocked(a, b, 2));
    float fraction = 0;
    EXPECT_FALSE(map.clearFraction(a, b, 2, fraction));
    EXPECT_EQ(fraction, 1.0f);
    map.radius = 2;
    map.bodyHeight = 40;
    std::vector<NavBlocker> out;
    EXPECT_TRUE(map.blockedToward(NavMap::makeBox(a, b, 5), map.node(0), a, NavMap::kAny, 0, out));
    EXPECT_EQ(out.size(), size_t(2 * rooms + 2));  // the strip's long walls and its two ends
}

}  // namespace
