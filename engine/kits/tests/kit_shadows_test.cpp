// The kits' stencil shadow volumes against the recording GL table: the
// order of caps and sides with their extrusion, one pass with per-face
// stencil operations or two without, the capping plane and the light in
// object space, and the volumes that draw nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/frame_arena.h"
#include "engine/kits/kit_shadows.h"
#include "engine/render/silhouette.h"
#include "engine/render/tests/log_capture.h"
#include "engine/render/tests/recording_gl.h"
#include "engine/render/vertex_buffer_local.h"
#include "engine/scene/light_data.h"
#include "engine/scene/render_view.h"
#include "engine/render/scene_params.h"

namespace {

// One list shared by the free recorders below, since the GL table holds plain function pointers
// that carry no object. It lives across tests, so start() empties it and the tests empty it again
// between phases.
std::vector<std::string>& events() {
    static std::vector<std::string> all;
    return all;
}

// %g keeps expectations short: 0 gives "0", 0.5 gives "0.5" and 10000 stays "10000". It prints six
// significant digits, so values that differ only beyond those read the same.
std::string number(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", double(v));
    return text;
}
std::string faceName(GLenum face) { return face == GL_FRONT ? "front" : face == GL_BACK ? "back" : "?"; }
std::string opName(GLenum op) { return op == GL_INCR ? "incr" : op == GL_DECR ? "decr" : op == GL_KEEP ? "keep" : "?"; }

// Reads the indices straight from client memory as 32-bit values and ignores the type argument, so
// it fits only draws that pass such a pointer. Any mode other than triangles or a triangle strip
// is written as "quads". Three indices from 10 with GL_TRIANGLES give "tris 10 11 12".
void drawElements(GLenum mode, GLsizei count, GLenum, const void* indices) {
    std::string e = mode == GL_TRIANGLES ? "tris" : mode == GL_TRIANGLE_STRIP ? "strip" : "quads";
    const auto* i = static_cast<const uint32_t*>(indices);
    for (GLsizei k = 0; k < count; ++k) e += " " + std::to_string(i[k]);
    events().push_back(e);
}
// Keeps only x of the four values; an expected "local0 10000" says nothing about y, z and w. The
// vector form below records all four.
void local(GLenum, GLuint index, GLfloat x, GLfloat, GLfloat, GLfloat) {
    events().push_back("local" + std::to_string(index) + " " + number(x));
}
void localv(GLenum, GLuint index, const GLfloat* v) {
    events().push_back("local" + std::to_string(index) + " " + number(v[0]) + " " + number(v[1]) + " " +
                       number(v[2]) + " " + number(v[3]));
}
void env(GLenum, GLuint index, GLfloat x, GLfloat y, GLfloat z, GLfloat w) {
    events().push_back("env" + std::to_string(index) + " " + number(x) + " " + number(y) + " " + number(z) + " " +
                       number(w));
}
void bindProgram(GLenum, GLuint program) { events().push_back("program " + std::to_string(program)); }
void frontFace(GLenum mode) { events().push_back(mode == GL_CCW ? "ccw" : "cw"); }
void cullFace(GLenum face) { events().push_back("cull " + faceName(face)); }
// Only the depth-fail operation is kept, because the volumes are counted where the depth test
// fails. The other two operations leave no trace in the events.
void stencilOp(GLenum, GLenum depthFail, GLenum) { events().push_back("op " + opName(depthFail)); }
void stencilOpSeparate(GLenum face, GLenum, GLenum depthFail, GLenum) {
    events().push_back("op " + faceName(face) + " " + opName(depthFail));
}
// Records just the two capabilities the tests ask about. Others pass silently, so the exact event
// lists below neither require nor forbid them.
void enable(GLenum cap) {
    if (cap == GL_CULL_FACE) events().push_back("+cull");
    if (cap == GL_STENCIL_TEST) events().push_back("+stencil");
}
void disable(GLenum cap) {
    if (cap == GL_CULL_FACE) events().push_back("-cull");
    if (cap == GL_FRAGMENT_PROGRAM_ARB) events().push_back("-fp");
}
void colour(GLfloat r, GLfloat g, GLfloat b) { events().push_back("colour " + number(r) + " " + number(g) + " " + number(b)); }
void polygonMode(GLenum face, GLenum mode) {
    events().push_back(faceName(face) + (mode == GL_LINE ? " lines" : " fill"));
}
void scissor(GLint x, GLint y, GLsizei w, GLsizei h) {
    events().push_back("scissor " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " " +
                       std::to_string(h));
}
void depthMask(GLboolean on) { events().push_back(on ? "depth writes" : "no depth writes"); }

// Triangle 0 faces away from a light at the origin, triangle 1 faces it;
// the silhouette is the closed loop around triangle 0.
const float kPlanes[] = {0, 0, 1, -1, 0, 0, 1, 1};
// Indices are absolute in the vertex buffer and begin at the firstVertex of 10 that volume() sets.
// Three indices make a triangle, so the 6 in kCounts covers the two planes above.
const uint32_t kTriangles[] = {10, 11, 12, 10, 12, 13};
const uint32_t* const kLists[] = {kTriangles};
const int32_t kCounts[] = {6};
// Edge vertices count from firstVertex, unlike the triangle indices: 0, 1 and 2 are vertices 10,
// 11 and 12 in the expected side draw.
const SilhouetteEdge kLoop[] = {{0, 1, 0, -1}, {1, 2, 0, -1}, {2, 0, 0, -1}};

// Each test gets a fresh GL table, buffer manager, light and setup, while the kit, the arena, the
// view and the scene flags are globals that have to be put back. gl_ is the first member, so it is
// destroyed last and outlives buffers_.
class KitShadows : public ::testing::Test {
protected:
    // With left at 0 and bottom at 48, the light's rectangle of 64 by 48 comes out as "scissor 0 0
    // 64 48"; other view values would shift the expected scissor.
    void SetUp() override {
        savedLeft_ = renderView.left;
        savedBottom_ = renderView.bottom;
        renderView.left = 0;
        renderView.bottom = 48;
        start(true);
    }
    // bufferManager points at a member of this fixture and would dangle once the test object is
    // gone. The flags are cleared here because start() leaves them as they are.
    void TearDown() override {
        SceneParams::instance().flags = 0;
        bufferManager = nullptr;
        renderView.left = savedLeft_;
        renderView.bottom = savedBottom_;
    }
    // Builds the GL table with or without the separate stencil extension and resets the globals
    // that a volume depends on. It may run again inside a test, which the two-pass test and the
    // loop over cases rely on.
    void start(bool separate) {
        // The old table goes first. Plain assignment would construct the new one while the old
        // still exists and run the old destructor afterwards.
        gl_.reset();
        gl_ = std::make_unique<RecordingGL>(
            separate ? "GL_ARB_multitexture GL_ARB_vertex_program GL_ARB_fragment_program GL_ATI_separate_stencil"
                     : "GL_ARB_multitexture GL_ARB_vertex_program GL_ARB_fragment_program");
        vgl->glDrawElements = drawElements;
        vgl->glProgramLocalParameter4fARB = local;
        vgl->glProgramLocalParameter4fvARB = localv;
        vgl->glProgramEnvParameter4fARB = env;
        vgl->glBindProgramARB = bindProgram;
        vgl->glFrontFace = frontFace;
        vgl->glCullFace = cullFace;
        vgl->glStencilOp = stencilOp;
        // Installed only together with its extension string, so that the table and the advertised
        // extensions agree.
        if (separate) vgl->glStencilOpSeparateATI = stencilOpSeparate;
        vgl->glEnable = enable;
        vgl->glDisable = disable;
        vgl->glColor3f = colour;
        vgl->glPolygonMode = polygonMode;
        vgl->glScissor = scissor;
        vgl->glDepthMask = depthMask;
        events().clear();
        frameArena.reset();
        shadowPrimitiveCount = 0;
        bufferManager = &buffers_;
        // Created once per fixture: buffers_ outlives a restart, so the handle from the first
        // start() is used again.
        if (!buffer_) buffer_ = buffers_.createBuffer(sizeof vertices_, 0, vertices_, false);
        // Elements 9 to 11 hold the light's position. At the origin a plane's distance alone
        // decides its side: -1 for triangle 0 faces away, 1 for triangle 1 faces the light.
        light_.forward[9] = light_.forward[10] = light_.forward[11] = 0;
        data_.light = &light_;
        data_.scissorRect = {0, 0, 64, 48};
        // The program numbers are arbitrary but distinct, so "program 7" in the events means the
        // scaling program and "program 8" the plane program.
        setup_.scaleProgram = 7;
        setup_.planeProgram = 8;
        setup_.textureUnits = 4;
        setup_.cubeMaps = true;
        setup_.fragmentStage = GL_FRAGMENT_PROGRAM_ARB;
    }
    // A complete volume with both caps and buffered sides; tests take a copy and switch off or
    // replace what they need. Its pointers lead to constants of static storage, so copies stay
    // valid.
    RenderShadowParams volume() {
        RenderShadowParams p;
        p.nearCap = p.farCap = p.extruded = 1;
        p.vertexBuffer = buffer_;
        p.firstVertex = 10;
        p.endVertex = 13;
        // Shows up in the side indices as the step from a vertex to its extruded partner: 10 pairs
        // with 110, 11 with 111 and 12 with 112.
        p.extrusionDistance = 100;
        p.indexListCount = 1;
        p.indexLists = kLists;
        p.indexCounts = kCounts;
        p.primitiveKind = 4;
        p.edgeCount = 3;
        p.edges = kLoop;
        p.triangleCount = 2;
        p.planes = kPlanes;
        return p;
    }
    // The events from the volume's first draw on.
    std::vector<std::string> drawn(RenderShadowParams p) {
        // Leaves the light open. The caller must call end(), and may first draw more volumes under
        // the same begin().
        kitShadows().begin(setup_, &data_);
        events().clear();
        kitShadows().draw(p);
        return events();
    }
    std::unique_ptr<RecordingGL> gl_;
    r_LocalBufferManager buffers_;
    float vertices_[4 * 256] = {};
    uint32_t buffer_ = 0;
    Light light_;
    r_LightData data_;
    KitShadowSetup setup_;
    float savedLeft_ = 0, savedBottom_ = 0;
};

using Events = std::vector<std::string>;

// With culling off, one draw reaches both faces, and the stencil counts down for front faces and
// up for back faces. The near cap goes out at scale 0, the far cap at 10000 with the winding
// turned round, then the sides. Both caps hold only triangle 0, the one facing away.
TEST_F(KitShadows, OnePassWithPerFaceStencilOperations) {
    kitShadows().begin(setup_, &data_);
    const Events begun = events();
    for (const char* e : {"op front decr", "op back incr", "-cull", "no depth writes", "-fp", "scissor 0 0 64 48"})
        EXPECT_NE(std::find(begun.begin(), begun.end(), e), begun.end()) << e;
    events().clear();
    RenderShadowParams p = volume();
    kitShadows().draw(p);
    const Events want = {"env1 0 0 0 1", "program 7",     "local0 0",        "ccw",
                         "tris 10 11 12", "cw",           "local0 10000",    "tris 10 11 12",
                         "local0 0",      "quads 10 110 12 112 11 111 10 110"};
    // The scissor of the whole light comes first.
    ASSERT_FALSE(events().empty());
    // The check for an empty list has to come before this, since begin() + 1 is undefined on an
    // empty vector.
    EXPECT_EQ(Events(events().begin() + 1, events().end()), want);
    // One triangle for each cap, and three side quads of two triangles each.
    EXPECT_EQ(shadowPrimitiveCount, 1u + 1u + 6u);
    events().clear();
    kitShadows().end();
    EXPECT_EQ(events(), (Events{"cull back", "+cull"}));
}

// Without per-face operations each draw is sent twice: front faces culled while back faces count
// up, then back faces culled while front faces count down. The sums match the single pass, at
// twice the primitives.
TEST_F(KitShadows, TwoPassesWithoutThem) {
    start(false);
    kitShadows().begin(setup_, &data_);
    for (const std::string& e : events()) EXPECT_NE(e, "-cull");
    events().clear();
    RenderShadowParams p = volume();
    kitShadows().draw(p);
    // The empty strings mark where the draw belongs; the lambda below puts the cap or side draw in
    // their place.
    const Events pass = {"cull front", "op incr", "", "cull back", "op decr", ""};
    Events want = {"env1 0 0 0 1", "program 7", "local0 0", "ccw"};
    auto passes = [&](const std::string& draw) {
        for (const std::string& e : pass) want.push_back(e.empty() ? draw : e);
    };
    passes("tris 10 11 12");
    want.insert(want.end(), {"cw", "local0 10000"});
    passes("tris 10 11 12");
    want.push_back("local0 0");
    passes("quads 10 110 12 112 11 111 10 110");
    ASSERT_FALSE(events().empty());
    EXPECT_EQ(Events(events().begin() + 1, events().end()), want);
    EXPECT_EQ(shadowPrimitiveCount, 2u * (1u + 1u + 6u));
    events().clear();
    kitShadows().end();
    // No "+cull" here, because begin() never switched culling off in this mode.
    EXPECT_EQ(events(), (Events{"cull back"}));
}

TEST_F(KitShadows, CappingPlaneAndLightInObjectSpace) {
    // A submesh moved by (5, 0, 0): forward then reverse.
    const float pair[24] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 5, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, -5, 0, 0};
    // The reverse transform takes 5 from x, so (2, 3, -4) becomes (-3, 3, -4) in object space, the
    // position expected in env1.
    light_.forward[9] = 2;
    light_.forward[10] = 3;
    light_.forward[11] = -4;
    const float plane[4] = {1, 0, 0, -10};  // x = 10 in world space, x = 5 in the submesh's
    RenderShadowParams p = volume();
    p.transform = pair;
    p.clipPlane = plane;
    // Without the near cap the far cap is drawn first, so the plane program and its parameters
    // follow the light position directly. The plane's distance moves with the submesh: 1 * 5 - 10
    // = -5.
    p.nearCap = 0;
    const Events got = drawn(p);
    ASSERT_GE(got.size(), 5u);
    EXPECT_EQ(got[1], "env1 -3 3 -4 1");
    EXPECT_EQ(got[2], "program 8");
    EXPECT_EQ(got[3], "local1 1 0 0 -5");
    EXPECT_EQ(got[4], "local0 1");

    // The same transform again: no new light position, program or array.
    events().clear();
    p.clipPlane = nullptr;
    kitShadows().draw(p);
    ASSERT_GE(events().size(), 3u);
    EXPECT_EQ(events()[1], "program 7");
    EXPECT_EQ(events()[2], "local0 10000");
    // rfind with position 0 tests for a prefix, so this rejects any env1 event whatever its
    // values.
    for (const std::string& e : events()) EXPECT_NE(e.rfind("env1", 0), 0u) << e;
    kitShadows().end();
}

TEST_F(KitShadows, VolumesThatDrawNothing) {
    struct Case {
        const char* what;
        void (*change)(RenderShadowParams&);
    };
    // Static so that the lambdas can name it without a capture; only captureless lambdas convert
    // to the function pointer in Case. It spans x from 100 to 120, while the light's rectangle
    // ends at 64.
    static const int32_t kAside[4] = {100, 0, 120, 20};  // right of the light's rectangle
    static const float kAllFacing[] = {0, 0, 1, 1, 0, 0, 1, 1};
    const Case cases[] = {
        {"its rectangle misses the light's", [](RenderShadowParams& p) { p.screenRect = kAside; }},
        {"nothing faces away", [](RenderShadowParams& p) { p.planes = kAllFacing; }},
        {"the buffer manager refuses its vertices", [](RenderShadowParams& p) { p.vertexBuffer = 999; }},
    };
    for (const Case& c : cases) {
        start(true);
        RenderShadowParams p = volume();
        c.change(p);
        // Taken after start(), which resets the arena. A volume that draws nothing must also leave
        // the frame's memory where it found it.
        uint8_t* before = frameArena.cursor();
        for (const std::string& e : drawn(p))
            EXPECT_TRUE(e.rfind("tris", 0) != 0 && e.rfind("quads", 0) != 0) << c.what << ": " << e;
        EXPECT_EQ(frameArena.cursor(), before) << c.what;
        kitShadows().end();
    }
    // Without the scissor (r_scissor 0) the rectangle does not matter.
    start(true);
    // Has to be set before drawn() calls begin(); TearDown clears it.
    SceneParams::instance().flags = SceneParams::kNoScissor;
    RenderShadowParams p = volume();
    p.screenRect = kAside;
    const Events got = drawn(p);
    EXPECT_NE(std::find(got.begin(), got.end(), "tris 10 11 12"), got.end());
    kitShadows().end();
}

TEST_F(KitShadows, AVolumeTheFrameCannotHoldIsSkippedWithALogLine) {
    LogCapture log;
    // The counter is compared with its earlier value, since nothing in the fixture sets it back.
    const uint32_t before = kitShadows().skippedVolumes();
    // Leave room for the back-face flags but not for the sides.
    frameArena.take(frameArena.remaining() - 40);
    uint8_t* cursor = frameArena.cursor();
    const Events got = drawn(volume());
    // The caps must be missing too. Caps without their sides would not close the volume and would
    // leave wrong stencil counts, so the memory has to be secured before the first draw.
    for (const std::string& e : got) EXPECT_TRUE(e.rfind("tris", 0) != 0 && e.rfind("quads", 0) != 0) << e;
    EXPECT_EQ(frameArena.cursor(), cursor);
    EXPECT_EQ(kitShadows().skippedVolumes(), before + 1);
    EXPECT_FALSE(log.find("^1Shadow volume skipped: the frame's memory is used up").empty());

    // Streamed sides whose stream memory (the frame's, with client arrays)
    // would run out skip the volume too, caps and all.
    std::vector<float> positions(4 * 13, 1.0f);
    RenderShadowParams streamed = volume();
    // With positions given and extruded off, the sides are built from those positions rather than
    // drawn from extruded vertices in the buffer.
    streamed.extruded = 0;
    streamed.positions = positions.data();
    frameArena.reset();
    frameArena.take(frameArena.remaining() - 64);
    events().clear();
    // Still under the light that drawn() began, so no new begin() is needed.
    kitShadows().draw(streamed);
    for (const std::string& e : events()) EXPECT_TRUE(e.rfind("tris", 0) != 0) << e;
    EXPECT_EQ(kitShadows().skippedVolumes(), before + 2);

    // Once the frame starts again the volume is drawn.
    frameArena.reset();
    events().clear();
    RenderShadowParams p = volume();
    kitShadows().draw(p);
    EXPECT_NE(std::find(events().begin(), events().end(), "quads 10 110 12 112 11 111 10 110"), events().end());
    kitShadows().end();
}

// Even with separate stencil operations at hand this view draws in two culled passes, because each
// face gets its own colour: dark blue for back faces, dark red for front faces. Each cap is then
// drawn again as lines with culling off.
TEST_F(KitShadows, ShownInColourWithOutlinedCaps) {
    SceneParams::instance().flags = SceneParams::kShowShadows;
    kitShadows().begin(setup_, &data_);
    for (const std::string& e : events()) {
        EXPECT_NE(e, "+stencil");
        EXPECT_NE(e, "-cull");
    }
    EXPECT_NE(std::find(events().begin(), events().end(), "depth writes"), events().end());
    events().clear();
    RenderShadowParams p = volume();
    p.extruded = 0;  // caps only
    kitShadows().draw(p);
    // The empty string stands for the outline's colour, yellow on the near cap and orange on the
    // far one. The fill modes and culling return afterwards, so the next draw is solid again.
    const Events outline = {"front lines", "back lines", "-cull", "", "tris 10 11 12", "+cull", "front fill",
                            "back fill"};
    Events want = {"env1 0 0 0 1", "program 7", "local0 0", "ccw", "cull front", "colour 0 0 0.5", "tris 10 11 12",
                   "cull back", "colour 0.5 0 0", "tris 10 11 12"};
    for (const std::string& e : outline) want.push_back(e.empty() ? "colour 1 1 0" : e);
    want.insert(want.end(), {"cw", "local0 10000", "cull front", "colour 0 0 0.5", "tris 10 11 12", "cull back",
                             "colour 0.5 0 0", "tris 10 11 12"});
    for (const std::string& e : outline) want.push_back(e.empty() ? "colour 1 0.5 0" : e);
    // The scale returns to 0 for the sides even though this volume has none to draw.
    want.push_back("local0 0");
    ASSERT_FALSE(events().empty());
    EXPECT_EQ(Events(events().begin() + 1, events().end()), want);
    kitShadows().end();
}

}  // namespace
