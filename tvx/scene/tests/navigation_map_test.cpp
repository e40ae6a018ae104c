// The navigation map's entry: what the reader keeps of it, what it refuses,
// and the node and ground-height lookups on what it read.
#include "tvx/scene/navigation_map.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "tvx/scene/tests/nav_map_fixture.h"

namespace {

// Two squares side by side, [0,100] and [100,200] in x, [0,100] in y; the
// tree splits at x = 100, then at 0 and 200, so each lists its square.
RawNavMap twoSquares(float rightFloor = 0) {
    RawNavMap m;
    m.nodes.push_back({0, 100, 0, 100, 0, 100, {{0x08, 100, -1}, {0x01, 100, 1}, {0x02, 0, -1}, {0x04, 0, -1}}});
    m.nodes.push_back({100, 200, 0, 100, rightFloor, rightFloor + 100,
                       {{0x08, 200, -1}, {0x01, 100, -1}, {0x02, 100, -1}, {0x04, 0, 0}}});
    m.tree.push_back({RawNavMap::splitX(100), 1, 2, {}, {}});
    m.tree.push_back({RawNavMap::splitX(0), -1, -1, {}, {0}});
    m.tree.push_back({RawNavMap::splitX(200), -1, -1, {1}, {}});
    return m;
}

TEST(NavigationMapRead, KeepsSidesLedgesTargetsAndOutlinePieces) {
    RawNavMap m;
    // Flags 0x09 carry two sides: 0x08 wins; 0x26 is side 2 with a ledge.
    m.nodes.push_back({0, 100, 0, 50, 1.5f, 80, {{0x09, 40, -5}, {0x08, 100, 0}, {0x01, 50, -1}, {0x26, 0, 0}, {0x04, 0, -1}}});
    m.tree.push_back({RawNavMap::splitX(0), -1, -1, {}, {0}});
    NavMap map(nullptr);
    ASSERT_TRUE(readNavMap(map, m.bytes()));
    ASSERT_EQ(map.nodeCount(), 1);
    const NavNode& n = map.node(0);
    EXPECT_EQ(n.minX, 0);
    EXPECT_EQ(n.maxX, 100);
    EXPECT_EQ(n.maxY, 50);
    EXPECT_EQ(n.floor, 1.5f);
    EXPECT_EQ(n.ceiling, 80.0f);
    ASSERT_EQ(n.linkCount, 5);
    struct Expected {
        int side;
        bool ledge;
        int32_t target;
        NavPiece piece;
    };
    const Expected expected[] = {
        {0, false, -1, {0, 0, 40, 0}},     {0, false, 0, {40, 0, 100, 0}}, {1, false, -1, {100, 0, 100, 50}},
        {2, true, 0, {100, 50, 0, 50}},    {3, false, -1, {0, 50, 0, 0}},
    };
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(map.link(n, i).side, expected[i].side);
        EXPECT_EQ(map.link(n, i).ledge, expected[i].ledge);
        EXPECT_EQ(map.link(n, i).target, expected[i].target);
        const NavPiece& p = map.piece(n, i);
        EXPECT_EQ(p.sx, expected[i].piece.sx);
        EXPECT_EQ(p.sy, expected[i].piece.sy);
        EXPECT_EQ(p.ex, expected[i].piece.ex);
        EXPECT_EQ(p.ey, expected[i].piece.ey);
    }
    EXPECT_EQ(map.target(n, 0), nullptr);
    EXPECT_EQ(map.target(n, 1), &n);
}

TEST(NavigationMapRead, RefusesDamagedEntriesAndKeepsNothing) {
    const RawNavMap base = twoSquares();
    const size_t tree = base.treeOffset();
    const size_t firstLinkCount = RawNavMap::kHeader + 24;
    const size_t firstTarget = RawNavMap::kHeader + RawNavMap::kNode + 8;
    const size_t records = base.treeRecordOffset(0);
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    const Case cases[] = {
        {"empty", [](auto& b) { b.clear(); }},
        {"header cut", [](auto& b) { b.resize(20); }},
        {"node record cut", [](auto& b) { b.resize(RawNavMap::kHeader + 20); }},
        {"link record cut", [](auto& b) { b.resize(RawNavMap::kHeader + RawNavMap::kNode + 30); }},
        {"node count past the entry", [](auto& b) { patchWord(b, 4, 1000000); }},
        {"negative node count", [](auto& b) { patchWord(b, 4, uint32_t(-1)); }},
        {"link total past the entry", [](auto& b) { patchWord(b, 8, 0x7FFFFFFF); }},
        {"links beyond the header's total", [](auto& b) { patchWord(b, 8, 7); }},
        {"link count above 127", [=](auto& b) { patchWord(b, firstLinkCount, 128); }},
        {"link count 256 (low byte 0)", [=](auto& b) { patchWord(b, firstLinkCount, 256); }},
        {"negative link count", [=](auto& b) { patchWord(b, firstLinkCount, uint32_t(-1)); }},
        {"link to the node count", [=](auto& b) { patchWord(b, firstTarget, 2); }},
        {"link without a side", [=](auto& b) { patchWord(b, firstTarget - 8, 0x30); }},
        {"tree header cut", [=](auto& b) { b.resize(tree + 16); }},
        {"tree items cut", [=](auto& b) { b.resize(tree + RawNavMap::kTreeHeader + 4); }},
        {"tree records cut", [=](auto& b) { b.resize(b.size() - 4); }},
        {"tree counts past the entry", [=](auto& b) { patchWord(b, tree + 4, 0x10000000); }},
        {"root at the record count", [=](auto& b) { patchWord(b, tree + 12, 3); }},
        {"child at the record count", [=](auto& b) { patchWord(b, records + 4, 3); }},
        {"item names the node count", [=](auto& b) { patchWord(b, tree + RawNavMap::kTreeHeader, 2); }},
        {"records list more items than there are", [=](auto& b) { patchWord(b, records + 12, 5); }},
        {"cycle back to the root", [=](auto& b) { patchWord(b, records + 20 + 4, 0); }},
        {"record its own child", [=](auto& b) { patchWord(b, records + 40 + 8, 2); }},
    };
    {
        NavMap map(nullptr);
        ASSERT_TRUE(readNavMap(map, base.bytes()));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = base.bytes();
        c.damage(bytes);
        NavMap map(nullptr);
        EXPECT_FALSE(readNavMap(map, bytes));
        EXPECT_EQ(map.nodeCount(), 0);
        EXPECT_TRUE(map.tree().empty());
        const NavNode* n = nullptr;
        EXPECT_FALSE(map.findNode({50, 50, 0}, n));
    }
}

TEST(NavigationMapRead, ABadStreamIsRefusedAtOnce) {
    ScratchFolder folder("navmap_bad_stream");
    GenericIORef* io = new_FileIO(folder.file("missing.raw").c_str(), 0x8000);
    NavMap map(nullptr);
    EXPECT_FALSE(map.read(io));
    delete_GenericIO(io);
}

TEST(NavigationMapLookup, NodesUnderAPointByTreePathAndHeights) {
    NavMap map(nullptr);
    ASSERT_TRUE(readNavMap(map, twoSquares().bytes()));
    struct Case {
        vec3 p;
        float jump;
        int expected;  // node number, -1 for none
    } const cases[] = {
        {{50, 50, 0}, 0, 0},
        {{100, 50, 0}, 0, 1},     // on the split: at or above
        {{99.9f, 50, 0}, 0, 0},
        {{50, 50, -16}, 0, 0},    // 16 below the floor
        {{50, 50, -17}, 0, -1},   // 17 below
        {{50, 50, -17}, 1, 0},    // within the jump allowance
        {{50, 50, 84}, 0, 0},     // 84 + 16 reaches the ceiling
        {{50, 50, 84.5f}, 0, -1}, // past it
        {{-1, 50, 0}, 0, -1},
        {{201, 50, 0}, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.p.x << " " << c.p.z << " jump " << c.jump);
        map.jumpAllowance = c.jump;
        const NavNode* n = nullptr;
        const bool found = map.findNode(c.p, n);
        EXPECT_EQ(found, c.expected >= 0);
        if (found && c.expected >= 0) {
            EXPECT_EQ(n, &map.node(c.expected));
        }
    }
}

TEST(NavigationMapLookup, GroundHeightTakesTheHighestReachableFloorUnderTheBody) {
    NavMap map(nullptr);
    ASSERT_TRUE(readNavMap(map, twoSquares(10).bytes()));
    map.radius = 8;
    map.jumpAllowance = 0;
    struct Case {
        vec3 p;
        float expected;
    } const cases[] = {
        {{50, 50, 0}, 0.25f},      // one floor under the square
        {{95, 50, 0}, 10.25f},     // the square reaches the higher neighbour
        {{95, 50, -6}, 10.25f},    // 10 <= -6 + 16
        {{95, 50, -6.5f}, 0.25f},  // the neighbour is out of reach
        {{-50, 50, 3}, 3},         // on no node: the point's own height
        {{300, 300, -2}, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.p.x << " " << c.p.z);
        EXPECT_EQ(map.groundHeight(c.p), c.expected);
    }
    NavMap raised(nullptr);
    RawNavMap m = twoSquares();
    m.nodes[0].floor = 100;
    m.nodes[0].ceiling = 200;
    ASSERT_TRUE(readNavMap(raised, m.bytes()));
    EXPECT_EQ(raised.groundHeight({50, 50, 100}), 100.25f);
}

// The content tool's maps: every point lies on exactly the rectangles that
// hold it (minimum edges in, maximum edges out), and outlines follow the
// neighbours.
const char* kRooms =
    "navmap\n"
    "node 0 0 100 100 0 100        # 0\n"
    "node 100 0 200 40 0 100       # 1\n"
    "node 100 40 200 100 20 120    # 2\n"
    "node -60 30 0 70 0 100        # 3\n"
    "node 0 100 37 163 0 100       # 4\n"
    "node 0 100 37 163 200 300     # 5: above 4\n"
    "apart 0 5\n"
    "ledge 0 2\n";

TEST(NavigationMapBuilt, TheTreeFindsExactlyTheRectanglesUnderAPoint) {
    NavMap map(nullptr);
    loadNavMap(map, kRooms);
    ASSERT_EQ(map.nodeCount(), 6);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> coordinate(-80, 220);
    for (int i = 0; i < 3000; ++i) {
        const float x = float(coordinate(random)) / (i % 2 ? 1.0f : 3.0f), y = float(coordinate(random));
        std::vector<uint32_t> found;
        map.tree().query(found, x, y);
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end()), found.end());
        std::vector<uint32_t> expected;
        for (int32_t k = 0; k < map.nodeCount(); ++k) {
            const NavNode& n = map.node(k);
            if (x >= float(n.minX) && x < float(n.maxX) && y >= float(n.minY) && y < float(n.maxY)) expected.push_back(uint32_t(k));
        }
        ASSERT_EQ(found, expected) << x << " " << y;
    }
    map.jumpAllowance = 0;
    const NavNode* n = nullptr;
    ASSERT_TRUE(map.findNode({20, 120, 200}, n));
    EXPECT_EQ(n, &map.node(5));
    ASSERT_TRUE(map.findNode({20, 120, 0}, n));
    EXPECT_EQ(n, &map.node(4));
}

TEST(NavigationMapBuilt, OutlinesLeadIntoTheNeighboursAlongEachSide) {
    NavMap map(nullptr);
    loadNavMap(map, kRooms);
    struct Piece {
        int side;
        int32_t end, target;
        bool ledge;
    };
    auto outline = [&](int k) {
        std::vector<Piece> out;
        const NavNode& n = map.node(k);
        for (int i = 0; i < n.linkCount; ++i) {
            const NavLink& l = map.link(n, i);
            out.push_back({l.side, l.end, l.target, l.ledge});
        }
        return out;
    };
    auto same = [](const std::vector<Piece>& a, const std::vector<Piece>& b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i) {
            if (a[i].side != b[i].side || a[i].end != b[i].end || a[i].target != b[i].target || a[i].ledge != b[i].ledge) return false;
        }
        return true;
    };
    // Node 0: wall below; 1 then 2 (a ledge) on the right; 4 above (5 is
    // apart); 3 on the left between two walls.
    EXPECT_TRUE(same(outline(0), {{0, 100, -1, false},
                                  {1, 40, 1, false},
                                  {1, 100, 2, true},
                                  {2, 37, -1, false},
                                  {2, 0, 4, false},
                                  {3, 70, -1, false},
                                  {3, 30, 3, false},
                                  {3, 0, -1, false}}));
    EXPECT_TRUE(same(outline(2), {{0, 200, 1, false}, {1, 100, -1, false}, {2, 100, -1, false}, {3, 40, 0, true}}));
    EXPECT_TRUE(same(outline(5), {{0, 37, -1, false}, {1, 163, -1, false}, {2, 0, -1, false}, {3, 100, -1, false}}));
}

TEST(NavigationMapBuilt, TheToolRefusesDescriptionsItCannotOutline) {
    ScratchFolder folder("navmap_refusals");
    const char* texts[] = {
        "navmap\nnode 0 0 10\n",
        "navmap\nnode 10 0 0 10 0 100\n",                                   // minimum above maximum
        "navmap\nnode 0 0 10 10 0 100\nnode 10 0 20 10 0 100\nnode 10 0 20 10 50 100\n",  // two on one stretch
        "navmap\nnode 0 0 10 10 0 100\nlink 0 10 3\n",                      // link past the last node
        "navmap\nledge 0 1\n",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        std::ofstream(folder.file("nav.txt")) << text;
        const std::string command = std::string(VORN_BIN_DIR) + "/levelbuild '" + folder.file("nav.txt") + "' '" +
                                    folder.file("out.raw") + "' 2>/dev/null";
        EXPECT_NE(std::system(command.c_str()), 0);
    }
}

}  // namespace
