// Mesh shadow volumes queued for a light and drawn through the render
// queue into a recording kit: one record per edge group, the skinned part
// from its first physique group only, rigid groups with their submesh's
// transform, face range and the caster list's extruded copies.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/render/frame_arena.h"
#include "engine/render/tests/recording_gl.h"
#include "engine/render/vertex_buffer_local.h"
#include "engine/scene/light_data.h"
#include "engine/scene/mesh_instance.h"
#include "engine/scene/mesh_shadow_volume.h"
#include "engine/scene/render_queue.h"
#include "engine/render/scene_params.h"
#include "engine/scene/tests/mesh_fixture.h"
#include "engine/scene/tests/recording_kit.h"

namespace {

// Two bones carrying a skinned strip with three physique edge groups, and
// a rigid caster list of 26 triangles (a fan) with two edge groups.
std::string skinnedAndRigid() {
    // Group ranges are half-open: "vertices 0 4 faces 0 2" must come out as firstVertex 0,
    // endVertex 4 and two triangles. The last number on an edge line becomes triangle1, with -1
    // meaning there is no second triangle. The three physique groups differ in their ranges, so
    // the record also shows which one was queued.
    std::string d = R"(mesh
submesh 0 0 0
submesh 5 0 0
list physcalls strip
call
v 0 0 0 w 0
v 1 0 0 w 1
v 0 1 0 w 2
v 1 1 0 w 3
run 0 1 2 3
physique
pv 0 0 0 0 1
pv 0 1 0 0 1
pv 1 0 0 0 1
pv 1 1 1 0 1
edges physhedges
group submesh 0 call 0 vertices 0 4 faces 0 2
edge 0 1 0 -1
group submesh 0 call 0 vertices 1 4 faces 1 2
edge 0 1 0 -1
group submesh 0 call 0 vertices 0 2 faces 0 1
edge 0 1 0 -1
list scalls
call
v 0 0 0
v 1 0 0
v 0 1 0
run 0 1 2
list casters
call submesh 1
v 0 0 3
)";
    // These 27 rim vertices follow the centre written above, giving 28 caster vertices numbered 0
    // to 27. The later group range and the extrusion distance both depend on that total.
    for (int k = 0; k < 27; ++k) {
        const double a = 0.2 * k;
        d += "v " + std::to_string(std::cos(a)) + " " + std::to_string(std::sin(a)) + " 3\n";
    }
    d += "run";
    // Triangle k is (0, k+1, k+2): k = 0 gives 0 1 2, and the last, k = 25, gives 0 26 27, the
    // final rim vertex. One more triangle would index past the list.
    for (int k = 0; k < 26; ++k) d += " 0 " + std::to_string(k + 1) + " " + std::to_string(k + 2);
    // The first rigid group starts at face 10, not 0, so a record that ignored the start of the
    // face range would fail on both the plane pointer and the triangle count.
    d += R"(
edges shedges
group submesh 1 call 0 vertices 0 28 faces 10 25
edge 0 11 0 1
edge 0 12 1 -1
group submesh 0 call 0 vertices 0 3 faces 0 1
edge 0 1 0 -1
)";
    return d;
}

class MeshShadowVolumes : public ::testing::Test {
protected:
    // The old manager and flags are read in the initialiser list, before the body replaces them.
    // gl_ is declared first, so it is destroyed last and outlives the manager and the kit.
    MeshShadowVolumes() : savedManager_(bufferManager), flags_(SceneParams::instance().flags) {
        bufferManager = &manager_;
        SceneParams::instance().flags = 0;
        frameArena.reset();
        renderqueue::clearQueue();
        // The rectangle must not be empty, because the queue leaves out the volumes of a light
        // whose scissor rectangle is kEmptyRect.
        light_.scissorRect = {0, 0, 64, 64};
        light_.light = &lamp_;
    }
    ~MeshShadowVolumes() override {
        // A test that stops early at a failed assertion can leave volumes queued that point to its
        // locals and to light_. They are dropped here, before the members go away.
        renderqueue::clearQueue();
        bufferManager = savedManager_;
        SceneParams::instance().flags = flags_;
    }
    // Queues through the instance and flushes the queue into the kit.
    void queueAndFlush(MeshInstance& instance, const float* plane, const ScreenRect* rect) {
        renderqueue::beginQueueFrame();
        // A failed ASSERT leaves only this helper, not the calling test, and the flush is then
        // skipped. Callers therefore check what the kit recorded. The closing true and false show
        // up as nearCap 1 and farCap 0.
        ASSERT_TRUE(meshShadowPass(instance, &light_, plane, rect, true, false));
        renderqueue::flushQueue(nullptr);
    }
    RecordingGL gl_;
    r_LocalBufferManager manager_;
    r_BufferManager* savedManager_;
    uint32_t flags_;
    RecordingKit kit_;
    Light lamp_;
    r_LightData light_;
};

TEST_F(MeshShadowVolumes, OneRecordPerGroupSkinnedFirst) {
    BuiltPack pack(skinnedAndRigid());
    TriMesh mesh;
    ASSERT_TRUE(mesh.read(pack.archive()));
    ASSERT_EQ(mesh.physiqueEdges.size(), 3u);
    ASSERT_EQ(mesh.shadowEdges.size(), 2u);
    int32_t distance = 0;
    TriMesh* meshes[] = {&mesh};
    MeshInstance instance(meshes, &distance, 1, 0);

    // Without a chosen level nothing is queued.
    EXPECT_FALSE(meshShadowPass(instance, &light_, nullptr, nullptr, true, true));

    // Choosing a level is what lets the same pass succeed: the call above was refused, and the one
    // in queueAndFlush must return true.
    ASSERT_TRUE(instance.prepareFrame({{0, 0, 1}, 0, 320}));
    MeshInstanceLod& lod = *instance.level(0);
    queueAndFlush(instance, nullptr, nullptr);
    ASSERT_EQ(kit_.lights.size(), 1u);
    ASSERT_EQ(kit_.volumes.size(), 3u) << "the first physique group and both rigid groups";

    const RenderShadowParams& skin = kit_.volumes[0];
    EXPECT_EQ(skin.nearCap, 1);
    EXPECT_EQ(skin.farCap, 0);
    EXPECT_EQ(skin.extruded, 0);
    EXPECT_EQ(skin.light, &lamp_);
    EXPECT_EQ(skin.transform, nullptr);
    EXPECT_EQ(skin.clipPlane, nullptr);
    EXPECT_EQ(skin.screenRect, nullptr);
    EXPECT_EQ(skin.vertexBuffer, lod.bufferA);
    // The skinned part passes its positions from the level's own vertex array as well as a buffer.
    // The rigid record below has a null pointer here and is drawn from the caster buffer alone.
    EXPECT_EQ(skin.positions, reinterpret_cast<const float*>(lod.vertices.data()));
    EXPECT_EQ(skin.firstVertex, 0);
    EXPECT_EQ(skin.endVertex, 4);
    EXPECT_EQ(skin.triangleCount, 2);
    EXPECT_EQ(skin.planes, lod.facePlanes.data());
    EXPECT_EQ(skin.primitiveKind, 5);
    EXPECT_EQ(skin.edgeCount, 1);
    // Comparing addresses shows that the stored edges are handed over in place, viewed as
    // SilhouetteEdge, so the mesh must outlive the flush.
    EXPECT_EQ(skin.edges, reinterpret_cast<const SilhouetteEdge*>(mesh.physiqueEdges[0].edges.data()));

    const RenderShadowParams& rigid = kit_.volumes[1];
    EXPECT_EQ(rigid.extruded, 1);
    EXPECT_EQ(rigid.transform, instance.getSubMesh(1)->forward);
    EXPECT_EQ(rigid.vertexBuffer, mesh.casterCalls.buffer);
    EXPECT_EQ(rigid.positions, nullptr);
    // The distance equals the caster vertex count, 1 + 27 = 28, so the extruded copy of vertex i
    // is at i + 28.
    EXPECT_EQ(rigid.extrusionDistance, 28);
    EXPECT_EQ(rigid.firstVertex, 0);
    EXPECT_EQ(rigid.endVertex, 28);
    // Faces 10 up to but not including 25 make 15 triangles. Each plane takes four floats, so the
    // first one used is 40 floats into casterPlanes.
    EXPECT_EQ(rigid.triangleCount, 15);
    EXPECT_EQ(rigid.planes, mesh.casterPlanes.data() + 4 * 10) << "the caster planes from the eleventh on";
    EXPECT_EQ(rigid.indexListCount, mesh.casterCalls.records[0].runs);
    EXPECT_EQ(rigid.primitiveKind, 4);
    // Edge faces keep the stored none marker, which the kit reads as -1.
    ASSERT_EQ(rigid.edgeCount, 2);
    EXPECT_EQ(rigid.edges[1].triangle1, -1);
    EXPECT_EQ(kit_.volumes[2].transform, instance.getSubMesh(0)->forward);
}

TEST_F(MeshShadowVolumes, PlaneAndRectangleReachTheKit) {
    BuiltPack pack(skinnedAndRigid());
    TriMesh mesh;
    ASSERT_TRUE(mesh.read(pack.archive()));
    int32_t distance = 0;
    TriMesh* meshes[] = {&mesh};
    MeshInstance instance(meshes, &distance, 1, 0);
    ASSERT_TRUE(instance.prepareFrame({{0, 0, 1}, 0, 320}));
    const float plane[4] = {0, 0, 1, -20};
    const ScreenRect rect{3, 4, 30, 40};
    queueAndFlush(instance, plane, &rect);
    // Without this check an empty list would let the loop below pass without testing anything.
    ASSERT_FALSE(kit_.volumes.empty());
    // The kit copies each record but not what its pointers refer to, so the values are read while
    // plane, rect and the frame's arena memory are still in place.
    for (const RenderShadowParams& p : kit_.volumes) {
        ASSERT_NE(p.clipPlane, nullptr);
        EXPECT_EQ(p.clipPlane[3], -20.0f);
        ASSERT_NE(p.screenRect, nullptr);
        EXPECT_EQ(p.screenRect[0], 3);
        EXPECT_EQ(p.screenRect[3], 40);
    }
}

TEST_F(MeshShadowVolumes, AMeshWithoutEdgesDrawsNothingAndAFullFrameQueuesNothing) {
    BuiltPack pack("mesh\nsubmesh 0 0 0\nlist scalls\ncall\nv 0 0 0\nv 1 0 0\nv 0 1 0\nrun 0 1 2\n");
    TriMesh mesh;
    ASSERT_TRUE(mesh.read(pack.archive()));
    int32_t distance = 0;
    TriMesh* meshes[] = {&mesh};
    MeshInstance instance(meshes, &distance, 1, 0);
    ASSERT_TRUE(instance.prepareFrame({{0, 0, 1}, 0, 320}));
    queueAndFlush(instance, nullptr, nullptr);
    // The pass returns true and the light's shadow stage still begins, although a mesh without
    // edges yields no record. A true result therefore does not promise a volume.
    EXPECT_EQ(kit_.lights.size(), 1u);
    EXPECT_TRUE(kit_.volumes.empty());

    // Taking all that remains leaves the pass no frame memory. The level is still chosen from
    // above, so the false result comes from the full arena, which is then reset for later use.
    frameArena.take(frameArena.remaining());
    EXPECT_FALSE(meshShadowPass(instance, &light_, nullptr, nullptr, true, true));
    frameArena.reset();
}

}  // namespace
