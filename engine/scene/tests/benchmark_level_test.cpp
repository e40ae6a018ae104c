// The scene benchmark's level: it builds, reads into a World with its
// rooms, lights and crates, and a camera in its middle sees rooms through
// the portals and their groups.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/render/tests/log_capture.h"
#include "engine/render/tests/recording_gl.h"
#include "engine/scene/r_room.h"
#include "engine/scene/render_view.h"
#include "engine/scene/ss_geometry.h"
#include "engine/scene/static_scene.h"
#include "engine/scene/tests/level_fixture.h"
#include "tests/support/scene_camera.h"
#include "engine/scene/world.h"
#include "tools/levelkit/level_benchmark.h"

namespace {

TEST(BenchmarkLevel, ReadsWithItsRoomsLightsAndCratesAndShowsRoomsThroughPortals) {
    BuiltLevel level(levelkit::benchmarkLevel());
    ASSERT_TRUE(level.ok());
    World world;
    LogCapture capture;
    ASSERT_TRUE(world.read(level.archive()));
    ASSERT_NE(world.staticScene, nullptr);
    const SSScene& scene = *world.staticScene;
    EXPECT_EQ(scene.roomGraph->numRooms(), 50);
    EXPECT_EQ(world.numFixedLights(), 100);
    EXPECT_EQ(world.numMapObjects(), 200);
    for (const auto& rec : scene.submeshes) {
        ASSERT_TRUE(rec);
        ASSERT_NE(rec->geometry, nullptr) << "the World's submeshes are the static scene's geometry";
        EXPECT_EQ(rec->drawCalls.callCount, 3);
        EXPECT_EQ(rec->groups.size(), 1u);
    }
    // The middle of room 22 (column 2, row 2), looking along +x: the rooms
    // ahead in the row are seen through the openings.
    const float eye[3] = {25, 2, 25}, ahead[3] = {1, 0, 0};
    SceneCamera camera(eye, ahead);
    const r_View saved = renderView;
    RecordingGL gl;
    ASSERT_TRUE(world.beginRender(camera.camera));
    const auto& visible = scene.roomGraph->visibleRooms;
    ASSERT_FALSE(visible.empty());
    EXPECT_EQ(visible[0]->index, 22);
    EXPECT_GE(visible.size(), 5u);
    EXPECT_GE(scene.frameGroups.size(), visible.size()) << "each seen room shows its group";
    // The frame brought the submeshes' view up to the camera.
    const r_SSGeometry& first = *scene.submeshes[0]->geometry;
    EXPECT_EQ(std::memcmp(first.cullPlanes, renderView.cullPlanes, sizeof first.cullPlanes), 0);
    EXPECT_FLOAT_EQ(first.cameraToObject[9], eye[0]);
    world.render();
    renderView = saved;
}

}  // namespace
