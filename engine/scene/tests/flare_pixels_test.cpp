// A flare drawn under Xvfb through its shader call and the gradient the
// render kit's installation made: its polygon in the record's colour, the
// fringe fading outwards from the polygon's edges, nothing beyond it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/render/gl_table.h"
#include "engine/scene/flare.h"
#include "engine/scene/render_view.h"
#include "engine/scene/triangle_mesh.h"
#include "platform/device_forms.h"
#include "platform/window.h"
#include "tools/levelkit/flare_description.h"
#include "vorn2/engine.h"

namespace {

constexpr int kSize = 64;

class FlarePixels : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("LP_NUM_THREADS", "0", 1);
        plat::selectDeviceForm(plat::DeviceForm::automatic);
        if (plat::deviceForm() != plat::DeviceForm::real) GTEST_SKIP() << "no display";
        plat::WindowSpec spec;
        spec.title = "flare";
        spec.width = kSize;
        spec.height = kSize;
        window = plat::windowSystem().createWindow(spec);
        ASSERT_NE(window, nullptr);
        e = Engine_GetEngine();
        ASSERT_TRUE(Engine_initialize(e, nullptr));
        display = Engine_createDisplay(e, 2, reinterpret_cast<WindowRef*>(window));
        ASSERT_NE(display, nullptr);
        ASSERT_TRUE(Engine_selectDisplay(e, display));
        data.submeshes.push_back(new RMeshGeometry);
    }
    void TearDown() override {
        if (!window) return;
        Engine_destroyDisplay(e, display);
        Engine_shutdown(e);
        plat::windowSystem().destroyWindow(window);
    }
    // Draws the flare of the statement for a camera at the origin looking
    // along +z (x right, y down, a window unit a pixel at distance 32).
    void drawFlare(const std::string& statement) {
        levelkit::FlareDesc desc;
        levelkit::Line line(statement);
        std::string error;
        ASSERT_TRUE(levelkit::parseFlare(line, desc, error)) << error;
        std::vector<std::unique_ptr<r_PolyFlare>> flares;
        ASSERT_TRUE(readFlareEntry(levelkit::flareEntryBytes({desc}), &data, 1, flares, error)) << error;
        ASSERT_TRUE(Engine_beginFrame(e, 0.0, true));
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
        vgl->glMatrixMode(GL_MODELVIEW);
        vgl->glLoadIdentity();
        FogFlareShaderCall(flares.front().get(), &data).draw();
        pixels.assign(size_t(kSize) * kSize * 4, 0);
        vgl->glPixelStorei(GL_PACK_ALIGNMENT, 1);
        vgl->glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        EXPECT_TRUE(Engine_endFrame(e));
    }
    // Red of the pixel at x, y from the top left.
    int red(int x, int y) const { return pixels[(size_t(kSize - 1 - y) * kSize + size_t(x)) * 4]; }

    plat::Window* window = nullptr;
    EngineRef* e = nullptr;
    DisplayRef* display = nullptr;
    MeshInstanceData data;
    std::vector<uint8_t> pixels;
};

// A 4 x 4 square 10 ahead, facing the eye, with a fringe of 2: 12.8
// pixels of polygon in the window's middle and 6.4 of fringe each side.
TEST_F(FlarePixels, PolygonInItsColourAndAFringeFadingOutwards) {
    drawFlare("0 colour 1 0 0 1 size 2 : -2 -2 10  -2 2 10  2 2 10  2 -2 10");
    const size_t centre = (size_t(kSize - 1 - 32) * kSize + 32) * 4;
    EXPECT_NEAR(pixels[centre], 255, 3);
    EXPECT_NEAR(pixels[centre + 1], 0, 3);
    EXPECT_NEAR(pixels[centre + 2], 0, 3);
    // Pixel centres from 25.6 to 38.4 are inside.
    for (int x = 26; x <= 37; ++x) EXPECT_NEAR(red(x, 32), 255, 3) << "polygon at " << x;
    for (int d = 0; d < 5; ++d) {
        EXPECT_LT(red(24 - d, 32), red(25 - d, 32)) << "fading left at " << 25 - d;
        EXPECT_LT(red(39 + d, 32), red(38 + d, 32)) << "fading right at " << 38 + d;
    }
    EXPECT_GT(red(22, 32), 40);
    EXPECT_LT(red(22, 32), 200);
    for (int x : {0, 10, 18, 46, 54, 63}) EXPECT_EQ(red(x, 32), 0) << "beyond the fringe at " << x;
    EXPECT_EQ(red(32, 10), 0);
    EXPECT_EQ(red(32, 54), 0);
}

}  // namespace
