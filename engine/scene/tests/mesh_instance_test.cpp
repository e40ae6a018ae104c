// Mesh instances over packs from the builder: level-of-detail choice, the
// v_Mesh switches, colour and direction packing, and skinning.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/render/vertex_buffer_local.h"
#include "engine/scene/mesh_instance.h"
#include "engine/scene/tests/mesh_fixture.h"
#include "engine/scene/triangle_mesh.h"

namespace {

// One submesh at the origin and one triangle, with no physique block, so the tests that use it
// check level choice, switches and transforms apart from skinning.
const char* kTriangle = "mesh\nsubmesh 0 0 0\nlist scalls\ncall\nv 0 0 0\nv 1 0 0\nv 0 1 0\nrun 0 1 2\n";

// Instances need meshes; their levels all share one here.
struct Levels {
    // As many levels as there are distances, each a pointer to the member mesh. A Levels therefore
    // has to outlive the instances it makes: LightingLevelsAndAmbient changes the mesh after
    // make() and the instance sees the change.
    explicit Levels(const std::vector<int32_t>& d) : pack(kTriangle), distances(d) {
        EXPECT_TRUE(mesh.read(pack.archive()));
        meshes.assign(d.size(), &mesh);
    }
    // The trailing 3 is the movement class, read back in SwitchesAndTheTransformCache.
    MeshInstance make() { return MeshInstance(meshes.data(), distances.data(), int32_t(meshes.size()), 3); }
    BuiltPack pack;
    TriMesh mesh;
    std::vector<int32_t> distances;
    std::vector<TriMesh*> meshes;
};

// The expected levels follow a walk up the distances that moves on while the metric has reached
// the next one. A leading negative distance is passed over when another level follows it.
TEST(MeshInstance, LevelForMetric) {
    struct Case {
        std::vector<int32_t> distances;
        int32_t metric;
        int32_t level;
    };
    // With {-1, 500, 2000}, metric 0 gives level 1 although 500 is not reached, and 2000 itself
    // already gives level 2. A lone level is chosen even at -5. In {0, 100, 50}, metric 70 stops
    // in front of 100, so the 50 behind it is not considered: distances have to rise for every
    // level to be reachable.
    const Case cases[] = {
        {{-1, 500, 2000}, 0, 1},    {{-1, 500, 2000}, 499, 1}, {{-1, 500, 2000}, 1999, 1},
        {{-1, 500, 2000}, 2000, 2}, {{-1, 500, 2000}, 1 << 30, 2}, {{0, 100}, 99, 0},
        {{0, 100}, 100, 1},         {{-5}, 7, 0},               {{0, 100, 50}, 70, 0},
    };
    for (const Case& c : cases) {
        Levels levels(c.distances);
        MeshInstance instance = levels.make();
        EXPECT_EQ(instance.levelForMetric(c.metric), c.level) << c.distances.size() << " levels, metric " << c.metric;
    }
}

// The metric is the depth of the bounds' centre along the viewing direction plus the view's second
// value, scaled by 320 over the third value and held at 0 from below.
TEST(MeshInstance, DistanceMetricAlongTheViewingAxis) {
    Levels levels({0, 100});
    MeshInstance instance = levels.make();
    // Three minima, then three maxima; the centre is halfway between them.
    const float bounds[6] = {-1, -1, 4, 1, 1, 6};
    instance.setViewBounds(bounds);
    // Submesh 0 carries the centre (0, 0, 5) to (0, 0, 15).
    const float forward[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 10};
    const float reverse[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, -10};
    instance.getSubMesh(0)->SetTransform(forward, reverse);
    EXPECT_EQ(instance.distanceMetric({{0, 0, 1}, 0, 320}), 15);
    // (15 + 5) * 320 / 32 = 200.
    EXPECT_EQ(instance.distanceMetric({{0, 0, 1}, 5, 32}), 200);
    // Behind the camera: metric 0 and the nearest level.
    EXPECT_EQ(instance.distanceMetric({{0, 0, -1}, 0, 320}), 0);
    // 15 + 100 = 115 has passed the second level's distance of 100, so prepareFrame picks level 1.
    // The index holds until endFrame sets it back to -1, which means that no level is chosen.
    EXPECT_TRUE(instance.prepareFrame({{0, 0, 1}, 100, 320}));
    EXPECT_EQ(instance.currentLevelIndex(), 1);
    instance.endFrame();
    EXPECT_EQ(instance.currentLevelIndex(), -1);
    EXPECT_TRUE(instance.prepareFrame({{0, 0, -1}, 0, 320}));
    EXPECT_EQ(instance.currentLevelIndex(), 0);
}

// Bounds off the axis under a turned submesh: the centre (2, 0, 5) goes to
// (5, 0, -2) and then to (5, 0, 8); its transposed turn would put it at
// (-5, 0, 12).
TEST(MeshInstance, DistanceMetricOfATurnedSubmesh) {
    Levels levels({0, 100});
    MeshInstance instance = levels.make();
    const float bounds[6] = {1, -1, 4, 3, 1, 6};
    instance.setViewBounds(bounds);
    const float forward[12] = {0, 0, 1, 0, 1, 0, -1, 0, 0, 0, 0, 10};
    // The inverse of forward: the turn transposed, and the place (0, 0, 10) taken back through it
    // and negated, which gives (10, 0, 0).
    const float reverse[12] = {0, 0, -1, 0, 1, 0, 1, 0, 0, 10, 0, 0};
    instance.getSubMesh(0)->SetTransform(forward, reverse);
    // Two viewing axes read two coordinates of the placed centre. With the transposed turn they
    // would give 12 and, for the negative depth, 0.
    EXPECT_EQ(instance.distanceMetric({{0, 0, 1}, 0, 320}), 8);
    EXPECT_EQ(instance.distanceMetric({{1, 0, 0}, 0, 320}), 5);
}

TEST(MeshInstance, LightingLevelsAndAmbient) {
    Levels levels({0});
    levels.mesh.maxLightingLevel = 3;
    MeshInstance instance = levels.make();
    // A request for 3 reads back as 2 even though the mesh allows 3, while 7 reads back unchanged,
    // so the setter does not simply cut requests down to the mesh's maximum.
    instance.setLightingLevel(3);
    EXPECT_EQ(instance.getLightingLevel(), 2);
    instance.setLightingLevel(7);
    EXPECT_EQ(instance.getLightingLevel(), 7);
    levels.mesh.maxLightingLevel = 1;
    instance.setLightingLevel(2);
    // Once a frame is prepared, the level in force is no higher than the mesh's maximum, here 1.
    instance.prepareFrame({{0, 0, 1}, 0, 320});
    EXPECT_EQ(instance.getLightingLevel(), 1);

    struct Case {
        float r, g, b, intensity;
        uint8_t rgb[3];
        uint8_t i;
    };
    // A colour with a component above 1 is divided by its largest one, which keeps the hue: (2, 1,
    // 0.5) becomes (1, 0.5, 0.25) and then 255, 128, 64 after rounding. Darker colours are not
    // scaled up, so 0.2 stays 51. The intensity is clamped to 0..1 separately and does not dim the
    // colour bytes.
    const Case cases[] = {
        {2.0f, 1.0f, 0.5f, 0.5f, {255, 128, 64}, 128},
        {1.0f, 0.5f, 0.0f, 0.0f, {255, 128, 0}, 0},
        {0.2f, 0.2f, 0.2f, -3.0f, {51, 51, 51}, 0},
        {0.0f, 0.0f, 1.0f, 1.0f, {0, 0, 255}, 255},
        {0.0f, 0.0f, 0.0f, 7.0f, {0, 0, 0}, 255},
        {1.0f, 1.0f, 1.0f, 0.25f, {255, 255, 255}, 64},
    };
    for (const Case& c : cases) {
        instance.setAmbientLightLevel(c.r, c.g, c.b, c.intensity);
        EXPECT_EQ(instance.ambient[0], c.rgb[0]) << c.r;
        EXPECT_EQ(instance.ambient[1], c.rgb[1]) << c.g;
        EXPECT_EQ(instance.ambient[2], c.rgb[2]) << c.b;
        EXPECT_EQ(instance.ambientIntensity, c.i) << c.intensity;
    }
}

TEST(MeshInstance, SwitchesAndTheTransformCache) {
    Levels levels({0});
    MeshInstance instance = levels.make();
    EXPECT_TRUE(instance.isA("MeshInstance"));
    EXPECT_TRUE(instance.isA("Mesh"));
    EXPECT_FALSE(instance.isA("mesh"));
    EXPECT_EQ(instance.getMovementClass(), 3);
    EXPECT_EQ(instance.getSubMesh(-1), nullptr);
    EXPECT_EQ(instance.getSubMesh(1), nullptr);
    ASSERT_NE(instance.getSubMesh(0), nullptr);
    EXPECT_NE(instance.getSubMesh(0), levels.mesh.getSubMesh(0)) << "instances move their own copies";
    // Switches 0 to 2 start on and 3 starts off; a number with no switch behind it, such as 9,
    // reads as off.
    EXPECT_TRUE(instance.isEnabled(0));
    EXPECT_TRUE(instance.isEnabled(1));
    EXPECT_TRUE(instance.isEnabled(2));
    EXPECT_FALSE(instance.isEnabled(3));
    EXPECT_FALSE(instance.isEnabled(9));
    instance.enable(0, false);
    instance.enable(2, false);
    EXPECT_FALSE(instance.isEnabled(0));
    EXPECT_FALSE(instance.isEnabled(2));

    // The cache keeps the local transforms it was made with.
    const float local[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 2, 3};
    const float localRev[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, -1, -2, -3};
    instance.getSubMesh(0)->SetTransform(local, localRev);
    instance.enable(3, true);
    const float moved[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 9, 9, 9};
    instance.getSubMesh(0)->SetTransform(moved, moved);
    // Switching on again while the cache exists must not capture the submesh afresh, or the (9, 9,
    // 9) set just above would replace the cached (1, 2, 3).
    instance.enable(3, true);
    EXPECT_TRUE(instance.isEnabled(3));
    // A quarter turn about z and a move by (10, 0, 0).
    const float object[24] = {0, -1, 0, 1, 0, 0, 0, 0, 1, 10, 0, 0, 0, 1, 0, -1, 0, 0, 0, 0, 1, 0, 10, 0};
    // The object holds its forward transform in the first twelve floats and its reverse in the
    // last twelve. The turn takes the cached (1, 2, 3) to (-2, 1, 3), and the move makes it (8, 1,
    // 3); from (9, 9, 9) x would have been 1.
    instance.updateTransforms(object);
    const float* f = instance.getSubMesh(0)->forward;
    const float* r = instance.getSubMesh(0)->reverse;
    EXPECT_FLOAT_EQ(f[9], 8.0f);
    EXPECT_FLOAT_EQ(f[10], 1.0f);
    EXPECT_FLOAT_EQ(f[11], 3.0f);
    // The reverse undoes the forward: the placed origin goes back to 0.
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(r[3 * i] * f[9] + r[3 * i + 1] * f[10] + r[3 * i + 2] * f[11] + r[9 + i], 0.0f, 1e-5) << i;
    instance.enable(3, false);
    EXPECT_FALSE(instance.isEnabled(3));
    // Applying the object to the submesh's present place (8, 1, 3) would give x = -1 + 10 = 9, so
    // 8 shows that the placement does not pile up.
    instance.updateTransforms(object);
    EXPECT_FLOAT_EQ(instance.getSubMesh(0)->forward[9], 8.0f) << "without the cache nothing moves";
}

TEST(MeshInstance, PackingVectors) {
    struct Case {
        float v[3];
        uint8_t bytes[3];
    };
    // The vector is brought to unit length, then each component becomes 127 * c + 128 with the
    // fraction cut off: 0.8 gives 229.6 and so 229. A zero vector stays at the middle value 128.
    // (0, 0, 40) ends at 254 because its scaled component falls just short of 1.
    const Case cases[] = {
        {{1, 0, 0}, {255, 128, 128}},     {{-1, 0, 0}, {1, 128, 128}},      {{0.6f, 0.8f, 0}, {204, 229, 128}},
        {{0.5f, 0.5f, 0.5f}, {201, 201, 201}}, {{0, 0, 0}, {128, 128, 128}}, {{0, 0, 40}, {128, 128, 254}},
    };
    for (const Case& c : cases) {
        uint8_t out[3];
        packDirection(c.v, out);
        EXPECT_EQ(out[0], c.bytes[0]) << c.v[0] << " " << c.v[1] << " " << c.v[2];
        EXPECT_EQ(out[1], c.bytes[1]) << c.v[0] << " " << c.v[1] << " " << c.v[2];
        EXPECT_EQ(out[2], c.bytes[2]) << c.v[0] << " " << c.v[1] << " " << c.v[2];
    }
}

// A strip of two bones: vertices 0 and 1 on bone 0, 2 on bone 1, 3 shared.
const char* kTwoBones = R"(mesh
submesh 0 0 0
submesh 0 1 0
list physcalls strip
call
v 0 0 0 w 0
v 1 0 0 w 1
v 0 1 0 w 2
v 1 1 0 w 3
run 0 1 2 3
physique
pv 0 0 0 0 0.5
pv 0 1 0 0 1
pv 1 0 0 0 1
pv 0 1 1 0 0.5 1 1 0 0 0.5
tspace 1 0 0 1
tspace 1 0 0 1
)";

TEST(MeshInstance, SkinningPlacesVerticesByTheirBones) {
    BuiltPack pack(kTwoBones);
    TriMesh mesh;
    ASSERT_TRUE(mesh.read(pack.archive()));
    ASSERT_TRUE(mesh.skinnable());
    int32_t distance = 0;
    TriMesh* meshes[] = {&mesh};
    MeshInstance instance(meshes, &distance, 1, 0);
    MeshInstanceLod& lod = *instance.level(0);
    // 28 bytes a vertex: 16 for the position and 12 for packed vectors. The data lies in blocks,
    // all positions first, so vertex 3's position starts at 3 * 16.
    ASSERT_EQ(lod.byteSize, 4u * 28);
    // Bone 1 moves up by 2 more.
    const float up[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 3, 0};
    const float down[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, -3, 0};
    instance.getSubMesh(1)->SetTransform(up, down);
    // Skinning runs inside prepareFrame, so bones have to be placed before it.
    ASSERT_TRUE(instance.prepareFrame({{0, 0, 1}, 0, 320}));
    // The shared vertex is half of (1, 1, 0) from bone 0 and half of (1, 0, 0) + (0, 3, 0) from
    // bone 1, which makes (1, 2, 0).
    const float expected[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 3, 0}, {1, 2, 0}};
    for (int p = 0; p < 4; ++p)
        for (int k = 0; k < 3; ++k)
            EXPECT_FLOAT_EQ(lod.physiquePositions[size_t(4 * p + k)], expected[p][k]) << p << " " << k;
    // Vertex data: positions with w = 1 in render-vertex order.
    float position[4];
    std::memcpy(position, &lod.vertices[3 * 16], sizeof position);
    EXPECT_FLOAT_EQ(position[1], 2.0f);
    EXPECT_FLOAT_EQ(position[3], 1.0f);
    // Two triangles, both in the z = 0 plane and facing -z.
    ASSERT_EQ(lod.facePlaneCount, 2u);
    EXPECT_FLOAT_EQ(lod.facePlanes[0], 0.0f);
    EXPECT_FLOAT_EQ(lod.facePlanes[1], 0.0f);
    EXPECT_NE(lod.facePlanes[2], 0.0f);
    for (int v = 0; v < 4; ++v) {
        // Packed as packDirection does it: 0 becomes 128 and -1 becomes 1. A z of 2 is let through
        // for a normal slightly short of unit length.
        const uint8_t* n = &lod.vertices[lod.normalOffset + 4u * uint32_t(v)];
        EXPECT_EQ(n[0], 128) << v;
        EXPECT_EQ(n[1], 128) << v;
        EXPECT_GE(n[2], 1) << v;
        EXPECT_LE(n[2], 2) << v;
    }
    // Tangents come from the coefficients: vertex 0 takes T = A of its triangle.
    const uint8_t* t = &lod.vertices[4u * 20];
    EXPECT_NE(t[0] | t[1] | t[2], 0);

    // With skinning off the positions stay where they were.
    instance.endFrame();
    // Switch 1 controls skinning. Bone 1 then moves to y = -3, so a y still at 3 shows that the
    // positions were not computed again.
    instance.enable(1, false);
    instance.getSubMesh(1)->SetTransform(down, up);
    ASSERT_TRUE(instance.prepareFrame({{0, 0, 1}, 0, 320}));
    EXPECT_FLOAT_EQ(lod.physiquePositions[4 * 2 + 1], 3.0f);
}

// A bone turned as well as moved: an influence's offset is turned by the
// bone before the bone's place is added, so the order and the direction of
// the turn both show (a translation alone would hide them).
TEST(MeshInstance, SkinningTurnsOffsetsByTheirBone) {
    BuiltPack pack(kTwoBones);
    TriMesh mesh;
    ASSERT_TRUE(mesh.read(pack.archive()));
    int32_t distance = 0;
    TriMesh* meshes[] = {&mesh};
    MeshInstance instance(meshes, &distance, 1, 0);
    MeshInstanceLod& lod = *instance.level(0);
    // A quarter turn about z (x to y) at (0, 3, 0).
    const float turned[12] = {0, -1, 0, 1, 0, 0, 0, 0, 1, 0, 3, 0};
    const float back[12] = {0, 1, 0, -1, 0, 0, 0, 0, 1, -3, 0, 0};
    instance.getSubMesh(1)->SetTransform(turned, back);
    ASSERT_TRUE(instance.prepareFrame({{0, 0, 1}, 0, 320}));
    // The last vertex: half of bone 0's (1, 1, 0) and half of bone 1's
    // (1, 0, 0) turned to (0, 1, 0) and moved to (0, 4, 0).
    const float expected[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 3, 0}, {0.5f, 2.5f, 0}};
    // Vertex 2 has a zero offset and cannot show the turn; the last vertex does. Turned the other
    // way, (1, 0, 0) would go to (0, -1, 0) and the vertex would end at (0.5, 1.5, 0).
    for (int p = 0; p < 4; ++p)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(lod.physiquePositions[size_t(4 * p + k)], expected[p][k], 1e-5) << p << " " << k;
    instance.endFrame();
}

TEST(MeshInstance, PointListsOfOneLevel) {
    BuiltPack pack(kTwoBones);
    TriMesh mesh;
    ASSERT_TRUE(mesh.read(pack.archive()));
    int32_t distance = 0;
    TriMesh* meshes[] = {&mesh};
    MeshInstance instance(meshes, &distance, 1, 0);
    int32_t count = 0;
    float* points = nullptr;
    // The list is the level's own position storage and not a copy, four floats to a point, so
    // writing through it changes the instance.
    ASSERT_TRUE(instance.getPointList(&count, &points));
    EXPECT_EQ(count, 4);
    EXPECT_EQ(points, instance.level(0)->physiquePositions.data());
    EXPECT_TRUE(instance.isolatePointList());

    // With two levels there is no single list to hand out, so both calls refuse.
    int32_t two[] = {0, 100};
    TriMesh* both[] = {&mesh, &mesh};
    MeshInstance levels(both, two, 2, 0);
    EXPECT_FALSE(levels.getPointList(&count, &points));
    EXPECT_FALSE(levels.isolatePointList());
}

// A buffer manager installed for one test.
struct InstalledManager {
    // Declare this before the meshes and instances of a test: locals are destroyed in reverse
    // order, so whatever holds buffers goes while the manager is still installed.
    InstalledManager() : saved(bufferManager) { bufferManager = &manager; }
    ~InstalledManager() { bufferManager = saved; }
    r_LocalBufferManager manager;
    r_BufferManager* saved;
};

TEST(MeshInstance, SkinnedLevelsAlternateTheirBuffers) {
    InstalledManager installed;
    BuiltPack pack(kTwoBones);
    TriMesh mesh;
    ASSERT_TRUE(mesh.read(pack.archive()));
    ASSERT_NE(mesh.physiqueCalls.buffer, 0u);
    const std::vector<uint8_t>& block = mesh.physiqueCalls.vertexData();
    auto* listBytes = static_cast<const uint8_t*>(bufferManager->mapBuffer(mesh.physiqueCalls.buffer));
    ASSERT_NE(listBytes, nullptr);
    EXPECT_EQ(std::memcmp(listBytes, block.data(), block.size()), 0);

    int32_t distance = 0;
    TriMesh* meshes[] = {&mesh};
    MeshInstance instance(meshes, &distance, 1, 0);
    MeshInstanceLod& lod = *instance.level(0);
    ASSERT_NE(lod.bufferA, 0u);
    ASSERT_NE(lod.bufferB, 0u);
    ASSERT_NE(lod.bufferA, lod.bufferB);
    // Noted before the first frame because each update swaps which buffer bufferA names.
    const uint32_t first = lod.bufferA, second = lod.bufferB;
    ASSERT_TRUE(instance.prepareFrame({{0, 0, 1}, 0, 320}));
    instance.endFrame();
    EXPECT_EQ(lod.bufferA, second) << "each update goes into the buffer the last one did not use";
    // After the swap bufferA names the buffer just filled, and its bytes have to match the level's
    // own copy of the vertices.
    auto* drawn = static_cast<const uint8_t*>(bufferManager->mapBuffer(lod.bufferA));
    ASSERT_NE(drawn, nullptr);
    EXPECT_EQ(std::memcmp(drawn, lod.vertices.data(), lod.byteSize), 0);
    ASSERT_TRUE(instance.prepareFrame({{0, 0, 1}, 0, 320}));
    EXPECT_EQ(lod.bufferA, first);
}

}  // namespace
