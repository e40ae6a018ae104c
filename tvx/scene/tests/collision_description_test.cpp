// Collision files written by the content tool from descriptions, read back
// by the game's reader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/scratch_folder.h"
#include "tvx/scene/collision_map.h"
#include "tvx/scene/model_bound.h"

namespace {

struct Built {
    bool ok = false;
    std::string error;  // what the tool said
};

Built runTool(const ScratchFolder& folder, const std::string& description) {
    std::ofstream(folder.file("map.txt")) << description;
    const std::string command = std::string(VORN_BIN_DIR) + "/levelbuild " + folder.file("map.txt") + " " +
                                folder.file("map.cm") + " 2> " + folder.file("error.txt");
    Built b;
    b.ok = std::system(command.c_str()) == 0;
    std::ifstream in(folder.file("error.txt"));
    std::stringstream text;
    text << in.rdbuf();
    b.error = text.str();
    return b;
}

// A collision map read from what the tool wrote from the description.
struct ToolMap {
    ScratchFolder folder{"collision_description"};
    qx_CollisionMap* map = new qx_CollisionMap;
    bool read = false;

    explicit ToolMap(const std::string& description) {
        map->ref();
        Built b = runTool(folder, description);
        EXPECT_TRUE(b.ok) << b.error;
        if (!b.ok) return;
        GenericIORef* io = new_FileIO(folder.file("map.cm").c_str(), 0);
        read = map->read(io, nullptr, false, nullptr, 0, nullptr);
        delete_GenericIO(io);
    }
    ~ToolMap() { map->deref(); }
    qx_ModelBound* bound(size_t i) const { return map->bounds.at(i).get(); }
};

TEST(CollisionDescription, NamedBoundsTextsMasksAndGroups) {
    ToolMap m(R"(collision fixed
bound head category 2 touch 4 block 8 groups 0x13
  box 0 0 10 1 1 12 material 5
  text links 3,7 9    # trailing comment and blanks left out
bound spark second
  box 5 0 0 6 1 1
bound arm
  box 2 0 0 3 1 1
group arm 0
group
group spark
)");
    ASSERT_TRUE(m.read);
    qx_CollisionMap& map = *m.map;
    EXPECT_EQ(map.flags & qx_CollisionMap::kFixedBounds, qx_CollisionMap::kFixedBounds);
    ASSERT_EQ(map.bounds.size(), 3u);
    EXPECT_EQ(map.firstCount, 2);
    EXPECT_EQ(map.secondCount, 1);
    // First-count bounds first, each in the order written.
    EXPECT_STREQ(map.boundName(m.bound(0)), "head");
    EXPECT_STREQ(map.boundName(m.bound(1)), "arm");
    EXPECT_STREQ(map.boundName(m.bound(2)), "spark");
    EXPECT_EQ(map.findBound(m.bound(1)->nameOffset), m.bound(1));
    ASSERT_NE(m.bound(0)->text, nullptr);
    EXPECT_STREQ(m.bound(0)->text, "links 3,7 9");
    EXPECT_EQ(m.bound(1)->text, nullptr);
    EXPECT_EQ(m.bound(0)->category, 2u);
    EXPECT_EQ(m.bound(0)->interactsWith, 12u);
    EXPECT_EQ(m.bound(0)->blockMask, 8u);
    EXPECT_EQ(m.bound(0)->groupBits, 0x13);
    EXPECT_EQ(m.bound(1)->category, 1u);
    EXPECT_EQ(m.bound(1)->interactsWith, 0u);
    EXPECT_EQ(m.bound(1)->groupBits, 0xFFFF);
    ASSERT_EQ(map.groups.size(), 3u);
    EXPECT_EQ(map.groups[0], (std::vector<qx_ModelBound*>{m.bound(0), m.bound(1)}));
    EXPECT_TRUE(map.groups[1].empty());
    EXPECT_EQ(map.groups[2], (std::vector<qx_ModelBound*>{m.bound(2)}));
    const int32_t box[6] = {-1, -1, -1, 7, 2, 13};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(map.box[k], box[k]) << k;
    const float above[3] = {0.5f, 0.5f, 20};
    EXPECT_EQ(m.bound(0)->faceMaterialAt(above, false), 5);
    EXPECT_EQ(m.bound(1)->faceMaterialAt(above, false), -1);
}

// One cube as the box form and as corners and faces, loops written either
// way round; a wedge beside them.
const char* kShapes = R"(collision
bound box
  box 0 0 0 2 2 2
bound cube
  vertex 0 0 0
  vertex 2 0 0
  vertex 2 2 0
  vertex 0 2 0
  vertex 0 0 2
  vertex 2 0 2
  vertex 2 2 2
  vertex 0 2 2
  face 0 3 2 1 material 1
  face 4 5 6 7 material 2
  face 0 1 5 4 material 3
  face 2 3 7 6
  face 1 2 6 5
  face 0 4 7 3
bound wedge      # a ramp rising along x, from z 0 at x 10 to z 2 at x 12
  vertex 10 0 0
  vertex 12 0 0
  vertex 12 0 2
  vertex 10 2 0
  vertex 12 2 0
  vertex 12 2 2
  face 0 1 2
  face 3 5 4
  face 0 3 4 1
  face 1 4 5 2
  face 0 2 5 3 material 7
)";

TEST(CollisionDescription, ConvexShapesCastRaysAsTheBoxFormDoes) {
    ToolMap m(kShapes);
    ASSERT_TRUE(m.read);
    const qx_ModelBound* box = m.bound(0);
    const qx_ModelBound* cube = m.bound(1);
    EXPECT_EQ(cube->vertexCount(), 8);
    EXPECT_EQ(cube->edgeCount(), 12);
    EXPECT_EQ(cube->faceCount(), 6);
    struct Ray {
        float start[3], end[3];
    };
    const Ray rays[] = {{{1, 1, 5}, {1, 1, -5}},   {{-3, 1, 1}, {5, 1, 1}},       {{1, -4, 1.5f}, {1, 4, 0.5f}},
                        {{5, 5, 5}, {-1, -1, -1}}, {{0.5f, 3, 1}, {0.5f, -3, 1}}, {{1, 1, -2}, {1.5f, 1.2f, 6}},
                        {{7, 1, 1}, {1.5f, 1, 1}}};
    for (const Ray& r : rays) {
        RayCastResult a, b;
        ASSERT_FALSE(box->castRay(a, r.start, r.end));
        ASSERT_FALSE(cube->castRay(b, r.start, r.end));
        EXPECT_NEAR(a.hit.fraction, b.hit.fraction, 1e-6);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(a.hit.point[k], b.hit.point[k], 1e-5);
            EXPECT_NEAR(a.hit.normal[k], b.hit.normal[k], 1e-6);
        }
    }
    // Materials by face, the faces' planes pointing out.
    const float below[3] = {1, 1, -3}, top[3] = {1, 1, 4}, side[3] = {1, -3, 1}, back[3] = {1, 5, 1};
    EXPECT_EQ(cube->faceMaterialAt(below, false), 1);
    EXPECT_EQ(cube->faceMaterialAt(top, false), 2);
    EXPECT_EQ(cube->faceMaterialAt(side, false), 3);
    EXPECT_EQ(cube->faceMaterialAt(back, false), -1);

    // Straight down onto the ramp at x 11 it is hit half way up.
    const qx_ModelBound* wedge = m.bound(2);
    EXPECT_EQ(wedge->edgeCount(), 9);
    RayCastResult w;
    const float from[3] = {11, 1, 5}, to[3] = {11, 1, -5};
    ASSERT_FALSE(wedge->castRay(w, from, to));
    EXPECT_NEAR(w.hit.point[2], 1.0f, 1e-5);
    const float up[3] = {11, 1, 9};
    EXPECT_EQ(wedge->faceMaterialAt(up, false), 7);
    // Past its low end the ray is clear.
    const float past[3] = {9.5f, 1, 5}, pastEnd[3] = {9.5f, 1, -5};
    RayCastResult clear;
    EXPECT_TRUE(wedge->castRay(clear, past, pastEnd));
}

TEST(CollisionDescription, TablesLeftOutAndPointSets) {
    ToolMap m(R"(collision
bound plain
  box 0 0 0 1 1 1
  without edges planes
bound cloud
  vertex 0 0 0
  vertex 1 0 0
  vertex 0 1 0
)");
    ASSERT_TRUE(m.read);
    EXPECT_FALSE(m.bound(0)->hasTopology());  // the ray tests take it as its box
    const float p[3] = {0.5f, 0.5f, 5};
    EXPECT_EQ(m.bound(0)->faceMaterialAt(p, false), -1);
    EXPECT_EQ(m.bound(1)->vertexCount(), 3);
    EXPECT_EQ(m.bound(1)->faceCount(), 0);
}

TEST(CollisionDescription, OneCountHeader) {
    ToolMap m("collision onecount\nbound a\n  box 0 0 0 1 1 1\n");
    ASSERT_TRUE(m.read);
    EXPECT_EQ(m.map->firstCount, 1);
    EXPECT_EQ(m.map->secondCount, 0);
}

TEST(CollisionDescription, FaultsNameTheirLine) {
    const std::string cube = "  vertex 0 0 0\n  vertex 1 0 0\n  vertex 1 1 0\n  vertex 0 1 0\n"
                             "  vertex 0 0 1\n  vertex 1 0 1\n  vertex 1 1 1\n  vertex 0 1 1\n";
    const std::string faces = "  face 0 3 2 1\n  face 4 5 6 7\n  face 0 1 5 4\n  face 2 3 7 6\n  face 1 2 6 5\n";
    struct Case {
        std::string description, says;
    } cases[] = {
        {"collision\nbound a\n" + cube + faces, "line 2: the faces do not close the shape"},
        {"collision\nbound a\n" + cube + faces + "  face 0 4 7 3\n  face 0 1 1 5\n", "line 17: a face names corner 1 twice"},
        {"collision\nbound a\n  vertex 0 0 0\n  vertex 1 0 0\n  vertex 0 1 0\n  vertex 0.2 0.2 -1\n"
         "  face 0 1 2\n  face 0 1 3\n  face 1 2 3\n  face 2 0 3\n  vertex 0.1 0.1 5\n",
         "not convex"},
        {"collision\nbound a\n  vertex 0 0 0\n  face 0 1 2\n", "line 4: a face names a corner not written above it"},
        {"collision\nbound a\n  box 0 0 0 1 1 1\nbound a\n  box 0 0 0 1 1 1\n", "line 4: a second bound named a"},
        {"collision\nbound a\n  box 0 0 0 1 1 1\ngroup a b\n", "line 4: no bound b"},
        {"collision onecount\nbound a second\n  box 0 0 0 1 1 1\n", "no second bounds"},
        {"collision\nbox 0 0 0 1 1 1\n", "line 2: `box` before the first `bound`"},
        {"collision\nbound a\n  box 1 0 0 0 1 1\n", "line 3: a box's minimum lies above its maximum"},
        {"collision\nbound a\n", "line 2: a bound needs a box or vertices"},
        {"collision\nbound a\n  box 0 0 0 1 1 1\n  vertex 0 0 0\n", "line 4: a bound has one shape"},
        {"collision\nbound a colour 3\n", "line 2: unexpected `colour`"},
    };
    ScratchFolder folder("collision_faults");
    for (const Case& c : cases) {
        Built b = runTool(folder, c.description);
        EXPECT_FALSE(b.ok) << c.description;
        EXPECT_NE(b.error.find(c.says), std::string::npos) << b.error;
    }
}

}  // namespace
