// A level drawn lit through the World's exports by the kit the driver gets
// (the fragment-program kit on Mesa) and by the GL kit forced: a room with
// a white floor under one point light, seen from 2 units above it looking
// along +z. Under Xvfb with Mesa's software renderer.
//
// Tolerances: "lit" is a channel sum above 30; the fragment-program kit's
// floor under the light beats the floor at nine tenths of its radius by
// 150, and a glossy floor beats a matte one by 90 at the highlight. The
// GL kit lights the floor within the light's whole screen rectangle where
// the fragment-program kit lights the part of it within the light's
// reach: the GL kit lights every pixel the fragment-program kit lights,
// and nothing outside that rectangle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/render/gl_table.h"
#include "engine/kits/render_kit_choice.h"
#include "engine/render/tests/kit_programs.h"
#include "engine/render/tests/log_capture.h"
#include "engine/render/tests/pixel_frame.h"
#include "engine/scene/tests/world_level.h"
#include "platform/device_forms.h"
#include "platform/gl/standins.h"
#include "platform/window.h"
#include "tests/support/scene_camera.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/solid_tga.h"
#include "tools/levelkit/level_archive.h"
#include "vorn2/engine.h"
#include "vorn2/runtime.h"
#include "vorn2/scene.h"

namespace {

constexpr int kSize = 64;
constexpr int kLit = 30;

const char* kMaterials =
    "@Material \"klp_matte\" { @Layer { @Map { filename = \"klp_white\" mip_bias = 0 } } }\n"
    "@Material \"klp_glossy\" { glossiness = 50 @Layer { @Map { filename = \"klp_white\" mip_bias = 0 } } }\n"
    "@Material \"klp_plain\" { }\n";

// One room 40 x 40 with nothing but its floor, lit by one point light.
std::string level(const std::string& floor, const std::string& light) {
    return "submesh 0 0 0\n"
           "room hall submesh 0 box 0 0 0 40 4 40\n"
           "calls 0 scs\nmaterial " + floor + "\n" +
           worldlevel::quadCall({{0, 0, 0}, {40, 0, 0}, {40, 0, 40}, {0, 0, 40}}) +
           "end\n"
           "groups 0\nface 0 1 0 0 first 0 runs 1\ngroup 1 box 0 0 0 40 4 40\nentry 0 0 1\nend\n" + light + "\n";
}

// The eye, the light and points of the floor (y = 0) in pixels.
constexpr float kEye[3] = {20, 2, 1};
constexpr float kAhead[3] = {0, 0, 1};
struct At {
    int x, y;
};
At pixelOf(float x, float z) {
    const float depth = z - kEye[2];
    return {int(kSize / 2 + (x - kEye[0]) * 32 / depth), int(kSize / 2 + kEye[1] * 32 / depth)};
}

struct Picture {
    std::vector<uint8_t> rgba;  // rows from the top
    int sum(At p) const {
        const uint8_t* c = &rgba[(size_t(p.y) * kSize + size_t(p.x)) * 4];
        return c[0] + c[1] + c[2];
    }
    int sum(int x, int y) const { return sum(At{x, y}); }
};

class KitLevelPixels : public ::testing::Test {
protected:
    void SetUp() override {
        plat::gl::allowStandIns(false);
        if (!openPixelDisplay("2")) GTEST_SKIP() << "no display";
        std::filesystem::create_directories(scratch_.file("textures"));
        writeSolidTGA(scratch_.file("textures/klp_white.tga"), 255, 255, 255);
        copyKitPrograms(scratch_.path());
        vorn_set_game_path(scratch_.path().c_str());
        window_ = pixelWindow(kSize, kSize, "kit level");
        ASSERT_NE(window_, nullptr);
    }
    void TearDown() override {
        ::unsetenv(kRenderKitVariable);
        if (window_) plat::windowSystem().destroyWindow(window_);
        plat::gl::allowStandIns(true);
        vorn_set_game_path("");
    }

    // One frame of the level through the kit `kit` forces (null: the
    // driver's choice), the eye looking along `ahead`.
    Picture render(const std::string& text, const char* kit, const float* ahead = kAhead) {
        if (kit)
            ::setenv(kRenderKitVariable, kit, 1);
        else
            ::unsetenv(kRenderKitVariable);
        Picture out;
        EngineRef* e = Engine_GetEngine();
        LogCapture log;
        EXPECT_TRUE(Engine_initialize(e, nullptr));
        DisplayRef* display = Engine_createDisplay(e, 2, reinterpret_cast<WindowRef*>(window_));
        EXPECT_NE(display, nullptr);
        if (!display) return out;
        EXPECT_TRUE(Engine_selectDisplay(e, display));
        EXPECT_TRUE(log.has(kit ? "Default gl renderer installed." : "R300 render-kit installed."));
        EXPECT_EQ(log.find("Error loading program"), "");
        MaterialRef* made[3] = {};
        EXPECT_EQ(Engine_loadMATMem(e, made, 3, kMaterials, 0), 3);
        // Held for the frame and let go before the stop, so none is a leak.
        for (MaterialRef* m : made)
            if (m) Engine_refMaterial(e, m);
        const std::string path = scratch_.file("level.lvl");
        std::string error;
        EXPECT_TRUE(levelkit::buildLevelFile(text, path.c_str(), error)) << error;
        SceneRef* scene = Engine_NewScene(e);
        EXPECT_TRUE(scene && BaseScene_read(scene, path.c_str()));
        if (scene) {
            BaseScene_startConstruct(scene);
            BaseScene_finishConstruct(scene);
            SceneCamera cam(kEye, ahead);
            EXPECT_TRUE(Engine_beginFrame(e, 0.0, true));
            BaseScene_beginRender(scene, &cam.camera);
            BaseScene_render(scene);
            std::vector<uint8_t> rows(size_t(kSize) * kSize * 4);
            vgl->glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
            out.rgba.resize(rows.size());
            for (int y = 0; y < kSize; ++y)
                std::copy_n(&rows[size_t(kSize - 1 - y) * kSize * 4], kSize * 4, &out.rgba[size_t(y) * kSize * 4]);
            EXPECT_TRUE(Engine_endFrame(e));
            Engine_DeleteScene(e, scene);
        }
        for (MaterialRef* m : made)
            if (m) Engine_derefMaterial(e, m);
        Engine_destroyDisplay(e, display);
        Engine_shutdown(e);
        return out;
    }

    ScratchFolder scratch_{"kit-level"};
    plat::Window* window_ = nullptr;
};

const char* kLamp = "light lamp at 20 3 12 radius 8";

TEST_F(KitLevelPixels, FloorFallsOffUnderTheLightAndIsDarkOutsideIt) {
    const Picture p = render(level("klp_matte", kLamp), nullptr);
    ASSERT_FALSE(p.rgba.empty());
    const int under = p.sum(pixelOf(20, 12)), near = p.sum(pixelOf(20 + 0.9f * 8, 12));
    EXPECT_GT(under, 3 * 200);
    EXPECT_GT(under, near + 150);
    EXPECT_EQ(p.sum(pixelOf(20, 25)), 0) << "beyond the light's reach, no ambient light in the level";
}

// The lit passes add onto what the depth pass left only where their
// depths agree; a wall faced head-on and lit from in front of it, by a light
// named after a material without layers (so without a filter, as the
// demo's lights).
TEST_F(KitLevelPixels, AWallFacedHeadOnIsLitByALightWithoutFilter) {
    std::string wall = "call material 0\n";
    for (const char* corner : {"0 0 5", "40 0 5", "40 4 5", "0 4 5"})
        wall += std::string("v ") + corner + " uv 0 0 n 0 0 -1 t 1 0 0 0 1 0\n";
    wall += "run 0 1 2 0 2 3 0 2 1 0 3 2\n";
    std::string text = level("klp_matte", "light klp_plain at 20 2 3 radius 8");
    text.insert(text.find("end\ngroups"), wall);
    text.insert(text.find("group 1"), "face 0 0 -1 5 first 0 runs 1\n");
    text.insert(text.find("entry 0 0 1\n") + 12, "entry 1 1 1\n");
    // Turned a little off the wall's normal, so that the depth pass's
    // transform and the programs' do not both come out exact.
    const float turned[3] = {0.3f, 0, 1};
    const Picture p = render(text, nullptr, turned);
    ASSERT_FALSE(p.rgba.empty());
    // Eye 4 units before the wall: it fills rows 16 to 48, within
    // the light's reach from column 8 on.
    int dark = 0;
    for (int y = 20; y < 44; ++y)
        for (int x = 8; x < 60; ++x) dark += p.sum(x, y) <= kLit;
    EXPECT_EQ(dark, 0);
}

TEST_F(KitLevelPixels, AGlossyFloorShowsTheHighlight) {
    const char* dim = "light lamp at 20 3 8 radius 12 intensity 0.5";
    const Picture matte = render(level("klp_matte", dim), nullptr);
    const Picture glossy = render(level("klp_glossy", dim), nullptr);
    ASSERT_FALSE(matte.rgba.empty() || glossy.rgba.empty());
    // The mirror point of the light seen from the eye: 2 : 3 of the way.
    const At highlight = pixelOf(20, 1 + 7 * 2 / 5.0f);
    EXPECT_GT(glossy.sum(highlight), matte.sum(highlight) + 90);
}

TEST_F(KitLevelPixels, TheGLKitLightsTheSameRegions) {
    const Picture programs = render(level("klp_matte", kLamp), nullptr);
    const Picture fixed = render(level("klp_matte", kLamp), "gl");
    ASSERT_FALSE(programs.rgba.empty() || fixed.rgba.empty());
    int litByPrograms = 0, litByBoth = 0, litByFixed = 0, litByFixedOnly = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const bool a = programs.sum(x, y) > kLit, b = fixed.sum(x, y) > kLit;
            litByPrograms += a;
            litByFixed += b;
            litByBoth += a && b;
            litByFixedOnly += b && !a;
        }
    EXPECT_GT(litByPrograms, 50);
    EXPECT_EQ(litByBoth, litByPrograms);
    // The GL kit lights the floor within one rectangle, the light's, and
    // nothing else.
    int x0 = kSize, y0 = kSize, x1 = -1, y1 = -1;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            if (fixed.sum(x, y) > kLit) {
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
    ASSERT_LE(x0, x1);
    // From row 40 down the floor fills the window's width.
    int floorInRect = 0, litFloorInRect = 0;
    for (int y = std::max(y0, 40); y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            ++floorInRect;
            litFloorInRect += fixed.sum(x, y) > kLit;
        }
    EXPECT_EQ(litFloorInRect, floorInRect);
    EXPECT_GT(litByFixedOnly, 0) << "the rectangle's corners lie beyond the light's reach";
    EXPECT_GT(fixed.sum(pixelOf(20, 12)), 3 * 250);
    EXPECT_EQ(fixed.sum(2, kSize - 2), 0);
    EXPECT_EQ(programs.sum(2, kSize - 2), 0);
}

}  // namespace
