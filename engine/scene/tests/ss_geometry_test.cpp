// The static scene's submeshes: "S_MESHES.BIN" with the submeshes' trees,
// their camera transforms and culling planes per frame, and the fixed
// lights' materials and ids.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/frame_arena.h"
#include "engine/render/material.h"
#include "engine/render/renderer.h"
#include "engine/render/tests/log_capture.h"
#include "engine/runtime/array_io.h"
#include "engine/runtime/multi_file.h"
#include "engine/scene/bsp_tree.h"
#include "engine/scene/render_view.h"
#include "engine/scene/shared/light.h"
#include "engine/scene/ss_geometry.h"
#include "engine/scene/static_scene.h"
#include "engine/scene/tests/level_fixture.h"
#include "engine/scene/transform.h"
#include "engine/scene/triangle_mesh.h"

namespace {

// One plane, x = 0, and one node with hull 0 on its front side, the smallest tree text these tests
// need. It goes between a "bsp" line and its "end".
const char* kTree = "plane 1 0 0 0\nnode 0 plane 0 front hull 0\n";

// A rotation of a quarter turn about y followed by a move, and its inverse.
void quarterTurn(float* forward, float* reverse, float x, float y, float z) {
    // The first nine floats turn and the last three, at 9 to 11, move; the tests below read a
    // submesh's position from those same indices.
    const float f[12] = {0, 0, 1, 0, 1, 0, -1, 0, 0, x, y, z};
    std::memcpy(forward, f, sizeof f);
    invertRigidTransform(forward, reverse);
}

// The tolerance is there because inverted and combined transforms carry rounding, so exact
// equality would be too strict.
void expectPoint(const float* t, const float* p, const float* expected) {
    float out[3];
    transformPoint(t, p, out);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[k], expected[k], 1e-4f) << "axis " << k;
}

// Value of the plane's equation at p: zero on the plane, positive on the side its normal points
// to. For a unit normal it is the signed distance, which turning and moving plane and point
// together does not change.
float side(const float* plane, const float* p) { return plane[0] * p[0] + plane[1] * p[1] + plane[2] * p[2] + plane[3]; }

// Only submesh 1 is given a tree, so the null trees of its neighbours show that a tree is matched
// by submesh number and not by order of arrival.
TEST(StaticGeometry, SubmeshesTheirTransformsAndTreesAreRead) {
    BuiltLevel level(std::string("submesh 0 0 0\nsubmesh 10 0 0\nsubmesh 0 0 -5\nbsp 1\n") + kTree + "end\n");
    ASSERT_TRUE(level.ok());
    MeshInstanceData data;
    ASSERT_TRUE(readStaticGeometry(level.archive(), data));
    ASSERT_EQ(data.submeshes.size(), 3u);
    // Checks the real type of each submesh first, because the static_casts below are undefined on
    // any other type.
    for (RMeshGeometry* g : data.submeshes) ASSERT_NE(dynamic_cast<r_SSGeometry*>(g), nullptr);
    auto& turned = static_cast<r_SSGeometry&>(*data.submeshes[1]);
    // For a pure move the inverse is the negated move: 10 becomes -10 here, and -5 along z becomes
    // 5 for submesh 2.
    EXPECT_FLOAT_EQ(turned.forward[9], 10.0f);
    EXPECT_FLOAT_EQ(turned.reverse[9], -10.0f);
    EXPECT_EQ(data.submeshes[0]->tree, nullptr);
    ASSERT_NE(turned.tree, nullptr);
    EXPECT_EQ(turned.tree->numHulls(), 1);
    EXPECT_EQ(data.submeshes[2]->tree, nullptr);
    EXPECT_FLOAT_EQ(data.submeshes[2]->forward[11], -5.0f);
    EXPECT_FLOAT_EQ(data.submeshes[2]->reverse[11], 5.0f);
    // With the identity camera of the load, camera space is world space.
    for (int i = 0; i < 12; ++i) {
        EXPECT_FLOAT_EQ(turned.objectToCamera[i], turned.forward[i]) << i;
        EXPECT_FLOAT_EQ(turned.cameraToObject[i], turned.reverse[i]) << i;
    }
}

TEST(StaticGeometry, AMissingEntryGivesNoSubmeshesAndADamagedOneFails) {
    {
        BuiltLevel level("light lamp at 0 0 0\n");
        MeshInstanceData data;
        // An old submesh in the list shows that the read empties it even when the archive has no
        // entry to replace it with.
        data.submeshes.push_back(new r_SSGeometry);
        EXPECT_TRUE(readStaticGeometry(level.archive(), data));
        EXPECT_TRUE(data.submeshes.empty());
    }
    {
        // The tree of submesh 1 claims three planes where one is written. Submesh 0 is intact, yet
        // the whole read fails and leaves no submeshes behind.
        BuiltLevel level(std::string("submesh 0 0 0\nsubmesh 1 0 0\nbsp 1\n") + "plane 1 0 0 0\ncounts planes 3\nnode 0 plane 0\n" +
                         "end\n");
        MeshInstanceData data;
        LogCapture log;
        EXPECT_FALSE(readStaticGeometry(level.archive(), data));
        EXPECT_TRUE(data.submeshes.empty());
        EXPECT_NE(LogCapture::find("^1SSScene: the BSP tree 001.BSP is damaged"), "");
    }
    // Counts the bytes do not hold: one record short, and a count near 2^32.
    for (const uint32_t count : {2u, 0xFFFFFFFFu}) {
        // A four-byte count followed by room for one record of 96 bytes. Count 2 would need 196
        // bytes where 100 exist; 0xFFFFFFFF times 96 wraps to -96 in signed 32-bit arithmetic,
        // which a plain size comparison would let through.
        std::vector<uint8_t> entry(4 + 96, 0);
        // Lowest byte first, so a count of 2 is stored as 2, 0, 0, 0.
        for (int k = 0; k < 4; ++k) entry[size_t(k)] = uint8_t(count >> (8 * k));
        ArrayIO bytes;
        {
            // The writer lives in its own block and closes the entry before the archive, so the
            // bytes are complete before a second MultiFile opens them for reading.
            MultiFile out;
            ASSERT_TRUE(out.open(&bytes, 2));
            GenericIO* e = out.writeEntry("S_MESHES.BIN", 0);
            e->write(entry.data(), int32_t(entry.size()));
            out.closeEntry(e);
            out.closeArchive();
        }
        MultiFile archive;
        ASSERT_TRUE(archive.open(&bytes, 0));
        MeshInstanceData data;
        LogCapture log;
        EXPECT_FALSE(readStaticGeometry(archive, data)) << count;
        EXPECT_TRUE(data.submeshes.empty());
        EXPECT_NE(LogCapture::find("^1SSScene: S_MESHES.BIN claims"), "") << count;
    }
}

// The render view's culling copy for one frame, put back afterwards.
class ViewScope {
public:
    // Copies the whole global view, so a test must create this before it writes to renderView. The
    // destructor also runs when a failed ASSERT leaves the test early.
    ViewScope() : saved_(renderView) {}
    ~ViewScope() { renderView = saved_; }

private:
    r_View saved_;
};

TEST(StaticGeometry, TheViewUpdateGivesCameraTransformsAndPlanesInEachSubmeshsSpace) {
    // Submesh 1 is turned a quarter about y and moved.
    float forward[12], reverse[12];
    quarterTurn(forward, reverse, 10, 0, 0);
    BuiltLevel level("light lamp at 0 0 0\n");
    ASSERT_TRUE(level.ok());
    MeshInstanceData data;
    for (int i = 0; i < 2; ++i) data.submeshes.push_back(new r_SSGeometry);
    data.submeshes[1]->SetTransform(forward, reverse);
    SSScene scene(data);
    ASSERT_TRUE(scene.read(level.archive()));

    ViewScope view;
    // A camera turned the other way and standing at (1, 2, 3).
    float camForward[12], camReverse[12];
    // The turn is the transpose of the one in quarterTurn, hence its inverse.
    const float f[12] = {0, 0, -1, 0, 1, 0, 1, 0, 0, 1, 2, 3};
    std::memcpy(camForward, f, sizeof f);
    invertRigidTransform(camForward, camReverse);
    std::memcpy(renderView.cullForward, camForward, sizeof camForward);
    std::memcpy(renderView.cullReverse, camReverse, sizeof camReverse);
    // World-space planes. Submesh 1 has its origin at world (10, 0, 0), where the first plane
    // gives 10 - 4 = 6, so that plane must have the offset 6 in the submesh's space.
    const float planes[6][4] = {{1, 0, 0, -4}, {-1, 0, 0, 1}, {0, 1, 0, -2}, {0, -1, 0, 0}, {0, 0, 1, -7}, {0, 0, -1, 1}};
    std::memcpy(renderView.cullPlanes, planes, sizeof planes);

    frameArena.reset();
    // Moves the cursor off the arena's start, so that a saved top which was merely the start would
    // fail the check below.
    ASSERT_NE(frameArena.take(64), nullptr);
    scene.updateView();
    EXPECT_EQ(scene.savedArenaTop, frameArena.cursor());

    auto& world = static_cast<r_SSGeometry&>(*data.submeshes[0]);
    auto& turned = static_cast<r_SSGeometry&>(*data.submeshes[1]);
    // Compared byte for byte: the planes have to be passed on as they are, since even an identity
    // transform could alter a bit such as the sign of a zero.
    EXPECT_EQ(std::memcmp(world.cullPlanes, planes, sizeof planes), 0) << "submesh 0 is taken as world space";
    const float local[3] = {0.5f, -1.0f, 2.0f};
    float inWorld[3], inCamera[3];
    // The expected camera point is found in two steps, object to world and then world to camera,
    // and checks the single combined matrix in both directions.
    transformPoint(forward, local, inWorld);
    transformPoint(camReverse, inWorld, inCamera);
    expectPoint(turned.objectToCamera, local, inCamera);
    expectPoint(turned.cameraToObject, inCamera, local);
    for (int p = 0; p < 6; ++p) EXPECT_NEAR(side(turned.cullPlanes[p], local), side(planes[p], inWorld), 1e-4f) << p;

    // Whatever the frame takes, its end gives back down to the kept top.
    uint8_t* kept = frameArena.cursor();
    ASSERT_NE(frameArena.take(1000), nullptr);
    scene.endFrame();
    EXPECT_EQ(frameArena.cursor(), kept);
    // endFrame gives back only what was taken above the kept top, so the first 64 bytes are still
    // held until this reset.
    frameArena.reset();
}

TEST(StaticGeometry, FixedLightsHoldTheMaterialOfTheirNameAndIdsRestartWithTheScene) {
    BuiltLevel level("light ss_lamp_material at 1 2 3\nlight second at 4 5 6\nlight other at 0 0 0\n");
    ASSERT_TRUE(level.ok());
    MeshInstanceData data;
    SSScene scene(data);
    ASSERT_TRUE(scene.read(level.archive()));
    ASSERT_EQ(scene.lightData.size(), 3u);
    s_Material* m = rcore::findMaterial("ss_lamp_material", false);
    ASSERT_NE(m, nullptr) << "a texture-only material is made for the name";
    EXPECT_EQ(scene.lightData[0]->material, m);
    // The light's data holds the one reference; looking the material up by name has added none.
    EXPECT_EQ(m->refCount, 1);
    Light unnamed;
    r_LightData none(&unnamed, r_LightData::kAdded);
    EXPECT_EQ(none.material, nullptr) << "a light without a name has no material";
    EXPECT_EQ(scene.lightData[0]->id, 0);
    EXPECT_EQ(scene.lightData[2]->id, 2);

    // The reload drops the only reference, which ends the texture-only
    // material, and takes the name's material anew.
    scene.lightData[0]->reloadMaterial();
    // Looked up again because the old pointer may dangle after the reload. It is not compared with
    // the new one, as a new material could land at the same address.
    m = rcore::findMaterial("ss_lamp_material", false);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(scene.lightData[0]->material, m);
    EXPECT_EQ(m->refCount, 1);
    EXPECT_EQ(scene.lights[0]->attachment, &scene.lightData[0]->attachment);

    scene.releaseLights();
    // From here m must not be followed; only a lookup by name can tell that the material is gone.
    EXPECT_EQ(rcore::findMaterial("ss_lamp_material", false), nullptr) << "the last reference went with the light";
    EXPECT_TRUE(scene.lights.empty());
    Light light;
    light.setName("other");
    // The light data called none is still alive here, so the id 0 comes from dropping the fixed
    // lights and not from a count of living ones.
    r_LightData next(&light, r_LightData::kAdded);
    EXPECT_EQ(next.id, 0) << "ids start again once the fixed lights are dropped";
}

}  // namespace
