// Back faces of shadow casters, their cap runs, and the silhouette strips
// drawn from them, against the recording GL table.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/render/frame_arena.h"
#include "engine/render/silhouette.h"
#include "engine/render/tests/recording_gl.h"
#include "engine/render/vertex_buffer_local.h"
#include "engine/render/scene_params.h"

namespace {

// What the strips sent: one entry per draw call.
struct Draw {
    GLenum mode;
    std::vector<uint32_t> indices;  // indexed form
    std::vector<float> entries;     // streamed form: x, y, z, w per entry
};
std::vector<Draw>& draws() {
    static std::vector<Draw> all;
    return all;
}
// The last pointer given to glVertexPointer. captureArrays reads from it, so that call must come
// before the draw.
const float* gStream = nullptr;

// Copies the indices during the call, so they can be checked after the frame memory is reused. It
// replaces the recorder in the table, which is why glDrawElements does not appear in
// RecordingGL::joined() in these tests.
void captureElements(GLenum mode, GLsizei count, GLenum, const void* indices) {
    const auto* i = static_cast<const uint32_t*>(indices);
    draws().push_back({mode, std::vector<uint32_t>(i, i + count), {}});
}
// Counts in entries of four floats: first 2 and count 3 copy floats 8 to 19. The size and stride
// given to glVertexPointer are not looked at, so this holds for a packed stream of x, y, z, w.
void captureArrays(GLenum mode, GLint first, GLsizei count) {
    draws().push_back({mode, {}, std::vector<float>(gStream + 4 * first, gStream + 4 * (first + count))});
}
void captureVertexPointer(GLint, GLenum, GLsizei, const void* pointer) { gStream = static_cast<const float*>(pointer); }

class Silhouettes : public ::testing::Test {
protected:
    void SetUp() override { start("GL_ARB_multitexture"); }
    void TearDown() override {
        // The parameters are shared by the process, so a flag left set would carry over into later
        // tests.
        SceneParams::instance().flags = 0;
        // The pointer refers to a member of this fixture and must not outlive it.
        bufferManager = nullptr;
    }
    void start(const char* extensions) {
        // The old object has to restore the table before the next one saves it. With the
        // assignment alone the new object would be built first, and the old one's destructor would
        // then overwrite the new bindings.
        gl_.reset();
        gl_ = std::make_unique<RecordingGL>(extensions);
        // These go in after the constructor, which binds the recorders to the same entries.
        vgl->glDrawElements = captureElements;
        vgl->glDrawArrays = captureArrays;
        vgl->glVertexPointer = captureVertexPointer;
        draws().clear();
        RecordingGL::calls().clear();
        frameArena.reset();
        shadowPrimitiveCount = 0;
        bufferManager = &buffers_;
    }
    std::unique_ptr<RecordingGL> gl_;
    r_LocalBufferManager buffers_;
};

// Triangle 0 faces away (plane value < 0 for a light at the origin),
// triangle 1 faces the light.
const float kPlanes[] = {0, 0, 1, -1, 0, 0, 1, 1};
// Absolute vertex numbers from 10 up, while the edges in the tests count from the caster's first
// vertex: edge vertex 1 is index 11.
const uint32_t kTriangles[] = {10, 11, 12, 10, 12, 13};
const uint32_t* const kLists[] = {kTriangles};
const int32_t kCounts[] = {6};

// The result points into edges without copying them, so the vector must outlive it and must not
// grow meanwhile. Edge vertices run from 0 to vertices - 1, and the triangles an edge may name are
// 0 and 1, with -1 for no triangle.
RenderShadowParams caster(const std::vector<SilhouetteEdge>& edges, int32_t vertices) {
    RenderShadowParams p;
    p.firstVertex = 10;
    p.endVertex = 10 + vertices;
    p.extrusionDistance = 100;
    p.edges = edges.data();
    p.edgeCount = int32_t(edges.size());
    p.indexListCount = 1;
    p.indexLists = kLists;
    p.indexCounts = kCounts;
    p.triangleCount = 2;
    p.planes = kPlanes;
    return p;
}

struct ChainCase {
    const char* what;
    std::vector<SilhouetteEdge> edges;
    int32_t vertices;
    // A vertex is followed by its extruded partner, whose index is extrusionDistance higher: 10
    // pairs with 110.
    std::vector<std::vector<uint32_t>> strips;  // indices of each draw, one pass
};

TEST_F(Silhouettes, ChainsAsQuadStripsWithTheirCounts) {
    const float light[3] = {0, 0, 0};
    // An edge holds two vertices and the triangles on its two sides. A missing triangle (-1)
    // counts as facing the light. In the first case triangle 0, facing away, is on the first side,
    // so edges run from b to a and the loop comes out as 10, 12, 11, 10. In the second case it is
    // on the other side, and the chain runs 10, 11, 12.
    const ChainCase cases[] = {
        {"closed loop of three edges, reversed where triangle 1 faces the light",
         {{0, 1, 0, -1}, {1, 2, 0, -1}, {2, 0, 0, -1}},
         3,
         {{10, 110, 12, 112, 11, 111, 10, 110}}},
        {"triangle 1 faces away: edges run from a to b",
         {{0, 1, -1, 0}, {1, 2, -1, 0}},
         3,
         {{10, 110, 11, 111, 12, 112}}},
        {"a vertex with two outgoing edges splits the silhouette",
         {{0, 1, -1, 0}, {1, 2, -1, 0}, {2, 0, -1, 0}, {0, 3, -1, 0}, {3, 0, -1, 0}},
         4,
         {{10, 110, 11, 111, 12, 112, 10, 110}, {10, 110, 13, 113, 10, 110}}},
        {"edges between like faces, and ones naming what the caster lacks, are left out",
         {{0, 1, 1, -1}, {0, 1, 0, 0}, {0, 9, 0, -1}, {-1, 1, 0, -1}, {0, 1, 7, -1}, {0, 1, -2, 0},
          // the first vertex and triangle past the caster's, on either side
          {3, 1, 0, -1}, {0, 3, 0, -1}, {0, 1, 2, 0}, {0, 1, 0, 2}},
         3,
         {}},
    };
    for (const ChainCase& c : cases) {
        // With separate stencil operations one pass serves both faces; without them the strip is
        // drawn twice.
        for (bool separate : {false, true}) {
            start(separate ? "GL_ARB_multitexture GL_ATI_separate_stencil" : "GL_ARB_multitexture");
            RenderShadowParams p = caster(c.edges, c.vertices);
            const uint8_t* back = markBackFaces(p, light);
            ASSERT_NE(back, nullptr);
            drawSilhouetteIndexed(p, back);
            const size_t passes = separate ? 1 : 2;
            ASSERT_EQ(draws().size(), c.strips.size() * passes) << c.what;
            uint32_t primitives = 0;
            for (size_t i = 0; i < draws().size(); ++i) {
                EXPECT_EQ(draws()[i].mode, uint32_t(GL_QUAD_STRIP));
                // Both passes of a strip come one after the other, before the next strip: with two
                // passes, draws 0 and 1 are strip 0, and draws 2 and 3 are strip 1.
                EXPECT_EQ(draws()[i].indices, c.strips[i / passes]) << c.what << " draw " << i;
                // A strip of n indices makes n - 2 triangles, and the counter adds them for both
                // passes.
                primitives += uint32_t(draws()[i].indices.size() - 2);
            }
            EXPECT_EQ(shadowPrimitiveCount, primitives) << c.what;
        }
    }
}

TEST_F(Silhouettes, TwoPassesCountUpAndDownOrShowInColour) {
    const float light[3] = {0, 0, 0};
    std::vector<SilhouetteEdge> loop = {{0, 1, 0, -1}, {1, 2, 0, -1}, {2, 0, 0, -1}};
    RenderShadowParams p = caster(loop, 3);
    drawSilhouetteIndexed(p, markBackFaces(p, light));
    EXPECT_EQ(RecordingGL::joined(), "glCullFace glStencilOp glCullFace glStencilOp");
    // Eight indices make 6 triangles, drawn in two passes.
    EXPECT_EQ(shadowPrimitiveCount, 12u);

    // Shown in colour: two passes even with per-face stencil operations.
    start("GL_ARB_multitexture GL_ATI_separate_stencil");
    // Set after start(), which leaves the flags alone. The assignment also clears whatever an
    // earlier step had set.
    SceneParams::instance().flags = SceneParams::kShowShadows;
    drawSilhouetteIndexed(p, markBackFaces(p, light));
    EXPECT_EQ(RecordingGL::joined(), "glCullFace glColor3f glCullFace glColor3f");
    EXPECT_EQ(draws().size(), 2u);

    // Not sent, but counted.
    start("GL_ARB_multitexture");
    SceneParams::instance().flags = SceneParams::kNoShadows;
    drawSilhouetteIndexed(p, markBackFaces(p, light));
    EXPECT_TRUE(draws().empty());
    EXPECT_EQ(RecordingGL::joined(), "");
    // The count is the same as for the drawn case, so the flag holds back the GL calls but not the
    // bookkeeping.
    EXPECT_EQ(shadowPrimitiveCount, 12u);
}

TEST_F(Silhouettes, StreamedPairsInAndOutOfTheLight) {
    start("GL_ARB_multitexture GL_ATI_separate_stencil");
    const float light[3] = {0, 0, 0};
    // The caster's vertices are 10 to 12 and positions are indexed by absolute vertex number,
    // hence 13 entries of four floats.
    std::vector<float> positions(4 * 13, 0.0f);
    for (int v = 10; v < 13; ++v) {
        positions[4 * v] = float(v);
        positions[4 * v + 1] = float(v) + 0.5f;
        positions[4 * v + 2] = -1.0f;
        // A value that must not reach the stream: the strip writes its own w.
        positions[4 * v + 3] = 7.0f;
    }
    std::vector<SilhouetteEdge> loop = {{0, 1, 0, -1}, {1, 2, 0, -1}, {2, 0, 0, -1}};
    RenderShadowParams p = caster(loop, 3);
    p.positions = positions.data();
    drawSilhouetteStreamed(p, markBackFaces(p, light));
    ASSERT_EQ(draws().size(), 1u);
    std::vector<float> want;
    // The loop runs in the same reversed order as in the indexed form. A vertex gives two entries,
    // w 1 for the near point and w 0 for the far one. With the light at the origin, the direction
    // away from it equals the position, so x, y and z are the same in both.
    for (int v : {10, 12, 11, 10})
        for (float w : {1.0f, 0.0f}) want.insert(want.end(), {float(v), float(v) + 0.5f, -1.0f, w});
    EXPECT_EQ(draws()[0].entries, want);
    EXPECT_EQ(shadowPrimitiveCount, 6u);
}

TEST_F(Silhouettes, StreamedChainsBeyondTheReservedMemoryAreLeftOut) {
    start("GL_ARB_multitexture GL_ATI_separate_stencil");
    const float light[3] = {0, 0, 0};
    std::vector<float> positions(4 * 12, 1.0f);
    // The same edge three times: three chains of two vertices, 12 entries
    // where two vertices reserve 6.
    std::vector<SilhouetteEdge> edges = {{1, 0, -1, 0}, {1, 0, -1, 0}, {1, 0, -1, 0}};
    RenderShadowParams p = caster(edges, 2);
    p.positions = positions.data();
    drawSilhouetteStreamed(p, markBackFaces(p, light));
    ASSERT_EQ(draws().size(), 1u);
    // One chain takes 2 vertices x 2 entries = 4 entries, or 16 floats. It fits in the 6 reserved
    // entries; a second chain would need 8, so it is dropped whole.
    EXPECT_EQ(draws()[0].entries.size(), 16u);
}

TEST_F(Silhouettes, TriangleListCapsRunWithinEachList) {
    const float light[3] = {0, 0, 0};
    const float away[4] = {0, 0, 1, -1}, toward[4] = {0, 0, 1, 1};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> planes;
    // Triangles 0 to 3 belong to the first list and 4 and 5 to the second. Triangles 3 and 4 both
    // face away, yet must give two runs, since a run is a pointer and a length within one list.
    for (const float* q : {away, away, toward, away, away})
        planes.insert(planes.end(), q, q + 4);
    // Comparing not-a-number with zero is false, so this triangle is not marked as a back face.
    planes.insert(planes.end(), {nan, 0, 0, 0});
    std::vector<uint32_t> list0(12), list1(6);
    const uint32_t* lists[] = {list0.data(), list1.data()};
    const int32_t counts[] = {12, 6};
    RenderShadowParams p;
    p.indexListCount = 2;
    p.indexLists = lists;
    p.indexCounts = counts;
    p.triangleCount = 6;
    p.planes = planes.data();
    const uint8_t* back = markBackFaces(p, light);
    ASSERT_NE(back, nullptr);
    // The entry before the first flag stands for a missing triangle, so an edge with triangle -1
    // can be looked up like the others.
    EXPECT_EQ(back[-1], 0);
    EXPECT_EQ((std::vector<int>{back[0], back[1], back[2], back[3], back[4], back[5]}),
              (std::vector<int>{1, 1, 0, 1, 1, 0}));
    ASSERT_EQ(shadowCapStarts().size(), 3u);
    EXPECT_EQ(shadowCapStarts()[0], list0.data());
    // Triangle 3 begins at index 9 of the first list; triangle 2, facing the light, ended the run
    // before it.
    EXPECT_EQ(shadowCapStarts()[1], list0.data() + 9);
    EXPECT_EQ(shadowCapStarts()[2], list1.data());
    EXPECT_EQ((std::vector<int32_t>{shadowCapLengths()[0], shadowCapLengths()[1], shadowCapLengths()[2]}),
              (std::vector<int32_t>{6, 3, 3}));

    // More triangles in the lists than planes: the walk stops at the last plane.
    p.triangleCount = 2;
    back = markBackFaces(p, light);
    ASSERT_EQ(shadowCapStarts().size(), 1u);
    EXPECT_EQ(shadowCapLengths()[0], 6);
}

TEST_F(Silhouettes, PlaneGroupsCapWholeListsWithinTheListCount) {
    const float light[3] = {0, 0, 0};
    std::vector<uint32_t> a(3), b(6), c(9);
    const uint32_t* lists[] = {a.data(), b.data(), c.data()};
    const int32_t counts[] = {3, 6, 9};
    // A group is a plane and a half-open range of lists. The first covers lists 0 and 1 and faces
    // away; the second faces the light; the third faces away too, and its end of 99 is cut to the
    // 3 lists there are, leaving list 2.
    const ShadowPlaneGroup groups[] = {{{0, 0, 1, -1}, 0, 2}, {{0, 0, 1, 1}, 2, 3}, {{1, 0, 0, -2}, 2, 99}};
    RenderShadowParams p;
    p.indexListCount = 3;
    p.indexLists = lists;
    p.indexCounts = counts;
    p.triangleCount = 3;
    p.planeGroups = groups;
    // Left over on purpose, so the check below shows that the count is reset when caps are whole
    // lists.
    p.capIndexCount = 5;
    const uint8_t* back = markBackFaces(p, light);
    ASSERT_NE(back, nullptr);
    // One flag per group here, not per list: groups 0 and 2 face away.
    EXPECT_EQ((std::vector<int>{back[0], back[1], back[2]}), (std::vector<int>{1, 0, 1}));
    ASSERT_EQ(shadowCapStarts().size(), 3u);
    EXPECT_EQ(shadowCapStarts()[2], c.data());
    EXPECT_EQ((std::vector<int32_t>{shadowCapLengths()[0], shadowCapLengths()[1], shadowCapLengths()[2]}),
              (std::vector<int32_t>{3, 6, 9}));
    EXPECT_EQ(p.capIndexCount, 0);
    EXPECT_EQ(p.capIndices, nullptr);

    // With neither planes nor groups there is nothing to mark, and the answer is null.
    RenderShadowParams none;
    EXPECT_EQ(markBackFaces(none, light), nullptr);
}

struct StripCase {
    const char* what;
    std::vector<std::vector<uint32_t>> strips;
    std::vector<int> facing;  // per non-degenerate triangle
    std::vector<uint32_t> cap;
    std::vector<int32_t> runs;
};

TEST_F(Silhouettes, StripCapsAreStrippedAgain) {
    const float light[3] = {0, 0, 0};
    // In the turn, the triangles 0 1 2 and 2 0 5 share the edge 2 0. Repeating 0 gives 0 1 0 2 5,
    // whose first triangle is degenerate and whose next two are the wanted ones. In the fourth
    // case the second run begins with 3 2 rather than 2 3, because that triangle sits at an odd
    // place of its strip, where the winding alternates.
    const StripCase cases[] = {
        {"one run", {{0, 1, 2, 3, 4}}, {1, 1, 1}, {0, 1, 2, 3, 4}, {5}},
        {"a gap closes the run", {{0, 1, 2, 3, 4}}, {1, 0, 1}, {0, 1, 2, 2, 3, 4}, {3, 3}},
        {"a turn, carried on into the next list", {{0, 1, 2}, {2, 0, 5}}, {1, 1}, {0, 1, 0, 2, 5}, {5}},
        {"a degenerate triangle takes no plane", {{0, 1, 2, 2, 3, 4}}, {1, 0, 1}, {0, 1, 2, 3, 2, 4}, {3, 3}},
        {"nothing faces away", {{0, 1, 2, 3}}, {0, 0}, {}, {}},
    };
    for (const StripCase& c : cases) {
        // The flags and the cap are taken from the frame arena, so each case starts with the whole
        // of it.
        frameArena.reset();
        std::vector<float> planes;
        for (int f : c.facing) planes.insert(planes.end(), {0, 0, 1, f ? -1.0f : 1.0f});
        std::vector<const uint32_t*> lists;
        std::vector<int32_t> counts;
        for (const std::vector<uint32_t>& strip : c.strips) {
            lists.push_back(strip.data());
            counts.push_back(int32_t(strip.size()));
        }
        RenderShadowParams p;
        p.primitiveKind = 5;
        p.indexListCount = int32_t(lists.size());
        p.indexLists = lists.data();
        p.indexCounts = counts.data();
        p.triangleCount = int32_t(c.facing.size());
        p.planes = planes.data();
        ASSERT_NE(markBackFaces(p, light), nullptr) << c.what;
        ASSERT_EQ(p.capIndexCount, int32_t(c.cap.size())) << c.what;
        EXPECT_EQ(std::vector<uint32_t>(p.capIndices, p.capIndices + p.capIndexCount), c.cap) << c.what;
        std::vector<int32_t> runs(shadowCapLengths().data(), shadowCapLengths().data() + shadowCapLengths().size());
        EXPECT_EQ(runs, c.runs) << c.what;
        if (!c.runs.empty()) {
            EXPECT_EQ(shadowCapStarts()[0], p.capIndices) << c.what;
        }
        // The arena ends right after the last cap index, so memory reserved beyond what the cap
        // needed has been given back. This holds for an empty cap as well.
        EXPECT_EQ(frameArena.cursor(), reinterpret_cast<uint8_t*>(p.capIndices + p.capIndexCount)) << c.what;
    }
}

TEST_F(Silhouettes, AStripCapTheFrameCannotHoldGivesNoVolume) {
    const float light[3] = {0, 0, 0};
    const uint32_t strip[] = {0, 1, 2, 3, 4};
    const uint32_t* lists[] = {strip};
    const int32_t counts[] = {5};
    const float planes[] = {0, 0, 1, -1, 0, 0, 1, -1, 0, 0, 1, -1};
    RenderShadowParams p;
    p.primitiveKind = 5;
    p.indexListCount = 1;
    p.indexLists = lists;
    p.indexCounts = counts;
    p.triangleCount = 3;
    p.planes = planes;
    // Room for the flags and three of the cap's five indices.
    frameArena.take(frameArena.remaining() - 16);
    // The cap needs five indices of 4 bytes, 20 in all, which is more than the 16 bytes left even
    // before the flags are counted.
    EXPECT_EQ(markBackFaces(p, light), nullptr);
    frameArena.reset();
    EXPECT_NE(markBackFaces(p, light), nullptr);
    EXPECT_EQ(p.capIndexCount, 5);
}

}  // namespace
