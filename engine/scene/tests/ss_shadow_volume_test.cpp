// Static-scene shadow volumes queued for a light and drawn through the
// render queue into a recording kit: plain volumes over the light's region,
// volumes cut to their receivers and closed at a plane beyond them, and
// the casters that get none.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/render/frame_arena.h"
#include "engine/render/tests/log_capture.h"
#include "engine/render/tests/recording_gl.h"
#include "engine/render/vertex_buffer_local.h"
#include "engine/scene/light_data.h"
#include "engine/scene/render_queue.h"
#include "engine/scene/render_view.h"
#include "engine/scene/room.h"
#include "engine/render/scene_params.h"
#include "engine/scene/ss_shadow_volume.h"
#include "engine/scene/static_scene.h"
#include "engine/scene/tests/level_fixture.h"
#include "engine/scene/tests/recording_kit.h"
#include "engine/scene/triangle_mesh.h"

namespace {

// One room; a caster (a triangle at z = 10 inside its box) and, further
// out along z, a receiving group at z = 50; a flat caster (extent 0 in y
// and z) at x = 70 .. 74, beyond the reach of a light of radius 60 at the
// origin.
const char* kLevel =
    "room a submesh 0 box -100 -100 -100 100 100 100\n"
    "calls 0 scs\ncall\nv -50 -50 50\nv 50 -50 50\nv 0 50 50\nrun 0 1 2\nend\n"
    "calls 0 ssc\ncall\nv -1 -1 10\nv 1 -1 10\nv 0 1 10\nrun 0 1 2\ncall\nv 70 0 10\nv 74 0 10\nv 72 0 10\nrun 0 1 2\nend\n"
    "casters 0\n"
    "caster box -1 -1 9 1 1 11 vertices 3\n"
    "face 0 0 1 -10 first 0 runs 1\n"
    "edge 0 1 0 -1\nedge 1 2 0 -1\nedge 2 0 0 -1\n"
    "caster box 70 0 10 74 0 10 vertices 3\n"
    "face 0 0 1 -10 first 0 runs 1\n"
    "edge 0 1 0 -1\n"
    "end\n"
    "groups 0\n"
    "face 0 0 1 -50 first 0 runs 1\n"
    "group 1 box -50 -50 49 50 50 51\nentry 0 0 1\n"
    "end\n";

// Replaces the global buffer manager, scene flags, view and queue for one test. Tests set the
// light and receiver, call queueAndFlush and then read what reached kit_.volumes; the destructor
// puts the saved globals back, also after a failed ASSERT.
class StaticShadowVolumes : public ::testing::Test {
protected:
    StaticShadowVolumes()
        : savedManager_(bufferManager), flags_(SceneParams::instance().flags), level_(kLevel), scene_(owner_),
          data_(&lamp_, r_LightData::kAdded) {
        // Set ahead of the level's read, so that vertex buffers made during it can come from the
        // local manager.
        bufferManager = &manager_;
        SceneParams::instance().flags = 0;
        frameArena.reset();
        renderqueue::clearQueue();
        // The level's text refers to submesh 0 for its room, calls, casters and groups, so that
        // submesh has to exist before the read.
        owner_.submeshes.push_back(new RMeshGeometry);
        // A constructor cannot use ASSERT, which returns from the function, so the result is kept
        // and the tests that need the level assert it first.
        read_ = level_.ok() && scene_.read(level_.archive());
        savedView_ = renderView;
        // The eye at the origin looking along +z; 64 window units across.
        const float transforms[24] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
        EngineCamera camera{};
        camera.left = -32;
        camera.right = 32;
        camera.top = -32;
        camera.bottom = 32;
        camera.nearClip = 1;
        camera.farClip = 1000;
        camera.viewDistance = 32;
        camera.transforms = transforms;
        // The normals are zero from the braces above, so each plane gives -1 at any point, and
        // negative is the side that is kept.
        for (auto& plane : camera.cullPlanes) plane[3] = -1.0f;  // nothing culled
        renderView.setCamera(camera);
        // A light at the eye, its scissor the window.
        lamp_.radius = 60;
        // This is the room's whole box, wider than the light's radius of 60.
        const float region[6] = {-100, -100, -100, 100, 100, 100};
        std::memcpy(data_.regionBox, region, sizeof region);
        data_.scissorRect = {-32, -32, 32, 32};
        for (int i = 0; i < 4; ++i) data_.scissorPlanes[4 * i + 3] = -1.0f;  // keep everything
    }
    ~StaticShadowVolumes() override {
        // Queued volumes point to the light and into the casters' data, so the queue is emptied
        // while those members still exist.
        renderqueue::clearQueue();
        renderView = savedView_;
        bufferManager = savedManager_;
        SceneParams::instance().flags = flags_;
    }
    v_Room& room() { return *scene_.roomGraph->rooms[0]; }
    // The room seen by the camera and its group lit by the light.
    void lightTheReceiver() {
        room().viewCones = {{0, 0, 0, -1}};
        scene_.roomGraph->visibleRooms = {&room()};
        // This entry is what makes the receiver count as lit; clearing roomGroups takes the light
        // off it again.
        data_.roomGroups[0] = {scene_.submeshes[0]->groups[0].get()};
        // Smaller than the light's 64 by 64 scissor, so a test can tell which of the two
        // rectangles a volume was given.
        scene_.submeshes[0]->screenRect = {-10, -12, 10, 12};
    }
    void placeLight(float x, float y, float z) {
        lamp_.forward[9] = x, lamp_.forward[10] = y, lamp_.forward[11] = z;
    }
    // Queues the room's volumes and flushes them into the kit.
    int32_t queueAndFlush() {
        renderqueue::beginQueueFrame();
        // Queueing only returns a count; the kit records a volume during the flush that follows.
        // The kit's list keeps growing over calls, so a test that queues repeatedly has to clear
        // it.
        const int32_t queued = queueStaticShadowVolumes(scene_, data_, room());
        renderqueue::flushQueue(nullptr);
        return queued;
    }

    // Members are built in this order and destroyed in reverse: manager_ outlives the scene,
    // owner_ exists before the scene that refers to it, and lamp_ before the data_ that points to
    // it.
    RecordingGL gl_;
    r_LocalBufferManager manager_;
    r_BufferManager* savedManager_;
    uint32_t flags_;
    RecordingKit kit_;
    BuiltLevel level_;
    MeshInstanceData owner_;
    SSScene scene_;
    bool read_ = false;
    r_View savedView_;
    Light lamp_;
    r_LightData data_;
};

TEST_F(StaticShadowVolumes, ACasterShadowingLitContentIsCutToItsReceivers) {
    ASSERT_TRUE(read_);
    lightTheReceiver();
    placeLight(0, 0, 0);
    ASSERT_EQ(queueAndFlush(), 1);
    ASSERT_EQ(kit_.volumes.size(), 1u);
    const RenderShadowParams& p = kit_.volumes[0];
    const SSCaster& c = scene_.submeshes[0]->casters.casters[0];
    EXPECT_EQ(p.extruded, 1);
    EXPECT_EQ(p.light, &lamp_);
    EXPECT_EQ(p.transform, nullptr);
    EXPECT_EQ(p.vertexBuffer, scene_.submeshes[0]->shadowCalls.buffer);
    EXPECT_EQ(p.extrusionDistance, 6);
    EXPECT_EQ(p.firstVertex, int32_t(c.firstVertex));
    EXPECT_EQ(p.endVertex, int32_t(c.vertexEnd));
    EXPECT_EQ(p.triangleCount, 1);
    EXPECT_EQ(p.planes, nullptr);
    // Faces and edges are handed on by address without a copy, so the scene must outlive the
    // flush.
    EXPECT_EQ(p.planeGroups, reinterpret_cast<const ShadowPlaneGroup*>(c.faces));
    // The caster is a lone triangle: each of its three edges has one face, and the level text
    // gives -1 for the second.
    EXPECT_EQ(p.edgeCount, 3);
    EXPECT_EQ(p.edges, reinterpret_cast<const SilhouetteEdge*>(c.edges));
    // Cut to the receiving room's rectangle and closed beyond the receiver.
    ASSERT_NE(p.screenRect, nullptr);
    EXPECT_EQ((ScreenRect{p.screenRect[0], p.screenRect[1], p.screenRect[2], p.screenRect[3]}),
              (ScreenRect{-10, -12, 10, 12}));
    ASSERT_NE(p.clipPlane, nullptr);
    const float* q = p.clipPlane;
    // The plane's equation at a point, negative on the kept side. The checks below place the plane
    // beyond z = 51, the receiver's far side, and before z = 60 on the axis.
    auto value = [&](float x, float y, float z) { return q[0] * x + q[1] * y + q[2] * z + q[3]; };
    EXPECT_LT(value(0, 0, 51), 0.0f) << "the receiver lies inside the plane";
    EXPECT_LT(value(0, 0, 0), 0.0f) << "so does the light";
    EXPECT_GT(value(0, 0, 60), 0.0f);
    EXPECT_EQ(p.nearCap, 1);
    EXPECT_EQ(p.farCap, 1);

    // With r_render_shadows or r_render_ss off nothing is queued.
    for (uint32_t off : {uint32_t(SceneParams::kNoShadows), uint32_t(SceneParams::kNoStaticScene)}) {
        SceneParams::instance().flags = off;
        EXPECT_EQ(queueStaticShadowVolumes(scene_, data_, room()), 0) << off;
    }
}

TEST_F(StaticShadowVolumes, AMovedRoomCastsInWorldSpace) {
    ASSERT_TRUE(read_);
    ASSERT_NE(room().geometry, nullptr);
    lightTheReceiver();
    // The room moved 5 along z: the caster stands at z 14 .. 16, the
    // receiver at 54 .. 56.
    const float up[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 5};
    const float down[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, -5};
    room().geometry->SetTransform(up, down);
    // The room has a flag of its own besides the geometry's transform. With it left as read, as in
    // the test before, the volume gets a null transform.
    room().untransformed = false;
    placeLight(0, 0, 0);
    ASSERT_EQ(queueAndFlush(), 1);
    const RenderShadowParams& p = kit_.volumes[0];
    EXPECT_EQ(p.transform, room().geometry->forward) << "the pair: forward, then reverse";
    ASSERT_NE(p.clipPlane, nullptr);
    const float* q = p.clipPlane;
    // Evaluated along the z axis in world space, where the receiver's far side is at 51 + 5 = 56.
    auto value = [&](float z) { return q[0] * 0 + q[1] * 0 + q[2] * z + q[3]; };
    EXPECT_LT(value(56), 0.0f) << "the moved receiver lies inside the plane";
    EXPECT_GT(value(75), 0.0f);
}

TEST_F(StaticShadowVolumes, PlainVolumesAndCastersWithoutOne) {
    ASSERT_TRUE(read_);
    struct Case {
        const char* what;
        float light[3];
        float radius;
        bool lit;
        int32_t volumes;
    };
    // Each light reaches one caster at most. From (0, 0, 10) the flat caster is 70 away, beyond
    // 60; from (72, 0, 0) it is 10 away while the first caster is 71 away. From z = -95 a radius
    // of 20 ends at z = -75, far short of both.
    const Case cases[] = {
        {"the light inside the caster's box", {0, 0, 10}, 60, false, 1},
        {"no lit content in the shadow", {0, 0, 0}, 60, false, 0},
        {"the light's reach misses the caster", {0, 0, -95}, 20, true, 0},
        {"a flat caster cannot bound its shadow", {72, 0, 0}, 60, false, 1},
    };
    for (const Case& c : cases) {
        kit_.volumes.clear();
        // Without this the lit groups of the third case would carry over into the fourth, which is
        // meant to have none.
        data_.roomGroups.clear();
        if (c.lit) lightTheReceiver();
        placeLight(c.light[0], c.light[1], c.light[2]);
        lamp_.radius = c.radius;
        EXPECT_EQ(queueAndFlush(), c.volumes) << c.what;
        // Has to stop the test on a mismatch, because volumes[0] is read below.
        ASSERT_EQ(kit_.volumes.size(), size_t(c.volumes)) << c.what;
        if (c.volumes == 0) continue;
        // Plain: the light's whole region, no plane, no rectangle.
        const RenderShadowParams& p = kit_.volumes[0];
        EXPECT_EQ(p.clipPlane, nullptr) << c.what;
        EXPECT_EQ(p.screenRect, nullptr) << c.what;
        EXPECT_EQ(p.farCap, 1) << c.what;
        EXPECT_EQ(p.nearCap, 1) << c.what;
    }
}

TEST_F(StaticShadowVolumes, AReceiverWithoutARectangleLeavesTheLightsScissor) {
    ASSERT_TRUE(read_);
    lightTheReceiver();
    scene_.submeshes[0]->screenRect = kEmptyRect;
    // Four different sides, none of them the fixture's, so a swapped side or a stale scissor would
    // show.
    data_.scissorRect = {-20, -30, 25, 31};
    placeLight(0, 0, 0);
    ASSERT_EQ(queueAndFlush(), 1);
    const int32_t* r = kit_.volumes[0].screenRect;
    ASSERT_NE(r, nullptr);
    EXPECT_EQ((ScreenRect{r[0], r[1], r[2], r[3]}), (ScreenRect{-20, -30, 25, 31}));
}

// Starts from the cube of the radius around the light, -10 to 10, and cuts each axis at the box's
// side that faces the light. In x the box begins at 2, leaving 2 to 10; in y it spans the light,
// so nothing is cut; in z it ends at -6, leaving -10 to -6.
TEST_F(StaticShadowVolumes, LightShadowBoxIsCutAtTheCastersFarSide) {
    const float light[3] = {0, 0, 0};
    const float box[6] = {2, -1, -8, 4, 1, -6};
    float out[6];
    lightShadowBox(out, light, 10, box);
    const float want[6] = {2, -10, -10, 10, 10, -6};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(out[k], want[k]) << k;
}

TEST_F(StaticShadowVolumes, AFullFrameQueuesNothingWithALogLine) {
    ASSERT_TRUE(read_);
    // Inside the first caster's box, a place where one volume is queued even without a receiver,
    // so the 0 below can only come from the full arena.
    placeLight(0, 0, 10);
    LogCapture log;
    frameArena.take(frameArena.remaining());
    EXPECT_EQ(queueStaticShadowVolumes(scene_, data_, room()), 0);
    EXPECT_FALSE(log.find("^1Static shadow volume left out").empty());
    // The arena is global and the destructor does not reset it, so it is emptied here for whatever
    // test runs next.
    frameArena.reset();
}

}  // namespace
