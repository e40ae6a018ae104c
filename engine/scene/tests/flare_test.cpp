// Light flares: records read from mesh packs and levels of the builders,
// damaged flare entries failing their load, the gradient's rows, the
// fringe's offsets, vertices and triangles, and one flare drawn on the
// recording GL table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/render/frame_arena.h"
#include "engine/kits/kit_gl.h"
#include "engine/render/renderer_state.h"
#include "engine/render/tests/log_capture.h"
#include "engine/render/tests/recording_gl.h"
#include "engine/render/texture_factory.h"
#include "engine/render/texture_slots.h"
#include "engine/scene/flare.h"
#include "engine/scene/mesh_instance.h"
#include "engine/scene/render_queue.h"
#include "engine/scene/render_view.h"
#include "engine/render/scene_params.h"
#include "engine/scene/static_scene.h"
#include "engine/scene/tests/level_fixture.h"
#include "engine/scene/tests/mesh_fixture.h"
#include "engine/scene/triangle_mesh.h"

namespace {

// Two submeshes make 0 and 1 the valid numbers for a flare, and 2 the first one out of range.
const std::string kMesh = "mesh\nsubmesh 0 0 0\nsubmesh 0 0 5\n";
// Colour, size and intensity hold different numbers, so a reader that mixed up two fields would
// show it. The corners make a 4 by 4 square, counter-clockwise seen from +z.
const std::string kSquare = "flare 1 colour 1.0 0.5 0.0 1.0 size 2 intensity 0.75 : 0 0 0  4 0 0  4 4 0  0 4 0\n";

// A flare of the given corners in the plane z = 0, read from its record.
std::unique_ptr<r_PolyFlare> flareOf(const std::string& statement, int32_t submeshes = 4) {
    // The statement is parsed, turned into entry bytes and read back by readFlareEntry, so the
    // flare has gone through the engine's own reader instead of being filled in by hand.
    levelkit::FlareDesc desc;
    levelkit::Line line(statement);
    std::string error;
    // parseFlare begins at the submesh number, so the keyword has to be taken off the line first.
    line.take("flare");
    EXPECT_TRUE(levelkit::parseFlare(line, desc, error)) << error;
    std::vector<std::unique_ptr<r_PolyFlare>> out;
    // Null data leaves the flare unplaced. The submeshes argument is the bound that the flare's
    // number is checked against.
    EXPECT_TRUE(readFlareEntry(levelkit::flareEntryBytes({desc}), nullptr, submeshes, out, error)) << error;
    // A failed read gives null, which callers test with ASSERT_TRUE. The checks in here are EXPECT
    // because gtest's fatal assertions cannot be used in a function that returns a value.
    return out.empty() ? nullptr : std::move(out.front());
}

void expectNear3(const float* got, std::vector<float> want, const std::string& what) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[size_t(i)], 1e-4f) << what << " [" << i << "]";
}

TEST(Flares, ARecordGivesItsColourBytesBoundsAndNormal) {
    BuiltPack pack(kMesh + kSquare + "flare 0 size 3 :\n");
    ASSERT_TRUE(pack.ok());
    TriMesh mesh;
    ASSERT_TRUE(mesh.read(pack.archive()));
    ASSERT_EQ(mesh.flares.size(), 2u);
    const r_PolyFlare& square = *mesh.flares[0];
    EXPECT_EQ(square.submesh, 1);
    // Colour bytes are cut off, not rounded: 0.5 * 255 = 127.5 becomes 127.
    EXPECT_EQ(std::vector<int>(square.colour, square.colour + 4), (std::vector<int>{255, 127, 0, 255}));
    EXPECT_FLOAT_EQ(square.size, 2.0f);
    EXPECT_FLOAT_EQ(square.intensity, 0.75f);
    EXPECT_EQ(square.pointCount(), 4);
    // The box holds the three minima and then the three maxima, widened by the size on every axis.
    // Corners from 0 to 4 with size 2 give -2 to 6, and the flat z = 0 becomes -2 to 2.
    EXPECT_EQ(std::vector<float>(square.box, square.box + 6), (std::vector<float>{-2, -2, -2, 6, 6, 2}));
    expectNear3(square.normal, {0, 0, 1}, "counter-clockwise seen from +z");
    EXPECT_EQ(square.data, nullptr) << "a mesh flare is placed by the drawing instance";
    EXPECT_EQ(mesh.flares[0]->getSubMesh(0), nullptr);

    const r_PolyFlare& empty = *mesh.flares[1];
    // Without points the box is the size either way around the origin, here 3, and not an inverted
    // or unset box.
    EXPECT_EQ(std::vector<float>(empty.box, empty.box + 6), (std::vector<float>{-3, -3, -3, 3, 3, 3}));
    expectNear3(empty.normal, {0, 0, 0}, "no points");

    // Colours outside 0..1 are held to the byte's range.
    auto bright = flareOf("flare 0 colour 2 -1 0.999 nan :");
    ASSERT_TRUE(bright);
    // 2 is held to 255 and -1 to 0, 0.999 * 255 = 254.7 is cut to 254, and a NaN gives 0.
    EXPECT_EQ(std::vector<int>(bright->colour, bright->colour + 4), (std::vector<int>{255, 0, 254, 0}));
}

TEST(Flares, ADamagedFlareEntryFailsTheMeshWithALogLine) {
    // The patches show the layout: the flare count at byte 0, the first flare's submesh at 4 and
    // its point count at 32. The point count 0x40000000 is chosen for overflow: at 12 bytes a
    // point the length is 3 * 2^32, which wraps to 0 in 32 bits and would seem to fit. The last
    // two cases replace the whole entry, with two bytes that cannot hold the count and with a
    // count of 1 followed by too few bytes for a flare.
    struct Case {
        const char* damage;
        const char* log;
    } cases[] = {
        {"patch FLARES.BIN 0 3\n", "^1TriMesh: FLARES.BIN: 3 flares do not fit the entry"},
        {"patch FLARES.BIN 0 0xFFFFFFFF\n", "^1TriMesh: FLARES.BIN: 4294967295 flares do not fit the entry"},
        {"patch FLARES.BIN 4 2\n", "^1TriMesh: FLARES.BIN: flare 0: a flare names submesh 2 of 2"},
        {"patch FLARES.BIN 32 5\n", "^1TriMesh: FLARES.BIN: flare 0: a flare's 5 points run past the entry"},
        {"patch FLARES.BIN 32 0x40000000\n",
         "^1TriMesh: FLARES.BIN: flare 0: a flare's 1073741824 points run past the entry"},
        {"entry FLARES.BIN 1 0\n", "^1TriMesh: FLARES.BIN: the flare count is cut short"},
        {"entry FLARES.BIN 1 0 0 0 1 0 0 0\n", "^1TriMesh: FLARES.BIN: 1 flares do not fit the entry"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        BuiltPack pack(kMesh + kSquare + c.damage);
        ASSERT_TRUE(pack.ok()) << c.damage;
        TriMesh mesh;
        EXPECT_FALSE(mesh.read(pack.archive())) << c.damage;
        // A failed read must leave no flares behind, so that code looking at the mesh afterwards
        // finds an empty list and not a partial one.
        EXPECT_TRUE(mesh.flares.empty()) << c.damage;
        EXPECT_TRUE(LogCapture::has(c.log)) << c.damage << " logged " << LogCapture::find("^1TriMesh");
    }
}

TEST(Flares, LevelFlaresJoinTheFirstRoomOfTheirSubmesh) {
    // Rooms side and annex share submesh 1, which is what makes the choice of the first room
    // visible.
    const std::string rooms =
        "room hall submesh 0 box 0 0 0 10 4 10\n"
        "room side submesh 1 box 10 0 0 20 4 10\n"
        "room annex submesh 1 box 20 0 0 30 4 10\n";
    BuiltLevel level(rooms + "flare 1 size 1 : 11 1 0  12 1 0  12 2 0\n" + "flare 1 size 2 : 13 1 0  14 1 0  14 2 0\n" +
                     // No room uses submesh 2: its entry stays unread, damaged or not.
                     "flare 2 points 99 : 0 0 0\n");
    ASSERT_TRUE(level.ok());
    MeshInstanceData owner;
    // Submeshes 0 to 2 exist in the owner, so number 2 is a valid index that merely has no room.
    for (int i = 0; i < 3; ++i) owner.submeshes.push_back(new RMeshGeometry);
    SSScene scene(owner);
    ASSERT_TRUE(scene.read(level.archive()));
    ASSERT_EQ(scene.flares.size(), 2u);
    ASSERT_EQ(scene.roomFlares.size(), 3u);
    EXPECT_TRUE(scene.roomFlares[0].empty());
    // The room lists hold plain pointers to flares that scene.flares owns, in the order of the
    // records. They are valid just as long as that vector keeps its flares.
    EXPECT_EQ(scene.roomFlares[1], (std::vector<r_PolyFlare*>{scene.flares[0].get(), scene.flares[1].get()}));
    EXPECT_TRUE(scene.roomFlares[2].empty()) << "only the first room of the submesh";
    // A level flare carries the owner of its submeshes, whereas a mesh flare has null here and
    // gets its placement when it is drawn.
    EXPECT_EQ(scene.flares[0]->data, &owner);
    // A flare has a single submesh, found at index 0: the one its record names, here the owner's
    // number 1. Index 1 is already past the end.
    EXPECT_EQ(scene.flares[1]->getSubMesh(0), owner.submeshes[1]);
    EXPECT_EQ(scene.flares[1]->getSubMesh(1), nullptr);

    LogCapture log;
    // The record claims four points but has three. The same scene is read again on purpose: the
    // failure also has to drop the two flares of the earlier good read.
    BuiltLevel damaged(rooms + "flare 1 points 4 : 11 1 0  12 1 0  12 2 0\n");
    ASSERT_TRUE(damaged.ok());
    EXPECT_FALSE(scene.read(damaged.archive()));
    EXPECT_TRUE(scene.flares.empty());
    EXPECT_TRUE(LogCapture::has("^1SSScene: 001.FLR: flare 0: a flare's 4 points run past the entry"))
        << LogCapture::find("^1SSScene");
}

TEST(Flares, GradientRows) {
    const struct {
        // The expected values fit 255 * (1 - row / 64)^2 with the fraction cut off. Row 16 gives
        // 255 * 0.5625 = 143.4, so 143, and row 62 gives about 0.25, so the fringe is already
        // black before the last row.
        int32_t row;
        int value;
    } rows[] = {{0, 255}, {1, 247}, {16, 143}, {32, 63}, {48, 15}, {62, 0}, {63, 0}};
    for (const auto& r : rows) EXPECT_EQ(flareGradientRow(r.row), r.value) << "row " << r.row;
}

// Offsets of the edge (0,0,0)-(1,0,0) of a flare in z = 0 (normal +z, the
// outward side -y), size 2.
TEST(Flares, EdgeOffsetsFaceTheEyeWithinSeventyDegreesOfThePlane) {
    const float p[3] = {0, 0, 0}, q[3] = {1, 0, 0}, n[3] = {0, 0, 1};
    const float c70 = std::cos(70.0f * 3.14159265f / 180.0f), s70 = std::sin(70.0f * 3.14159265f / 180.0f);
    // The expected sine of the angle out of the plane is size / (2 * distance). At 1000 away that
    // is 0.001, and at distance 1 it is 1, a full 90 degrees, which the limit brings back to 70.
    const float far = 2.0f / 2000.0f;  // cos of the turn for an eye 1000 away
    // The expected offsets all have length 2, the flare's size, and no part along the edge. The
    // eye changes their direction but not their length.
    const struct {
        const char* what;
        float eye[3];
        std::vector<float> offset;
    } cases[] = {
        {"a far eye above: nearly flat, a little towards it", {0.5f, 0, 1000}, {0, -2 * std::sqrt(1 - far * far), 2 * far}},
        {"an eye at half a size above: turned onto it, then held at 70 degrees", {0.5f, 0, 1}, {0, -2 * c70, 2 * s70}},
        {"the same below the plane", {0.5f, 0, -1}, {0, -2 * c70, -2 * s70}},
        {"an eye on the edge's line: flat and outwards", {5, 0, 0}, {0, -2, 0}},
        {"an eye on the edge itself", {0.5f, 0, 0}, {0, -2, 0}},
        {"an eye in the plane outside the edge: held on the back side", {0.5f, -10, 0}, {0, -2 * c70, -2 * s70}},
    };
    for (const auto& c : cases) {
        float out[3];
        flareEdgeOffset(p, q, n, 2.0f, c.eye, out);
        expectNear3(out, c.offset, c.what);
    }
    // The 9s would remain if the function returned early without writing, so a zero-length edge
    // must store zeros and not just avoid the division.
    float out[3] = {9, 9, 9};
    const float eye[3] = {0, 0, 5};
    flareEdgeOffset(p, p, n, 2.0f, eye, out);
    expectNear3(out, {0, 0, 0}, "a zero-length edge");
}

TEST(Flares, AThreePointFlareMakesTwelveVerticesAndTwelveFringeTriangles) {
    auto flare = flareOf("flare 0 size 1 : 0 0 0  4 0 0  0 4 0");
    ASSERT_TRUE(flare);
    // The eye is 1000 up and 1 inside edge 0, which gives the z of 0.0015 below: 1 / (2 * 1000) =
    // 0.0005 from the turn, plus 0.001 because the line to the eye leans inwards.
    const float eye[3] = {1, 1, 1000};
    // Three corners and three outer vertices for each of three edges make twelve, with four
    // position floats and two texture floats apiece. The -1 filling exposes any that are not
    // written.
    std::vector<float> vertices(4 * 12, -1.0f), tex(2 * 12, -1.0f);
    buildFlareFringe(*flare, eye, vertices.data(), tex.data());
    for (int i = 0; i < 3; ++i) {
        expectNear3(&vertices[size_t(4 * i)], {flare->points[size_t(3 * i)], flare->points[size_t(3 * i + 1)], 0},
                    "a corner");
        // With the gradient's 64 rows, 1/128 is the centre of row 0, the brightest, and 127/128
        // the centre of row 63, which is black. Sampling at centres keeps neighbouring rows from
        // blending in at the ends.
        EXPECT_FLOAT_EQ(tex[size_t(2 * i + 1)], 1.0f / 128.0f);
    }
    for (int i = 3; i < 12; ++i) EXPECT_FLOAT_EQ(tex[size_t(2 * i + 1)], 127.0f / 128.0f) << i;
    // Edge 0 runs along y = 0: its outer corners lie about a size below it,
    // the rounded corner at (4,0) halfway between the two edges' offsets.
    expectNear3(&vertices[12], {0, -1, 0.0015f}, "A + O0");
    expectNear3(&vertices[16], {4, -1, 0.0015f}, "B + O0");
    // The sum of (0, -1) and the hypotenuse's (1, 1) / sqrt 2, normalised.
    const float t = std::sqrt(2.0f) - 1.0f, h = 1.0f / std::sqrt(1.0f + t * t);
    EXPECT_NEAR(vertices[20], 4 + h, 1e-3f) << "B + K, x";
    EXPECT_NEAR(vertices[21], -h * t, 1e-3f) << "B + K, y";

    std::vector<int32_t> triangles(36, -1);
    EXPECT_EQ(flareFringeTriangles(3, triangles.data()), 12);
    // Edge 0 owns outer vertices 3, 4 and 5. Two triangles make the strip along the edge, and two
    // more fill the rounded corner at vertex 1 up to vertex 6, where edge 1 begins.
    EXPECT_EQ(std::vector<int32_t>(triangles.begin(), triangles.begin() + 12),
              (std::vector<int32_t>{0, 3, 4, 0, 4, 1, 1, 4, 5, 1, 5, 6}));
    // The last edge has to wrap round: its corner is vertex 0 again and its final triangle ends at
    // vertex 3, which closes the ring.
    EXPECT_EQ(std::vector<int32_t>(triangles.end() - 12, triangles.end()),
              (std::vector<int32_t>{2, 9, 10, 2, 10, 0, 0, 10, 11, 0, 11, 3}));
    EXPECT_EQ(*std::max_element(triangles.begin(), triangles.end()), 11);
}

// The gradient exists while the texture factory does.
class FlareDrawing : public ::testing::Test {
protected:
    void SetUp() override {
        // The factory has to exist before the gradient is made from it, and TearDown undoes this
        // in reverse: gradient, stock textures, then the factory itself.
        textureFactory = new TextureFactory;
        createFlareGradient();
    }
    void TearDown() override {
        releaseFlareGradient();
        rcore::releaseStockTextures();
        delete textureFactory;
        textureFactory = nullptr;
    }
};

TEST_F(FlareDrawing, APolygonOfOnePrimitiveAndTwelveFringeTriangles) {
    ASSERT_NE(flareGradientMaterial(), nullptr);
    MeshInstanceData data;
    data.submeshes.push_back(new RMeshGeometry);
    data.submeshes.push_back(new RMeshGeometry);
    auto flare = flareOf("flare 1 size 1 intensity 0.5 : 0 0 0  4 0 0  0 4 0");
    ASSERT_TRUE(flare);
    FogFlareShaderCall call(flare.get(), &data);
    EXPECT_EQ(call.passClass(), 8);
    // The flare names submesh 1, so its transform is that submesh's own forward array, compared by
    // address. Without data there is no transform, and draw has to cope with that null.
    EXPECT_EQ(call.transform(), data.submeshes[1]->forward);
    FogFlareShaderCall unplaced(flare.get(), nullptr);
    EXPECT_EQ(unplaced.transform(), nullptr);

    RecordingGL gl;
    RecordingGL::calls().clear();
    // The counter is global and keeps running, so the test compares differences and not totals.
    uint32_t& primitives = rcore::state().statistics[3];
    const uint32_t before = primitives;
    uint8_t* top = frameArena.cursor();
    call.draw();
    // Drawing must give back whatever it takes from the frame arena, or each flare would shrink
    // what is left for the frame.
    EXPECT_EQ(frameArena.cursor(), top);
    // One polygon and four fringe triangles for each of three edges make 1 + 12 = 13. The same 12
    // triangles explain the 36 glArrayElement calls below.
    EXPECT_EQ(primitives - before, 13u);
    const auto& calls = RecordingGL::calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "glDrawArrays"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "glBegin"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "glArrayElement"), 36);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "glCullFace"), 2);

    RecordingGL::calls().clear();
    unplaced.draw();
    auto line = flareOf("flare 1 : 0 0 0  4 0 0");
    FogFlareShaderCall(line.get(), &data).draw();
    EXPECT_EQ(primitives - before, 13u) << "an unplaced flare and one of two points draw nothing";
    EXPECT_TRUE(RecordingGL::calls().empty()) << RecordingGL::joined();
}

TEST_F(FlareDrawing, AMeshInstanceQueuesItsLevelsFlaresPlacedByItsSubmeshes) {
    BuiltPack pack(kMesh + "flare 1 size 1 : 0 0 0  4 0 0  0 4 0\nflare 0 size 1 : 0 0 0  1 0 0  0 1 0\n");
    ASSERT_TRUE(pack.ok());
    TriMesh mesh;
    ASSERT_TRUE(mesh.read(pack.archive()));
    int32_t distance = 0;
    TriMesh* meshes[] = {&mesh};
    MeshInstance instance(meshes, &distance, 1, 0);
    r_GLRenderKit kit;
    // The kit is a local object, so the global pointer must be put back before it goes out of
    // scope. The scene flags and the arena cursor are saved for the same reason: other tests share
    // them.
    r_RenderKit* savedKit = renderKit;
    renderKit = &kit;
    const uint32_t savedFlags = SceneParams::instance().flags;
    SceneParams::instance().flags = 0;
    RecordingGL gl;
    uint8_t* top = frameArena.cursor();
    // Anything still queued would be drawn by the flush and spoil the counts.
    renderqueue::clearQueue();
    ASSERT_TRUE(instance.prepareFrame({{0, 0, 1}, 0, 320}));
    instance.ambientPass();
    // Clearing the record between queueing and flushing means that the counts below cover just
    // what the queue draws: 2 polygons and 2 * 36 = 72 fringe elements.
    RecordingGL::calls().clear();
    renderqueue::flushQueue(nullptr);
    const auto& calls = RecordingGL::calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "glDrawArrays"), 2) << "both flares drawn";
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "glArrayElement"), 72);
    frameArena.restore(top);
    SceneParams::instance().flags = savedFlags;
    renderKit = savedKit;
}

}  // namespace
