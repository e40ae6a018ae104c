// Colour-coded text drawn through the font code and the Engine_* exports:
// each character's quad shows its code's colour in a saved frame, and a
// glyph cut from the texture's dark half stays dark. Needs a display: runs
// under Xvfb with Mesa's software renderer.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/runtime/shared/colour_font.h"
#include "platform/device_forms.h"
#include "platform/window.h"
#include "tests/support/scratch_folder.h"
#include "vorn2/engine.h"
#include "vorn2/runtime.h"

namespace {

constexpr int kWidth = 40, kHeight = 16;

// An 8 x 8 24-bit TGA: columns 0 to 3 white, 4 to 7 black.
void writeHalfWhiteTGA(const std::string& path) {
    std::vector<uint8_t> bytes(18, 0);
    bytes[2] = 2;
    bytes[12] = 8, bytes[14] = 8, bytes[16] = 24;
    for (int i = 0; i < 64; ++i) {
        const uint8_t v = i % 8 < 4 ? 255 : 0;
        bytes.insert(bytes.end(), {v, v, v});
    }
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

class ColourTextPixels : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("LP_NUM_THREADS", "0", 1);
        ::setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        plat::selectDeviceForm(plat::DeviceForm::automatic);
        if (plat::deviceForm() != plat::DeviceForm::real) GTEST_SKIP() << "no display";
        ::mkdir(folder.file("textures").c_str(), 0700);
        writeHalfWhiteTGA(folder.file("textures/glyphs.tga"));
        vorn_set_game_path(folder.path().c_str());
        plat::WindowSpec spec;
        spec.width = kWidth;
        spec.height = kHeight;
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
        if (material) Engine_derefMaterial(e, material);
        Engine_destroyDisplay(e, display);
        Engine_shutdown(e);
        plat::windowSystem().destroyWindow(window);
        vorn_set_game_path("");
    }
    ScratchFolder folder{"colour-text-pixels"};
    plat::Window* window = nullptr;
    EngineRef* e = nullptr;
    DisplayRef* display = nullptr;
    MaterialRef* material = nullptr;
};

TEST_F(ColourTextPixels, EachCharacterInItsCodesColour) {
    MaterialRef* out[1] = {nullptr};
    ASSERT_EQ(Engine_loadMATMem(e, out, 1, "@Material \"glyphs\" { @Layer { @Map { filename = \"glyphs\" mip_bias = 0 } } }", 0), 1);
    material = out[0];
    ASSERT_NE(material, nullptr);
    Engine_refMaterial(e, material);

    // Glyphs 4 texels wide in the white half, drawn 1.5 times as wide; "k"
    // is cut from the black half.
    FontGlyphRecord font;
    font.material = material;
    font.cellHeight = 8;
    font.characterWidth = 4;
    for (uint16_t& w : font.widths) w = 4;
    font.columns['k'] = 4;

    ASSERT_TRUE(Engine_beginFrame(e, 0, true));
    const float transforms[24] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    EngineCamera camera{};
    camera.kind = 1;
    camera.right = kWidth;
    camera.bottom = kHeight;
    camera.nearClip = -1;
    camera.farClip = 1;
    camera.transforms = transforms;
    Engine_selectCamera(e, &camera);
    Engine_selectPrimitive(e, 2);
    EXPECT_EQ(qx_Font::drawString(font, 1.5f, 1.0f, "^2a^1b^x^4ck", 0.0f, 4.0f), 36);
    std::string file = folder.file("frame.bmp");
    ASSERT_TRUE(Engine_saveFrame(e, file.c_str()));
    Engine_endFrame(e);

    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bmp((std::istreambuf_iterator<char>(in)), {});
    const size_t row = (size_t(kWidth) * 3 + 3) / 4 * 4;
    ASSERT_EQ(bmp.size(), 66u + row * kHeight);
    auto rgb = [&](int x, int y) {
        size_t at = 66 + size_t(kHeight - 1 - y) * row + size_t(x) * 3;
        return std::vector<int>{bmp[at + 2], bmp[at + 1], bmp[at]};
    };
    auto near = [](std::vector<int> got, std::vector<int> want) {
        for (size_t i = 0; i < 3; ++i)
            if (std::abs(got[i] - want[i]) > 3) return false;
        return true;
    };
    // a green; b, the caret and x red (the caret has no digit); c blue; k dark.
    const std::vector<int> want[6] = {{0, 255, 0}, {255, 0, 0}, {255, 0, 0}, {255, 0, 0}, {0, 0, 255}, {0, 0, 0}};
    for (int i = 0; i < 6; ++i) EXPECT_PRED2(near, rgb(6 * i + 3, 8), want[i]) << "glyph " << i;
    EXPECT_PRED2(near, rgb(38, 8), (std::vector<int>{0, 0, 0}));  // nothing after the text
    EXPECT_PRED2(near, rgb(3, 1), (std::vector<int>{0, 0, 0}));   // nor above it
}

}  // namespace
