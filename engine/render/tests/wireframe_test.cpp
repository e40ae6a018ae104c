// The triangle-edge display: the state beginWireframe sets and endWireframe
// puts back, and the green overlay a pass plan draws while the switch is on.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/render/material.h"
#include "engine/render/material_manager.h"
#include "engine/render/pass_plan.h"
#include "engine/render/renderer.h"
#include "engine/render/renderer_state.h"
#include "engine/render/tests/recording_gl.h"
#include "engine/render/scene_params.h"

namespace {

// The few pieces of GL state the wireframe touches.
struct FakeState {
    // Server capabilities and client arrays share this map, because both pairs of enable calls are
    // routed to the same two functions.
    std::map<GLenum, bool> enabled;
    // The starting depth and colour-mask values differ from what beginWireframe sets, so a value
    // that is not put back shows up in the test.
    GLboolean depthMask = GL_FALSE;
    GLenum depthFunc = GL_LESS;
    GLfloat depthRange[2] = {0.25f, 0.75f};
    GLboolean colourMask[4] = {GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE};
    std::vector<std::string> modes;
    GLfloat colour[4] = {1, 1, 1, 1};
} gState;

void enable(GLenum c) { gState.enabled[c] = true; }
void disable(GLenum c) { gState.enabled[c] = false; }
// Looking up a capability that was never set inserts it as false, which serves as the "off"
// default.
GLboolean isEnabled(GLenum c) { return gState.enabled[c]; }
// Names other than these two leave the output untouched.
void getBooleanv(GLenum name, GLboolean* out) {
    if (name == GL_DEPTH_WRITEMASK) *out = gState.depthMask;
    if (name == GL_COLOR_WRITEMASK) std::copy(gState.colourMask, gState.colourMask + 4, out);
}
void getIntegerv(GLenum name, GLint* out) {
    if (name == GL_DEPTH_FUNC) *out = GLint(gState.depthFunc);
}
void getFloatv(GLenum name, GLfloat* out) {
    if (name == GL_DEPTH_RANGE) std::copy(gState.depthRange, gState.depthRange + 2, out);
}
void depthMask(GLboolean m) { gState.depthMask = m; }
void depthFunc(GLenum f) { gState.depthFunc = f; }
// GL passes doubles here. The values 0.25 and 0.75 are exact in both types, so the tests can
// compare them for equality.
void depthRange(GLclampd n, GLclampd f) {
    gState.depthRange[0] = GLfloat(n);
    gState.depthRange[1] = GLfloat(f);
}
void colorMask(GLboolean r, GLboolean g, GLboolean b, GLboolean a) {
    const GLboolean m[4] = {r, g, b, a};
    std::copy(m, m + 4, gState.colourMask);
}
void polygonMode(GLenum, GLenum mode) { gState.modes.push_back(mode == GL_LINE ? "line" : "fill"); }
void colour4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
    const GLfloat c[4] = {r, g, b, a};
    std::copy(c, c + 4, gState.colour);
}

// Stands in for geometry and counts how often a pass plan asks for it to be drawn.
struct CountingList : s_PrimitiveList {
    int32_t draw() override {
        ++draws;
        return 1;
    }
    int draws = 0;
};

class Wireframe : public ::testing::Test {
protected:
    void SetUp() override {
        // The state is global, so each test starts from a fresh one.
        gState = FakeState{};
        vgl->glEnable = enable;
        vgl->glDisable = disable;
        vgl->glIsEnabled = isEnabled;
        vgl->glEnableClientState = enable;
        vgl->glDisableClientState = disable;
        vgl->glGetBooleanv = getBooleanv;
        vgl->glGetIntegerv = getIntegerv;
        vgl->glGetFloatv = getFloatv;
        vgl->glDepthMask = depthMask;
        vgl->glDepthFunc = depthFunc;
        vgl->glDepthRange = depthRange;
        vgl->glColorMask = colorMask;
        vgl->glPolygonMode = polygonMode;
        vgl->glColor4f = colour4f;
        // These three start on, while the depth test, blending and scissor test are absent from
        // the map and so count as off.
        gState.enabled[GL_CULL_FACE] = true;
        gState.enabled[GL_TEXTURE_COORD_ARRAY] = true;
        gState.enabled[GL_TEXTURE_2D] = true;
    }
    // The switch lives in a singleton and would otherwise stay on for later tests.
    void TearDown() override { SceneParams::instance().renderTriEdges = 0; }
    RecordingGL gl;
};

TEST_F(Wireframe, BeginSetsTheLineStateAndEndPutsItBack) {
    s_MaterialPasses::beginWireframe();
    EXPECT_TRUE(gState.enabled[GL_DEPTH_TEST]);
    EXPECT_EQ(gState.depthMask, GL_TRUE);
    EXPECT_EQ(gState.depthFunc, GLenum(GL_LEQUAL));
    // A far value of 0 pulls the edges to the front of the depth range, so the surface they
    // outline does not hide them.
    EXPECT_EQ(gState.depthRange[1], 0.0f);
    EXPECT_EQ(std::vector<GLboolean>(gState.colourMask, gState.colourMask + 4), std::vector<GLboolean>(4, GL_TRUE));
    EXPECT_FALSE(gState.enabled[GL_TEXTURE_COORD_ARRAY]);
    EXPECT_FALSE(gState.enabled[GL_TEXTURE_2D]);
    EXPECT_FALSE(gState.enabled[GL_BLEND]);
    // The caller turns culling off to draw both sides.
    vgl->glDisable(GL_CULL_FACE);
    // Changed between begin and end on purpose: endWireframe must return to the state from before
    // beginWireframe, including changes the caller made in between.
    vgl->glEnable(GL_SCISSOR_TEST);
    s_MaterialPasses::endWireframe();
    EXPECT_TRUE(gState.enabled[GL_CULL_FACE]);
    EXPECT_FALSE(gState.enabled[GL_SCISSOR_TEST]);
    EXPECT_FALSE(gState.enabled[GL_DEPTH_TEST]);
    EXPECT_TRUE(gState.enabled[GL_TEXTURE_COORD_ARRAY]);
    EXPECT_TRUE(gState.enabled[GL_TEXTURE_2D]);
    EXPECT_EQ(gState.depthMask, GL_FALSE);
    EXPECT_EQ(gState.depthFunc, GLenum(GL_LESS));
    EXPECT_EQ(gState.depthRange[0], 0.25f);
    EXPECT_EQ(gState.depthRange[1], 0.75f);
    EXPECT_EQ(std::vector<GLboolean>(gState.colourMask, gState.colourMask + 4),
              (std::vector<GLboolean>{GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE}));
}

TEST_F(Wireframe, APlanDrawsItsEdgesWhileTheSwitchIsOn) {
    r_StreamState stream;
    std::vector<s_Material*> out;
    ASSERT_TRUE(materialManager().initialize());
    ASSERT_TRUE(rcore::loadMATMem(out, "@Material \"plain\" { @System { } }", false));
    ASSERT_EQ(out.size(), 1u);
    ASSERT_NE(out[0]->passes, nullptr);
    // Off has to come first. The recorded colour is not reset between rounds, so the white
    // expected with the switch off is the initial value, which the green overlay replaces in the
    // second round.
    for (uint8_t on : {0, 1}) {
        SCOPED_TRACE(int(on));
        SceneParams::instance().renderTriEdges = on;
        gState.modes.clear();
        CountingList drawn;
        out[0]->passes->draw(stream, drawn);
        // One draw for the surface, plus a second of the same list for its edges when the switch
        // is on: 1 + 0 = 1, then 1 + 1 = 2.
        EXPECT_EQ(drawn.draws, 1 + on);
        // The trailing "fill" shows that the polygon mode is put back after the lines; with the
        // switch off the mode is not touched at all.
        EXPECT_EQ(gState.modes, on ? (std::vector<std::string>{"line", "fill"}) : std::vector<std::string>{});
        // The green remains after the draw, so code that draws next cannot count on the earlier
        // current colour.
        const std::vector<GLfloat> colour(gState.colour, gState.colour + 4);
        EXPECT_EQ(colour, on ? (std::vector<GLfloat>{0, 1, 0, 1}) : (std::vector<GLfloat>{1, 1, 1, 1}));
    }
    materialManager().destroy();
}

}  // namespace
