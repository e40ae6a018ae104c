#include <gtest/gtest.h>

#include <string>

#include "engine/scene/room.h"
#include "engine/scene/shared/light.h"
#include "engine/scene/ss_geometry.h"
#include "engine/scene/static_scene.h"
#include "engine/scene/tests/level_fixture.h"
#include "engine/scene/triangle_mesh.h"

namespace {

// Two rooms over one submesh with three groups: x in [0, 2], [4, 6] and
// [8, 10]; a third room over a submesh without groups.
const char* kLevel =
    "room a submesh 0 box 0 0 0 10 4 10\n"
    "room b submesh 0 box 0 0 0 10 4 10\n"
    "room c submesh 1 box 10 0 0 20 4 10\n"
    "calls 0 scs\ncall\nv 0 0 0\nv 1 0 0\nv 0 1 0\nrun 0 1 2\nrun 0 1 2\nrun 0 1 2\nend\n"
    "calls 1 scs\ncall\nv 0 0 0\nv 1 0 0\nv 0 1 0\nrun 0 1 2\nend\n"
    "groups 0\n"
    "face 0 1 0 0 first 0 runs 1\nface 0 1 0 0 first 1 runs 1\nface 0 1 0 0 first 2 runs 1\n"
    "group 1 box 0 0 0 2 1 1\nentry 0 0 1\n"
    "group 2 box 4 0 0 6 1 1\nentry 0 1 1\n"
    "group 3 box 8 0 0 10 1 1\nentry 0 2 1\n"
    "end\n";

// A cone of one plane that keeps x below `edge`.
std::vector<float> below(float edge) { return {1, 0, 0, -edge}; }
std::vector<float> above(float edge) { return {-1, 0, 0, edge}; }

struct GroupScene : ::testing::Test {
    GroupScene() : level(kLevel), scene(owner) {
        for (int i = 0; i < 2; ++i) owner.submeshes.push_back(new r_SSGeometry);
        read = level.ok() && scene.read(level.archive());
    }
    v_Room& room(int i) { return *scene.roomGraph->rooms[size_t(i)]; }
    SSGroup* group(int i) { return scene.submeshes[0]->groups[size_t(i)].get(); }

    BuiltLevel level;
    MeshInstanceData owner;
    SSScene scene;
    bool read = false;
};

TEST_F(GroupScene, AGroupSeenFromTwoRoomsIsListedForTheFirst) {
    ASSERT_TRUE(read);
    room(0).viewCones = {below(5)};
    room(1).viewCones = {above(3)};
    float box[6];
    ASSERT_TRUE(scene.collectVisibleGroups(room(0), box));
    EXPECT_EQ(scene.visibleGroups(room(0)), (std::vector<SSGroup*>{group(0), group(1)}));
    const float both[6] = {0, 0, 0, 6, 1, 1};
    for (int k = 0; k < 6; ++k) EXPECT_FLOAT_EQ(box[k], both[k]) << k;

    // The second room sees groups 1 and 2, and group 1 is already listed.
    ASSERT_TRUE(scene.collectVisibleGroups(room(1), box));
    EXPECT_EQ(scene.visibleGroups(room(1)), (std::vector<SSGroup*>{group(2)}));
    EXPECT_FLOAT_EQ(box[0], 8.0f);
    EXPECT_EQ(scene.frameGroups.size(), 3u);
    // Nothing new: the answer is false.
    EXPECT_FALSE(scene.collectVisibleGroups(room(1), box));

    scene.endFrame();
    EXPECT_TRUE(scene.frameGroups.empty());
    EXPECT_TRUE(scene.visibleGroups(room(0)).empty());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(group(i)->visible, 0);
    // The next frame lists them again.
    EXPECT_TRUE(scene.collectVisibleGroups(room(1), box));
    EXPECT_EQ(scene.visibleGroups(room(1)), (std::vector<SSGroup*>{group(1), group(2)}));
}

TEST_F(GroupScene, ConesAreTriedInTurnAndARoomWithoutConesShowsNothing) {
    ASSERT_TRUE(read);
    float box[6];
    EXPECT_FALSE(scene.collectVisibleGroups(room(0), box));
    // Either cone is enough; the box of group 2 is outside both.
    room(0).viewCones = {below(1), above(9)};
    ASSERT_TRUE(scene.collectVisibleGroups(room(0), box));
    EXPECT_EQ(scene.visibleGroups(room(0)), (std::vector<SSGroup*>{group(0), group(2)}));
    // A cone of two planes must pass both.
    scene.endFrame();
    room(0).viewCones = {{1, 0, 0, -5, -1, 0, 0, 3}};
    ASSERT_TRUE(scene.collectVisibleGroups(room(0), box));
    EXPECT_EQ(scene.visibleGroups(room(0)), (std::vector<SSGroup*>{group(1)}));
    // A submesh without groups shows none.
    room(2).viewCones = {below(100)};
    EXPECT_FALSE(scene.collectVisibleGroups(room(2), box));
}

// A point light at x with the given reach.
struct PointLight {
    PointLight(float x, float reach) : data(&light, r_LightData::kAdded) {
        light.forward[9] = x;
        light.reverse[9] = -x;
        light.radius = reach;
    }
    Light light;
    r_LightData data;
};

TEST_F(GroupScene, ALightCollectsTheVisibleGroupsItReachesOncePerFrame) {
    ASSERT_TRUE(read);
    room(0).viewCones = {below(100)};
    room(1).viewCones = {below(100)};
    scene.roomGraph->visibleRooms = {&room(1), &room(0)};
    float box[6];
    ASSERT_TRUE(scene.collectVisibleGroups(room(0), box));
    group(2)->visible = 0;  // as if no cone saw it

    // Reach [0.5, 6.5] touches groups 0 and 1; group 2 is not visible.
    PointLight near(3.5f, 3.0f);
    const float none[4] = {0, 0, 0, -1};
    ASSERT_TRUE(scene.collectLightGroups(near.data, room(0), none, 0, box));
    // The room's key is its place in the visible list.
    ASSERT_EQ(near.data.roomGroups.count(1), 1u);
    EXPECT_EQ(near.data.roomGroups[1], (std::vector<SSGroup*>{group(0), group(1)}));
    EXPECT_FLOAT_EQ(box[0], 0.0f);
    EXPECT_FLOAT_EQ(box[3], 6.0f);
    // Reached again through another portal, or through the other room of
    // the submesh, nothing is added twice.
    EXPECT_FALSE(scene.collectLightGroups(near.data, room(0), none, 0, box));
    EXPECT_FALSE(scene.collectLightGroups(near.data, room(1), none, 0, box));
    EXPECT_EQ(near.data.roomGroups[1].size(), 2u);

    // The traversal's planes cull too; a second light collects for itself.
    PointLight other(3.5f, 3.0f);
    const float keepLow[4] = {1, 0, 0, -3};
    ASSERT_TRUE(scene.collectLightGroups(other.data, room(0), keepLow, 1, box));
    EXPECT_EQ(other.data.roomGroups[1], (std::vector<SSGroup*>{group(0)}));

    // A room the camera does not see collects nothing.
    scene.roomGraph->visibleRooms = {&room(1)};
    PointLight third(3.5f, 3.0f);
    EXPECT_FALSE(scene.collectLightGroups(third.data, room(0), none, 0, box));
    EXPECT_TRUE(third.data.roomGroups.empty());

    scene.endFrame();
    EXPECT_EQ(group(0)->lastLight, nullptr);
}

}  // namespace
