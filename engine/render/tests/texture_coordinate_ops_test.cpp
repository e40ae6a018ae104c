// A layer's texture-coordinate operations reach the texture matrix scaled
// by their wave, each with its own two values, last declared first, so
// that the coordinates pass through them in the order they were written.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/render/display.h"
#include "engine/render/material.h"
#include "engine/render/material_layer.h"
#include "engine/render/material_manager.h"
#include "engine/render/renderer.h"
#include "engine/render/renderer_state.h"
#include "engine/render/tests/recording_gl.h"

namespace {

std::vector<std::string>& matrixCalls() {
    static std::vector<std::string> calls;
    return calls;
}
// Every entry has four numbers. A call with three arguments ends in the default 0, as in
// "translate 2 -3 0 0".
void note(const char* what, float a, float b, float c, float d = 0) {
    char text[96];
    std::snprintf(text, sizeof text, "%s %g %g %g %g", what, double(a), double(b), double(c), double(d));
    matrixCalls().push_back(text);
}
void translate(GLfloat x, GLfloat y, GLfloat z) { note("translate", x, y, z); }
void scale(GLfloat x, GLfloat y, GLfloat z) { note("scale", x, y, z); }
void rotate(GLfloat angle, GLfloat x, GLfloat y, GLfloat z) { note("rotate", angle, x, y, z); }
void identity() { matrixCalls().push_back("identity"); }

class TextureCoordinateOps : public ::testing::Test {
protected:
    void SetUp() override {
        rcore::resetImmediateState();
        rcore::state().current = &display;
        rcore::state().sharedContext = &display;
        vgl->glTranslatef = translate;
        vgl->glScalef = scale;
        vgl->glRotatef = rotate;
        vgl->glLoadIdentity = identity;
        ASSERT_TRUE(materialManager().initialize());
        matrixCalls().clear();
    }
    void TearDown() override {
        materialManager().destroy();
        // The fixture owns display, so the global state must let go of it before the fixture is
        // destroyed.
        rcore::state().current = nullptr;
        rcore::state().sharedContext = nullptr;
        rcore::resetImmediateState();
    }
    RecordingGL gl;
    EngineDisplay display;
};

TEST_F(TextureCoordinateOps, EachOperationWithItsOwnValuesLastDeclaredFirst) {
    // A wave of constant value 0.5 scales every operation.
    std::vector<s_Material*> out;
    ASSERT_TRUE(rcore::loadMATMem(out,
                                  "@Material \"moving\" { @Layer { @Wave \"w\" { amplitude = 0.5 } "
                                  "translateTC(\"w\", 4, -6) scaleTC(\"w\", 2, 1) rotateTC(\"w\", 0.5) } }",
                                  false));
    ASSERT_EQ(out.size(), 1u);
    s_Material* m = out.front();
    ASSERT_FALSE(m->layers.empty());
    // Drops whatever loading recorded, so the comparison sees only what apply issues.
    matrixCalls().clear();
    EXPECT_TRUE(m->layers[0]->apply(0x80C1 & ~0x88u));
    // With the wave at 0.5, rotation is 0.5 * 0.5 of a full turn, 90 degrees. Scaling grows from
    // 1: 1 + 0.5 * 2 = 2 and 1 + 0.5 * 1 = 1.5. Translation is a plain product: 0.5 * 4 = 2 and
    // 0.5 * -6 = -3. OpenGL multiplies on the right, so the translation, issued last, acts on the
    // coordinates first.
    EXPECT_EQ(matrixCalls(), (std::vector<std::string>{"identity", "rotate 90 0 0 1", "scale 2 1.5 1 0",
                                                       "translate 2 -3 0 0"}));
}

}  // namespace
