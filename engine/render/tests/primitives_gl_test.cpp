// The GL calls the immediate-mode stream makes, through a recording table.
#include <gtest/gtest.h>

#include <string>

#include "engine/render/display.h"
#include "engine/render/material_library.h"
#include "engine/render/renderer.h"
#include "engine/render/renderer_state.h"
#include "engine/render/tests/recording_gl.h"

namespace {

// A display that is current without a driver behind it.
class RecordedDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        rcore::resetImmediateState();
        materialLibrary().initialize();
        rcore::state().current = &display;
        rcore::state().sharedContext = &display;
        RecordingGL::calls().clear();
    }
    void TearDown() override {
        rcore::freeAllVertices();
        rcore::state().current = nullptr;
        rcore::state().sharedContext = nullptr;
        materialLibrary().destroy();
        rcore::resetImmediateState();
    }
    static size_t position(const std::string& call, size_t from = 0) {
        auto& c = RecordingGL::calls();
        for (size_t i = from; i < c.size(); ++i)
            if (c[i] == call) return i;
        return std::string::npos;
    }
    RecordingGL gl;
    EngineDisplay display;
};

struct ColouredVertex {
    float xyz[3];
    uint8_t rgba[4];
};

TEST_F(RecordedDisplay, LinesWithColoursUseTheColourArrayAndAChangeOfTypeDrawsThem) {
    rcore::selectPrimitive(1);
    ColouredVertex v[2] = {{{0, 0, 0}, {1, 2, 3, 4}}, {{1, 1, 0}, {5, 6, 7, 8}}};
    int32_t idx[2] = {rcore::allocVertex(&v[0]), rcore::allocVertex(&v[1])};
    rcore::drawPrimitives(idx, 2);
    EXPECT_EQ(position("glDrawElements"), std::string::npos);
    rcore::selectPrimitive(2);
    size_t colours = position("glColorPointer");
    size_t draw = position("glDrawElements");
    ASSERT_NE(draw, std::string::npos);
    EXPECT_LT(colours, draw);
    EXPECT_LT(position("glDisable"), draw);        // blending and texturing off
    EXPECT_NE(position("glDisableClientState", draw), std::string::npos);  // colours off again
    EXPECT_NE(position("glEnableClientState", draw), std::string::npos);   // texture coordinates back
    EXPECT_EQ(position("glColor4ubv"), std::string::npos);

    // Without vertex colours the lines take the default colour.
    RecordingGL::calls().clear();
    rcore::shader_disable(0);
    rcore::selectPrimitive(1);
    idx[0] = rcore::allocVertex(&v[0]);
    idx[1] = rcore::allocVertex(&v[1]);
    rcore::drawPrimitives(idx, 2);
    rcore::flushPrimitives();
    EXPECT_NE(position("glColor4ubv"), std::string::npos);
    EXPECT_EQ(position("glColorPointer"), std::string::npos);
    rcore::shader_enable(0);
}

TEST_F(RecordedDisplay, TrianglesDrawOnlyThroughAMaterial) {
    rcore::selectPrimitive(2);
    struct { float xyz[3]; float uv[2]; uint8_t rgba[4]; } v = {{0, 0, 0}, {0, 0}, {9, 9, 9, 9}};
    int32_t idx[3] = {rcore::allocVertex(&v), rcore::allocVertex(&v), rcore::allocVertex(&v)};
    rcore::drawPrimitives(idx, 3);
    uint32_t drawnBefore = rcore::state().statistics[3];
    rcore::flushPrimitives();
    EXPECT_EQ(position("glDrawElements"), std::string::npos);
    EXPECT_EQ(rcore::state().statistics[3], drawnBefore);

    ASSERT_TRUE(rcore::selectMaterial(rcore::getDefaultMaterial(), true));
    for (int i = 0; i < 3; ++i) idx[i] = rcore::allocVertex(&v);
    rcore::drawPrimitives(idx, 3);
    // The depth switch draws what is pending before it changes the state.
    rcore::shader_disable(1);
    size_t draw = position("glDrawElements");
    ASSERT_NE(draw, std::string::npos);
    EXPECT_NE(position("glDisable", draw), std::string::npos);
    EXPECT_EQ(rcore::state().statistics[3], drawnBefore + 1);
}

}  // namespace
