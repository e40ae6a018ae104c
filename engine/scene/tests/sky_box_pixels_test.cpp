// The sky box drawn under Xvfb: an opening's cells show the sky's texels
// and everything else keeps the clear colour, with the camera looking up
// and turned towards the front face.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/render/gl_table.h"
#include "engine/scene/render_view.h"
#include "engine/scene/sky_box.h"
#include "platform/device_forms.h"
#include "platform/window.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/solid_tga.h"
#include "vorn2/engine.h"
#include "vorn2/runtime.h"

namespace {

constexpr int kSize = 64;

class SkyBoxPixels : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("LP_NUM_THREADS", "0", 1);
        plat::selectDeviceForm(plat::DeviceForm::automatic);
        if (plat::deviceForm() != plat::DeviceForm::real) GTEST_SKIP() << "no display";
        ::mkdir(folder.file("textures").c_str(), 0700);
        writeSolidTGA(folder.file("textures/sky_up.tga"), 40, 120, 250);
        writeSolidTGA(folder.file("textures/sky_front.tga"), 250, 90, 20);
        vorn_set_game_path(folder.path().c_str());
        plat::WindowSpec spec;
        spec.title = "sky box";
        spec.width = kSize;
        spec.height = kSize;
        window = plat::windowSystem().createWindow(spec);
        ASSERT_NE(window, nullptr);
        e = Engine_GetEngine();
        ASSERT_TRUE(Engine_initialize(e, nullptr));
        display = Engine_createDisplay(e, 2, reinterpret_cast<WindowRef*>(window));
        ASSERT_NE(display, nullptr);
        ASSERT_TRUE(Engine_selectDisplay(e, display));
        ASSERT_NE(createSkyBox(), nullptr);
        v_GODValue up, front;
        up.text = "sky_up";
        front.text = "sky_front";
        skyBox->setProperty("up", &up, 4);
        skyBox->setProperty("front", &front, 4);
    }
    void TearDown() override {
        if (!window) return;
        destroySkyBox();
        Engine_destroyDisplay(e, display);
        Engine_shutdown(e);
        plat::windowSystem().destroyWindow(window);
        vorn_set_game_path("");
    }

    // Draws the sky for a camera at the origin whose forward rotation is
    // `rotation` (camera space looks along +z, x right, y down; a window
    // unit a pixel) through one opening, and reads the frame back.
    void drawFrame(const float rotation[9], const std::vector<float>& opening) {
        ASSERT_TRUE(Engine_beginFrame(e, 0.0, true));
        float transforms[24] = {};
        for (int i = 0; i < 9; ++i) {
            transforms[i] = rotation[i];
            transforms[12 + i] = rotation[(i % 3) * 3 + i / 3];  // the transpose
        }
        EngineCamera camera{};
        camera.left = -kSize / 2;
        camera.right = kSize / 2;
        camera.top = -kSize / 2;
        camera.bottom = kSize / 2;
        camera.nearClip = 1;
        camera.farClip = 100000;
        camera.viewDistance = kSize / 2;
        camera.transforms = transforms;
        renderView.setCamera(camera);
        vgl->glMatrixMode(GL_MODELVIEW);
        vgl->glLoadIdentity();
        renderView.loadProjection(false, nullptr);
        skyBox->clearMarks();
        skyBox->markOpening(opening.data(), int32_t(opening.size() / 3));
        drawSkyBox();
        pixels.assign(size_t(kSize) * kSize * 4, 0);
        vgl->glPixelStorei(GL_PACK_ALIGNMENT, 1);
        vgl->glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        EXPECT_TRUE(Engine_endFrame(e));
    }
    // x, y from the top left.
    std::vector<int> rgb(int x, int y) const {
        const size_t at = (size_t(kSize - 1 - y) * kSize + size_t(x)) * 4;
        return {pixels[at], pixels[at + 1], pixels[at + 2]};
    }
    static bool near(const std::vector<int>& got, const std::vector<int>& want) {
        for (size_t i = 0; i < 3; ++i)
            if (std::abs(got[i] - want[i]) > 3) return false;
        return true;
    }
    // Pixels of the colour inside and outside the rectangle [x0, x1) x [y0, y1).
    void expectOnly(const std::vector<int>& colour, int x0, int x1, int y0, int y1, const char* what) {
        int inside = 0, outside = 0;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                if (near(rgb(x, y), colour)) ++((x >= x0 && x < x1 && y >= y0 && y < y1) ? inside : outside);
        EXPECT_EQ(inside, (x1 - x0) * (y1 - y0)) << what;
        EXPECT_EQ(outside, 0) << what;
    }

    ScratchFolder folder{"sky-box-pixels"};
    plat::Window* window = nullptr;
    EngineRef* e = nullptr;
    DisplayRef* display = nullptr;
    std::vector<uint8_t> pixels;
};

TEST_F(SkyBoxPixels, TheSkyShowsOnlyThroughTheOpeningsCells) {
    // Looking up (+z) with x to the right: the up face fills the window, a
    // cell 8 pixels wide. An opening 10 above the eye covering columns
    // 3.25 to 5.75 and rows 2.25 to 4.75 marks columns 3-5 and rows 2-4.
    const float up[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    drawFrame(up, {-1.875f, -1.875f, 10, 4.375f, -1.875f, 10, 4.375f, 4.375f, 10, -1.875f, 4.375f, 10});
    const std::vector<int> sky = rgb(36, 36);
    EXPECT_TRUE(near(sky, {40, 120, 250})) << sky[0] << " " << sky[1] << " " << sky[2];
    // Rows count down the face from +y, which is the window's bottom.
    expectOnly({40, 120, 250}, 24, 48, 24, 48, "looking up");
    EXPECT_FALSE(near(rgb(23, 36), sky));
    EXPECT_FALSE(near(rgb(48, 36), sky));

    // Turned towards +x (camera z), camera x along -y and y down (-z): the
    // front face, its columns counting from the window's right and its rows
    // down from the top. An opening ahead over columns 1.5 to 2.5 and rows
    // 5.5 to 6.5.
    const float ahead[9] = {0, 0, 1, -1, 0, 0, 0, -1, 0};
    drawFrame(ahead, {10, -6.25f, -3.75f, 10, -3.75f, -3.75f, 10, -3.75f, -6.25f, 10, -6.25f, -6.25f});
    expectOnly({250, 90, 20}, 40, 56, 40, 56, "looking ahead");
    expectOnly({40, 120, 250}, 0, 0, 0, 0, "nothing of the up face");
}

}  // namespace
