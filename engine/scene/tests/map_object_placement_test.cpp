// A map object placed turned as well as moved: its submesh, whose own
// placement is off the origin, and its light land where the record's
// placement applied after the mesh's own puts them. Turns do not commute
// with translations, so the order of the two shows.
#include <gtest/gtest.h>

#include <string>

#include "engine/render/tests/log_capture.h"
#include "engine/scene/geometry.h"
#include "engine/scene/mesh_instance.h"
#include "engine/scene/mesh_records.h"
#include "engine/scene/shared/light.h"
#include "engine/scene/tests/level_fixture.h"
#include "engine/scene/tests/world_level.h"
#include "engine/scene/transform.h"
#include "engine/scene/world.h"
#include "tools/levelkit/level_description.h"

namespace {

// A square across x whose submesh sits at (0.5, 0, 0.25) of the mesh, with
// a light at (0.5, 2, 0.75) of the mesh.
const std::string kTilted =
    "meshpack tilted.pak\n"
    "mesh\n"
    "submesh 0.5 0 0.25\n"
    "list scalls\n"
    "material Default\n"
    "call material 0\n"
    "v 0 0 0 uv 0 0 n -1 0 0 t 0 0 1 0 1 0\n"
    "v 0 0 1 uv 1 0 n -1 0 0 t 0 0 1 0 1 0\n"
    "v 0 1 1 uv 1 1 n -1 0 0 t 0 0 1 0 1 0\n"
    "v 0 1 0 uv 0 1 n -1 0 0 t 0 0 1 0 1 0\n"
    "run 0 1 2 0 2 3\n"
    "modelinfo bounds 0 0 0 1 1 1 lighting 2\n"
    "light beam at 0.5 2 0.75 radius 8\n"
    "end\n";

// A quarter turn about +y (up): (x, y, z) -> (z, y, -x).
const char* kQuarterTurn = "rotation 0 0 1 0 1 0 -1 0 0";

void expectTransform(const float* got, const float (&want)[12]) {
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(got[i], want[i], 1e-5f) << "element " << i;
}

TEST(MapObjectPlacement, ATurnedObjectsSubmeshAndLightFollowItsPlacement) {
    BuiltLevel level(worldlevel::kRooms + worldlevel::roomCalls(0, 0, 10, 0, "Default") +
                     worldlevel::roomCalls(1, 10, 20, 20, "Default") + kTilted +
                     "mapobject tilted.pak inlevel\ninstance room 0 at 6 0 4.5 " + kQuarterTurn + "\n");
    ASSERT_TRUE(level.ok());
    World world;
    LogCapture capture;
    ASSERT_TRUE(world.read(level.archive()));
    ASSERT_EQ(world.numMapObjects(), 1);
    MeshInstance* object = world.getMapObject(0);
    ASSERT_NE(object, nullptr);

    // Submesh: turned, then its own offset turned and added to the
    // object's place: R·(0.5, 0, 0.25) + (6, 0, 4.5).
    const float forward[12] = {0, 0, 1, 0, 1, 0, -1, 0, 0, 6.25f, 0, 4.0f};
    const float reverse[12] = {0, 0, -1, 0, 1, 0, 1, 0, 0, 4.0f, 0, -6.25f};
    {
        SCOPED_TRACE("submesh forward");
        expectTransform(object->getSubMesh(0)->forward, forward);
    }
    {
        SCOPED_TRACE("submesh reverse");
        expectTransform(object->getSubMesh(0)->reverse, reverse);
    }
    // A corner of the square, (0, 1, 1) of the submesh, in the world.
    float corner[3];
    const float local[3] = {0, 1, 1};
    transformPoint(object->getSubMesh(0)->forward, local, corner);
    EXPECT_NEAR(corner[0], 7.25f, 1e-5f);
    EXPECT_NEAR(corner[1], 1.0f, 1e-5f);
    EXPECT_NEAR(corner[2], 4.0f, 1e-5f);

    // The light after the level's own: R·(0.5, 2, 0.75) + (6, 0, 4.5).
    ASSERT_EQ(world.fixedLights.size(), 1u);
    const Light* beam = world.fixedLights[0];
    EXPECT_STREQ(beam->name, "beam");
    const float lightForward[12] = {0, 0, 1, 0, 1, 0, -1, 0, 0, 6.75f, 2, 4.0f};
    const float lightReverse[12] = {0, 0, -1, 0, 1, 0, 1, 0, 0, 4.0f, -2, -6.75f};
    {
        SCOPED_TRACE("light forward");
        expectTransform(beam->forward, lightForward);
    }
    {
        SCOPED_TRACE("light reverse");
        expectTransform(beam->reverse, lightReverse);
    }
    world.resetFixedScene();
}

TEST(MapObjectPlacement, TheBuilderTakesOnlyTurns) {
    struct Case {
        const char* rotation;
        bool ok;
    } cases[] = {
        {"rotation 1 0 0 0 1 0 0 0 1", true},
        {"rotation 0.6 0 0.8 0 1 0 -0.8 0 0.6", true},
        {"rotation 2 0 0 0 1 0 0 0 1", false},    // a stretch
        {"rotation 1 0 0 0 1 0 0 0 -1", false},   // a mirror
        {"rotation 1 0.5 0 0 1 0 0 0 1", false},  // a shear
        {"rotation 1 0 0 0 1 0", false},          // six numbers
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rotation);
        levelkit::LevelDesc level;
        std::string error;
        const bool parsed =
            levelkit::parseLevel(std::string("mapobject box\ninstance at 1 2 3 ") + c.rotation + "\n", level, error);
        EXPECT_EQ(parsed, c.ok) << error;
        if (!c.ok) {
            EXPECT_NE(error.find("rotation"), std::string::npos) << error;
        }
    }
}

}  // namespace
