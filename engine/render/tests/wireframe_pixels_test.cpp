// The triangle-edge display in a saved frame: with "r_render_triedges" on,
// a quad drawn through the immediate-mode stream shows its two triangles'
// edges in green over its own colour. Needs a display: runs under Xvfb with
// Mesa's software renderer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/scene/scene_params.h"
#include "platform/device_forms.h"
#include "platform/window.h"
#include "tests/support/scratch_folder.h"
#include "vorn2/engine.h"
#include "vorn2/runtime.h"

namespace {

constexpr int kSize = 32;

struct Vertex {
    float xyz[3];
    float uv[2];
    uint8_t rgba[4];
};

class WireframePixels : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("LP_NUM_THREADS", "0", 1);
        ::setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        plat::selectDeviceForm(plat::DeviceForm::automatic);
        if (plat::deviceForm() != plat::DeviceForm::real) GTEST_SKIP() << "no display";
        vorn_set_game_path(folder.path().c_str());
        plat::WindowSpec spec;
        spec.width = kSize;
        spec.height = kSize;
        window = plat::windowSystem().createWindow(spec);
        ASSERT_NE(window, nullptr);
        e = Engine_GetEngine();
        ASSERT_TRUE(Engine_initialize(e, nullptr));
        display = Engine_createDisplay(e, 2, reinterpret_cast<WindowRef*>(window));
        ASSERT_NE(display, nullptr);
        ASSERT_TRUE(Engine_selectDisplay(e, display));
    }
    void TearDown() override {
        SceneParams::instance().renderTriEdges = 0;
        if (!window) return;
        Engine_destroyDisplay(e, display);
        Engine_shutdown(e);
        plat::windowSystem().destroyWindow(window);
        vorn_set_game_path("");
    }
    ScratchFolder folder{"wireframe-pixels"};
    plat::Window* window = nullptr;
    EngineRef* e = nullptr;
    DisplayRef* display = nullptr;
};

TEST_F(WireframePixels, EdgesOfADrawnQuadInGreen) {
    SceneParams::instance().renderTriEdges = 1;
    ASSERT_TRUE(Engine_beginFrame(e, 0, true));
    const float transforms[24] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    EngineCamera camera{};
    camera.kind = 1;
    camera.right = kSize;
    camera.bottom = kSize;
    camera.nearClip = -1;
    camera.farClip = 1;
    camera.transforms = transforms;
    Engine_selectCamera(e, &camera);
    Engine_disable(e, 2);
    Engine_selectPrimitive(e, 2);
    ASSERT_TRUE(Engine_selectMaterial(e, Engine_getDefaultMaterial(e), true));
    // Corners inside the window, so that every edge is on screen.
    Vertex corners[4] = {{{4, 4, 0}, {0, 0}, {100, 0, 0, 255}}, {{28, 4, 0}, {8, 0}, {100, 0, 0, 255}},
                         {{28, 28, 0}, {8, 8}, {100, 0, 0, 255}}, {{4, 28, 0}, {0, 8}, {100, 0, 0, 255}}};
    int32_t v[4];
    for (int i = 0; i < 4; ++i) v[i] = Engine_allocVertex(e, &corners[i]);
    const int32_t indices[6] = {v[0], v[1], v[2], v[0], v[2], v[3]};
    Engine_drawPrimitives(e, indices, 6);
    Engine_flushPrimitives(e);
    Engine_freeAllVertices(e);
    std::string file = folder.file("frame.bmp");
    ASSERT_TRUE(Engine_saveFrame(e, file.c_str()));
    Engine_endFrame(e);

    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bmp((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(bmp.size(), 66u + kSize * kSize * 3);
    auto rgb = [&](int x, int y) {
        size_t at = 66 + size_t(kSize - 1 - y) * kSize * 3 + size_t(x) * 3;
        return std::vector<int>{bmp[at + 2], bmp[at + 1], bmp[at]};
    };
    auto green = [&](int x, int y) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (rgb(x + dx, y + dy) == std::vector<int>{0, 255, 0}) return true;
        return false;
    };
    // Along the four sides and the shared diagonal, about one pixel wide.
    for (int t = 8; t <= 24; t += 4) {
        EXPECT_TRUE(green(t, 4)) << t;
        EXPECT_TRUE(green(28, t)) << t;
        EXPECT_TRUE(green(t, 28)) << t;
        EXPECT_TRUE(green(4, t)) << t;
        EXPECT_TRUE(green(t, t)) << t;
    }
    // Inside the triangles the quad's own colour; outside, the clear colour.
    auto near = [](std::vector<int> got, std::vector<int> want) {
        for (size_t i = 0; i < 3; ++i)
            if (std::abs(got[i] - want[i]) > 3) return false;
        return true;
    };
    EXPECT_PRED2(near, rgb(20, 10), (std::vector<int>{100, 0, 0}));
    EXPECT_PRED2(near, rgb(10, 20), (std::vector<int>{100, 0, 0}));
    EXPECT_PRED2(near, rgb(1, 1), (std::vector<int>{0, 0, 0}));
}

}  // namespace
