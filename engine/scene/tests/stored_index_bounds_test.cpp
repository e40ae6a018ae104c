// Stored numbers that index a table, at the first value past the table:
// a tree's links to nodes, hulls, planes and visibility lists, and a room's
// portal to another room. Each is left out as the far ones are, and the
// rest reads as if it were not there (under the sanitizers, a check one
// too loose reads past the table).
#include <gtest/gtest.h>

#include <string>

#include "engine/render/tests/log_capture.h"
#include "engine/scene/bsp_tree.h"
#include "engine/scene/geometry.h"
#include "engine/scene/room.h"
#include "engine/scene/room_graph.h"
#include "engine/scene/tests/level_fixture.h"

namespace {

// One node on the plane x = 0 with hull 0 in front and hull 1 behind;
// the counts are given, so that lines naming one more do not grow them.
const std::string kTree =
    "bsp 0\n"
    "  plane 1 0 0 0\n"
    "  counts planes 1 nodes 1 0 hulls 2\n"
    "  vislist values 1\n"
    "  node 0 plane 0 front hull 0 back hull 1\n";

TEST(StoredIndexBounds, TreeLinksOnePastTheirTablesAreLeftOut) {
    struct Case {
        const char* what;
        const char* line;
    } cases[] = {
        {"a child node at the node count", "node 0 front node 1"},
        {"a child hull at the hull count", "node 0 back hull 2"},
        {"a plane at the plane count", "node 0 plane 1"},
        {"a node at the node count", "node 1 plane 0 front hull 1"},
        {"a hull at the hull count", "hull 2 flags 4"},
        {"a visibility entry of the hull at the hull count", "visentry 2 0 5"},
        {"a visibility entry of the list at the list count", "visentry 0 1 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BuiltLevel level(kTree + "  " + c.line + "\nend\n");
        ASSERT_TRUE(level.ok());
        LogCapture log;
        BSP_Tree tree;
        ASSERT_TRUE(level.readTree(0, tree));
        ASSERT_EQ(tree.numHulls(), 2);
        const BSP_Node* root = tree.root();
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->hullA, tree.hull(0));
        EXPECT_EQ(root->hullB, tree.hull(1));
        EXPECT_EQ(root->nodeA, nullptr);
        EXPECT_EQ(root->nodeB, nullptr);
        EXPECT_EQ(root->plane[0], 1.0f);
        EXPECT_EQ(root->plane[3], 0.0f);
        for (int h = 0; h < 2; ++h) {
            EXPECT_EQ(tree.hull(h)->flags, 0) << h;
            EXPECT_EQ(tree.hull(h)->visCount, 0) << h;
        }
        const float front[3] = {1, 0, 0}, back[3] = {-1, 0, 0};
        EXPECT_TRUE(tree.contains(front));
        EXPECT_TRUE(tree.contains(back));
    }
}

TEST(StoredIndexBounds, APortalToTheRoomCountLeadsNowhere) {
    BuiltLevel level(
        "room a submesh 0 box 0 0 0 1 1 1\n"
        "portal 1 : 1 0 0  1 1 0  1 1 1  1 0 1\n"
        "portal 2 : 0 0 0  0 1 0  0 1 1  0 0 1\n"
        "room b submesh 0 box 1 0 0 2 1 1\n"
        "portal 0 : 1 0 0  1 0 1  1 1 1  1 1 0\n");
    ASSERT_TRUE(level.ok());
    Geometry geometry;
    Geometry* list[1] = {&geometry};
    v_RoomGraph graph;
    LogCapture log;
    ASSERT_TRUE(graph.readRoomGraph(level.archive(), list, 1));
    ASSERT_EQ(graph.numRooms(), 2);
    const v_Room* a = graph.rooms[0];
    ASSERT_EQ(a->portals.size(), 2u);
    EXPECT_EQ(a->portals.front().target, graph.rooms[1]);
    EXPECT_EQ(a->portals.back().target, nullptr);
    ASSERT_EQ(graph.rooms[1]->portals.size(), 1u);
    EXPECT_EQ(graph.rooms[1]->portals.front().target, a);
}

}  // namespace
