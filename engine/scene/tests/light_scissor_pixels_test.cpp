// A lit quad drawn through the installed buffer manager with a light's
// scissor rectangle: pixels outside the rectangle keep the clear colour.
// Needs a display: runs under Xvfb with Mesa's software renderer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/render/gl_table.h"
#include "engine/render/vertex_buffer_local.h"
#include "engine/scene/light_data.h"
#include "engine/scene/scene_params.h"
#include "platform/device_forms.h"
#include "platform/gl/standins.h"
#include "platform/window.h"
#include "vorn2/engine.h"
#include "vorn2/runtime.h"

namespace {

constexpr int kSize = 64;

class LightScissorPixels : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("LP_NUM_THREADS", "2", 1);
        // The driver's own extensions only: client arrays, default buffering.
        plat::gl::allowStandIns(false);
        plat::selectDeviceForm(plat::DeviceForm::automatic);
        if (plat::deviceForm() != plat::DeviceForm::real) GTEST_SKIP() << "no display";
        plat::WindowSpec spec;
        spec.title = "light scissor";
        spec.width = kSize;
        spec.height = kSize;
        window_ = plat::windowSystem().createWindow(spec);
        ASSERT_NE(window_, nullptr);
        // The kits' programs as installed, so the driver's own kit is chosen.
        vorn_set_game_path(VORN_GAME_DIR);
    }
    void TearDown() override {
        vorn_set_game_path("");
        if (window_) plat::windowSystem().destroyWindow(window_);
        plat::gl::allowStandIns(true);
    }
    plat::Window* window_ = nullptr;
};

TEST_F(LightScissorPixels, OutsideTheScissorStaysClear) {
    EngineRef* e = Engine_GetEngine();
    ASSERT_TRUE(Engine_initialize(e, nullptr)) << (Engine_getError(e) ? Engine_getError(e) : "");
    DisplayRef* display = Engine_createDisplay(e, 2, reinterpret_cast<WindowRef*>(window_));
    ASSERT_NE(display, nullptr);
    ASSERT_TRUE(Engine_selectDisplay(e, display));
    ASSERT_NE(dynamic_cast<r_LocalBufferManager*>(bufferManager), nullptr) << "client arrays on this driver";
    ASSERT_TRUE(Engine_beginFrame(e, 0.0, true));
    const uint32_t savedFlags = SceneParams::instance().flags;
    SceneParams::instance().flags = 0;

    // One window unit a pixel, the eye at the origin looking along +z.
    const float transforms[24] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    EngineCamera camera{};
    camera.left = -kSize / 2;
    camera.right = kSize / 2;
    camera.top = -kSize / 2;
    camera.bottom = kSize / 2;
    camera.nearClip = 1;
    camera.farClip = 1000;
    camera.viewDistance = kSize / 2;
    camera.transforms = transforms;
    renderView.setCamera(camera);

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

    std::vector<uint8_t> pixels(size_t(kSize) * kSize * 4);
    vgl->glPixelStorei(GL_PACK_ALIGNMENT, 1);
    vgl->glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    bufferManager->freeBuffer(h);
    EXPECT_TRUE(Engine_endFrame(e));
    Engine_destroyDisplay(e, display);
    Engine_shutdown(e);

    // x, y from the top left.
    auto red = [&](int x, int y) { return int(pixels[(size_t(kSize - 1 - y) * kSize + size_t(x)) * 4]); };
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
