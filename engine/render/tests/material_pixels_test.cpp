// Materials drawn through the Engine_* exports: one textured layer, two
// layers multiplied, and an additive layer over what is drawn already.
// Needs a display: runs under Xvfb with Mesa's software renderer.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/render/tests/kit_programs.h"
#include "platform/device_forms.h"
#include "platform/window.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/solid_tga.h"
#include "vorn2/engine.h"
#include "vorn2/runtime.h"

namespace {

constexpr int kSize = 32;

struct Vertex {
    float xyz[3];
    float uv[2];
    uint8_t rgba[4];
};

class MaterialPixels : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("LP_NUM_THREADS", "0", 1);
        ::setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        plat::selectDeviceForm(plat::DeviceForm::automatic);
        if (plat::deviceForm() != plat::DeviceForm::real) GTEST_SKIP() << "no display";
        ::mkdir(folder.file("textures").c_str(), 0700);
        writeSolidTGA(folder.file("textures/blue.tga"), 0, 128, 255);
        writeSolidTGA(folder.file("textures/orange.tga"), 255, 128, 64);
        writeSolidTGA(folder.file("textures/cyan.tga"), 128, 255, 255);
        writeSolidTGA(folder.file("textures/green.tga"), 0, 100, 0);
        copyKitPrograms(folder.path());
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
        if (!window) return;
        Engine_destroyDisplay(e, display);
        Engine_shutdown(e);
        plat::windowSystem().destroyWindow(window);
        vorn_set_game_path("");
    }
    // A quad from x0 to x1 over the window's height, texture coordinates in
    // texels of an 8 x 8 texture.
    void quad(MaterialRef* material, float x0, float x1, const uint8_t rgba[4]) {
        ASSERT_TRUE(Engine_selectMaterial(e, material, true));
        Vertex corners[4] = {{{x0, 0, 0}, {0, 0}, {}}, {{x1, 0, 0}, {8, 0}, {}},
                             {{x1, kSize, 0}, {8, 8}, {}}, {{x0, kSize, 0}, {0, 8}, {}}};
        int32_t v[4];
        for (int i = 0; i < 4; ++i) {
            for (int k = 0; k < 4; ++k) corners[i].rgba[k] = rgba[k];
            v[i] = Engine_allocVertex(e, &corners[i]);
        }
        const int32_t indices[6] = {v[0], v[1], v[2], v[0], v[2], v[3]};
        Engine_drawPrimitives(e, indices, 6);
        Engine_flushPrimitives(e);
        Engine_freeAllVertices(e);
    }
    MaterialRef* material(const char* text) {
        MaterialRef* out[2] = {nullptr, nullptr};
        EXPECT_EQ(Engine_loadMATMem(e, out, 2, text, 0), 1);
        return out[0];
    }
    ScratchFolder folder{"material-pixels"};
    plat::Window* window = nullptr;
    EngineRef* e = nullptr;
    DisplayRef* display = nullptr;
};

TEST_F(MaterialPixels, OneLayerTwoLayersAndAdditive) {
    MaterialRef* one = material("@Material \"one\" { @Layer { @Map { filename = \"blue\" mip_bias = 0 } } }");
    MaterialRef* two = material(R"(@Material "two" {
        @Layer { @Map { filename = "orange" mip_bias = 0 } }
        @Layer { function = 3 @Map { filename = "cyan" mip_bias = 0 } } })");
    MaterialRef* add = material("@Material \"add\" { @Layer { function = 2 @Map { filename = \"green\" mip_bias = 0 } } }");
    ASSERT_TRUE(one && two && add);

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
    const uint8_t white[4] = {255, 255, 255, 255}, darkRed[4] = {100, 0, 0, 255};
    quad(one, 0, 10, white);
    quad(two, 11, 21, white);
    quad(Engine_getDefaultMaterial(e), 22, 32, darkRed);
    quad(add, 22, 32, white);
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
    auto near = [](std::vector<int> got, std::vector<int> want) {
        for (size_t i = 0; i < 3; ++i)
            if (std::abs(got[i] - want[i]) > 3) return false;
        return true;
    };
    EXPECT_PRED2(near, rgb(5, 16), (std::vector<int>{0, 128, 255}));
    EXPECT_PRED2(near, rgb(16, 16), (std::vector<int>{128, 128, 64}));  // orange x cyan
    EXPECT_PRED2(near, rgb(27, 16), (std::vector<int>{100, 100, 0}));   // dark red + green
}

}  // namespace
