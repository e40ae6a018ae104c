// The scene benchmark's kind of level (a row of rooms with crates, fixed
// lights named after a material, so that material is their filter) drawn
// through the exports with the GL stand-ins allowed and not: with them,
// Mesa gets the vertex-array-range manager, whose heap in range memory
// holds the level's data; without, client arrays. Either way the lit
// floor shows, and the frames are the same pixel for pixel.
// Needs a display: runs under Xvfb with Mesa's software renderer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/kits/render_kit_choice.h"
#include "engine/render/tests/kit_programs.h"
#include "engine/render/tests/log_capture.h"
#include "engine/render/tests/pixel_frame.h"
#include "platform/device_forms.h"
#include "platform/gl/standins.h"
#include "platform/window.h"
#include "tests/support/scene_camera.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/solid_tga.h"
#include "tools/levelkit/level_archive.h"
#include "tools/levelkit/level_benchmark.h"
#include "vorn2/engine.h"
#include "vorn2/runtime.h"
#include "vorn2/scene.h"

namespace {

constexpr int kSize = 64;

using Bitmap = std::vector<uint8_t>;

// Red, green, blue of the pixel at x, y from the top left of a saved
// frame; empty when the frame is not one of kSize x kSize.
std::vector<int> pixel(const Bitmap& bmp, int x, int y) {
    auto word = [&](size_t at) {
        return uint32_t(bmp[at] | bmp[at + 1] << 8 | bmp[at + 2] << 16 | uint32_t(bmp[at + 3]) << 24);
    };
    if (bmp.size() < 54 || word(18) != kSize || word(22) != kSize) return {};
    const size_t stride = (size_t(kSize) * 3 + 3) & ~size_t(3);
    const size_t at = word(10) + size_t(kSize - 1 - y) * stride + size_t(x) * 3;
    if (at + 3 > bmp.size()) return {};
    return {bmp[at + 2], bmp[at + 1], bmp[at]};
}

// Eyes in the first two rooms, looking along the row and across it.
struct View {
    float eye[3];
    float ahead[3];
};
const View kViews[] = {{{3, 2, 5}, {1, 0, 0}}, {{12, 2, 2}, {1, 0, 1}}, {{27, 2, 5}, {-1, 0, 0.2f}}};

// The kit the driver would choose, and two kits forced.
class StandInLevelPixels : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        if (GetParam())
            ::setenv(kRenderKitVariable, GetParam(), 1);
        else
            ::unsetenv(kRenderKitVariable);
        if (!openPixelDisplay("0")) GTEST_SKIP() << "no display";
        std::filesystem::create_directories(scratch_.file("textures"));
        writeSolidTGA(scratch_.file("textures/sl_grey.tga"), 128, 128, 128);
        writeSolidTGA(scratch_.file("textures/sl_orange.tga"), 255, 128, 0);
        writeSolidTGA(scratch_.file("textures/sl_white.tga"), 255, 255, 255);
        copyKitPrograms(scratch_.path());
        vorn_set_game_path(scratch_.path().c_str());
        levelkit::BenchmarkLevelShape shape;
        shape.columns = 3;
        shape.rows = 1;
        shape.roomMaterial = "sl_room";
        shape.crateMaterial = "sl_crate";
        shape.lightName = "sl_light";
        levelPath_ = scratch_.file("level.lvl");
        std::string error;
        ASSERT_TRUE(levelkit::buildLevelFile(levelkit::benchmarkLevel(shape), levelPath_.c_str(), error)) << error;
    }
    void TearDown() override {
        ::unsetenv(kRenderKitVariable);
        plat::gl::allowStandIns(true);
        vorn_set_game_path("");
    }

    // Starts the engine with the stand-ins allowed or not, draws two frames
    // from each view (the first fills the buffers) and keeps the second.
    std::vector<Bitmap> draw(bool standIns, const char* bufferingLine) {
        plat::gl::allowStandIns(standIns);
        std::vector<Bitmap> frames;
        LogCapture log;
        plat::Window* window = pixelWindow(kSize, kSize, "stand-in level pixels");
        EngineRef* e = Engine_GetEngine();
        DisplayRef* display = nullptr;
        SceneRef* scene = nullptr;
        const char* materials =
            "@Material \"sl_room\" { @Layer { @Map { filename = \"sl_grey\" mip_bias = 0 } } }\n"
            "@Material \"sl_crate\" { @Layer { @Map { filename = \"sl_orange\" mip_bias = 0 } } }\n"
            "@Material \"sl_light\" { @Layer { @Map { filename = \"sl_white\" mip_bias = 0 } } }\n";
        MaterialRef* made[3] = {};
        const std::string file = scratch_.file("frame.bmp");
        if (!window || !Engine_initialize(e, nullptr)) {
            ADD_FAILURE() << "no engine on a window";
        } else if (!(display = Engine_createDisplay(e, 2, reinterpret_cast<WindowRef*>(window))) ||
                   !Engine_selectDisplay(e, display)) {
            ADD_FAILURE() << "no display";
        } else if (Engine_loadMATMem(e, made, 3, materials, 0) != 3) {
            ADD_FAILURE() << "materials";
        } else if (!(scene = Engine_NewScene(e)) || !BaseScene_read(scene, levelPath_.c_str())) {
            ADD_FAILURE() << "the level does not read";
        } else {
            EXPECT_TRUE(log.has(bufferingLine)) << bufferingLine;
            for (const View& v : kViews) {
                SceneCamera camera(v.eye, v.ahead);
                for (int pass = 0; pass < 2; ++pass) {
                    EXPECT_TRUE(Engine_beginFrame(e, 0.0, true));
                    BaseScene_beginRender(scene, &camera.camera);
                    BaseScene_render(scene);
                    EXPECT_TRUE(Engine_saveFrame(e, file.c_str()));
                    EXPECT_TRUE(Engine_endFrame(e));
                }
                std::ifstream in(file, std::ios::binary);
                frames.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            }
        }
        if (scene) Engine_DeleteScene(e, scene);
        if (display) Engine_destroyDisplay(e, display);
        Engine_shutdown(e);
        if (window) plat::windowSystem().destroyWindow(window);
        return frames;
    }

    ScratchFolder scratch_;
    std::string levelPath_;
};

TEST_P(StandInLevelPixels, TheLitFloorShowsAndTheFramesAgree) {
    const std::vector<Bitmap> plain = draw(false, "Using default buffering.");
    const std::vector<Bitmap> range = draw(true, "Using NV_VAR buffering.");
    ASSERT_EQ(plain.size(), std::size(kViews));
    ASSERT_EQ(range.size(), std::size(kViews));
    const std::vector<int> cleared{0, 0, 0};
    for (size_t v = 0; v < std::size(kViews); ++v) {
        SCOPED_TRACE("view " + std::to_string(v));
        for (int x : {8, kSize / 2, kSize - 8}) {
            ASSERT_EQ(pixel(plain[v], x, kSize - 4).size(), 3u);
            ASSERT_EQ(pixel(range[v], x, kSize - 4).size(), 3u);
            EXPECT_NE(pixel(plain[v], x, kSize - 4), cleared) << "client arrays: floor at " << x;
            EXPECT_NE(pixel(range[v], x, kSize - 4), cleared) << "range memory: floor at " << x;
        }
        int differ = 0;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) differ += pixel(plain[v], x, y) != pixel(range[v], x, y);
        EXPECT_EQ(differ, 0) << "pixels that differ between the two buffer managers";
    }
}

INSTANTIATE_TEST_SUITE_P(Kits, StandInLevelPixels, ::testing::Values(nullptr, "gl", "r250"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param ? info.param : "DriverChoice");
                         });

}  // namespace
