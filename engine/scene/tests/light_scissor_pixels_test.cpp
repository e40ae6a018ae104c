// A lit quad drawn through the installed buffer manager with a light's
// scissor rectangle: pixels outside the rectangle keep the clear colour.
// Needs a display: runs under Xvfb with Mesa's software renderer.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/render/gl_table.h"
#include "engine/render/tests/pixel_frame.h"
#include "engine/render/vertex_buffer_local.h"
#include "engine/scene/light_data.h"
#include "engine/render/scene_params.h"
#include "platform/gl/standins.h"
#include "vorn2/engine.h"
#include "vorn2/runtime.h"

namespace {

constexpr int kSize = 64;

class LightScissorPixels : public PixelFrame {
protected:
    // The kits' programs as installed, so the driver's own kit is chosen.
    LightScissorPixels() : PixelFrame(kSize, kSize, "light-scissor") { rasterThreads = "2"; }

    void SetUp() override {
        // The driver's own extensions only: client arrays, default buffering.
        plat::gl::allowStandIns(false);
        PixelFrame::SetUp();
    }
    void TearDown() override {
        PixelFrame::TearDown();
        plat::gl::allowStandIns(true);
    }
};

TEST_F(LightScissorPixels, OutsideTheScissorStaysClear) {
    ASSERT_NE(dynamic_cast<r_LocalBufferManager*>(bufferManager), nullptr) << "client arrays on this driver";
    ASSERT_TRUE(Engine_beginFrame(e, 0.0, true));
    const uint32_t savedFlags = SceneParams::instance().flags;
    SceneParams::instance().flags = 0;

    // One window unit a pixel, the eye at the origin looking along +z.
    renderView.setCamera(eyeCamera(kEyeAtOrigin, 1, 1000));

    // A point light right of and above the centre; its region reaches
    // past the window, so its sphere alone bounds the scissor.
    Light light;
    light.forward[9] = 8;
    light.forward[10] = -8;
    light.forward[11] = 20;
    light.radius = 5;
    r_LightData data;
    data.light = &light;
    const float region[6] = {-100, -100, 2, 100, 100, 200};
    std::memcpy(data.regionBox, region, sizeof region);
    data.computeScissor(nullptr);
    SceneParams::instance().flags = savedFlags;
    const ScreenRect r = data.scissorRect;
    ASSERT_EQ(r, (ScreenRect{4, -23, 23, -4}));

    // Window units to pixels; GL counts rows from the bottom.
    const int px0 = r.x0 + kSize / 2, px1 = r.x1 + kSize / 2;
    const int top = r.y0 + kSize / 2, bottom = r.y1 + kSize / 2;
    vgl->glEnable(GL_SCISSOR_TEST);
    vgl->glScissor(px0, kSize - bottom, px1 - px0, bottom - top);

    vgl->glDisable(GL_TEXTURE_2D);
    vgl->glDisable(GL_BLEND);
    vgl->glDisable(GL_CULL_FACE);
    vgl->glDisable(GL_FOG);
    vgl->glDisableClientState(GL_COLOR_ARRAY);
    vgl->glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    vgl->glMatrixMode(GL_MODELVIEW);
    vgl->glLoadIdentity();
    renderView.loadProjection(true, nullptr);

    // A quad over the whole view, 10 in front of the eye, lit white.
    const float quad[16] = {-30, -30, 10, 1, 30, -30, 10, 1, 30, 30, 10, 1, -30, 30, 10, 1};
    const uint32_t h = bufferManager->createBuffer(sizeof quad, 0, quad, true);
    ASSERT_NE(h, 0u);
    vgl->glEnableClientState(GL_VERTEX_ARRAY);
    ASSERT_TRUE(bufferManager->setArrayPointer(GL_VERTEX_ARRAY, 3, GL_FLOAT, 16, h, 0));
    vgl->glColor4ub(255, 255, 255, 255);
    vgl->glDrawArrays(GL_QUADS, 0, 4);
    vgl->glDisable(GL_SCISSOR_TEST);

    readFrame();
    bufferManager->freeBuffer(h);
    EXPECT_TRUE(Engine_endFrame(e));

    // x, y from the top left.
    auto red = [&](int x, int y) { return rgb(x, y)[0]; };
    int litInside = 0, litOutside = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const bool inside = x >= px0 && x < px1 && y >= top && y < bottom;
            if (red(x, y) > 128) ++(inside ? litInside : litOutside);
        }
    EXPECT_EQ(litInside, (px1 - px0) * (bottom - top)) << "the quad lights the whole rectangle";
    EXPECT_EQ(litOutside, 0) << "nothing outside the scissor";
    EXPECT_EQ(red(px0 - 1, top), 0);
    EXPECT_EQ(red(px0, top - 1), 0);
    EXPECT_EQ(red(kSize - 1 - px0, kSize - 1 - top), 0) << "the mirrored place: rows are not flipped";
    EXPECT_GT(red(px0, top), 128);
}

}  // namespace
