// Stencil shadow volumes drawn by each hardware kit on Mesa, forced in
// turn: a box between a point light and a wall (the floor the light shines
// on) leaves an unlit region where the rays from the light meet the box, in
// one pass with per-face stencil operations and in two without; so does a
// box behind the eye whose volume holds the eye, and a box behind the floor
// leaves it lit (a volume counted in front of the floor's depth, or sides
// wound the wrong way, would darken it); "r_show_shadows" draws the volume
// in colour, and with "r_render_shadows" off the region is lit. Needs a
// display: runs under Xvfb.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/render/buffer_manager.h"
#include "engine/render/gl_table.h"
#include "engine/kits/kit_arbfp.h"
#include "engine/kits/kit_nv.h"
#include "engine/kits/kit_r250.h"
#include "engine/kits/kit_shadows.h"
#include "engine/render/render_kit.h"
#include "engine/kits/render_kit_choice.h"
#include "engine/render/silhouette.h"
#include "engine/render/tests/pixel_frame.h"
#include "engine/scene/light_data.h"
#include "engine/scene/render_view.h"
#include "engine/render/scene_params.h"
#include "engine/scene/tests/box_caster.h"
#include "engine/scene/tests/wall_frame.h"
#include "platform/device_forms.h"
#include "platform/window.h"
#include "vorn2/engine.h"
#include "vorn2/runtime.h"

namespace {

constexpr int kSize = 64;
// The floor is the plane z = 100 seen from the eye at the origin; the box
// spans x, y -5 .. 5 and z 75 .. 85; the light stands at (-30, 0, 40).
constexpr float kFloorZ = 100.0f;
const float kLight[3] = {-30.0f, 0.0f, 40.0f};
const float kBox[6] = {-5, -5, 75, 5, 5, 85};

// A second scene: the box behind the eye, the eye inside its shadow
// volume, the light off the axis; only counting behind what is drawn
// gets this right. The box is behind the eye, so it hides nothing.
const float kLightBehind[3] = {4.0f, 2.0f, -40.0f};
const float kBoxBehind[6] = {-6, -4, -20, 4, 5, -12};
// A third: the box behind the floor, so the floor stays lit, with the
// light off to one side of the eye, so that the rays through the floor
// meet the volume's near cap and leave through its sides.
const float kLightAside[3] = {20.0f, 10.0f, 30.0f};
const float kBoxBeyond[6] = {-12, -9, 120, 8, 6, 128};

const char* installedKit() {
    if (dynamic_cast<r_R300RenderKit*>(renderKit)) return "r300";
    if (dynamic_cast<r_R250RenderKit*>(renderKit)) return "r250";
    if (dynamic_cast<r_NVRenderKit*>(renderKit)) return "nv20";
    return "gl";
}

class ShadowVolumePixels : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        ::setenv(kRenderKitVariable, GetParam(), 1);
        if (!openPixelDisplay("0")) GTEST_SKIP() << "no display";
        window_ = pixelWindow(kSize, kSize, "shadow volumes");
        ASSERT_NE(window_, nullptr);
        vorn_set_game_path(VORN_GAME_DIR);
        e_ = Engine_GetEngine();
        ASSERT_TRUE(Engine_initialize(e_, nullptr)) << (Engine_getError(e_) ? Engine_getError(e_) : "");
        display_ = Engine_createDisplay(e_, 2, reinterpret_cast<WindowRef*>(window_));
        ASSERT_NE(display_, nullptr);
        ASSERT_TRUE(Engine_selectDisplay(e_, display_));
        ASSERT_STREQ(installedKit(), GetParam()) << "every hardware kit installs on Mesa with the stand-ins";
        GLint stencilBits = 0;
        vgl->glGetIntegerv(GL_STENCIL_BITS, &stencilBits);
        ASSERT_GE(stencilBits, 8);
        flags_ = SceneParams::instance().flags;
        useScene(kLight, kBox);
        ASSERT_NE(buffer_, 0u);
    }
    // The light and the box of the frames to come.
    void useScene(const float* light, const float* box) {
        std::memcpy(light_, light, sizeof light_);
        std::memcpy(box_, box, sizeof box_);
        caster_ = BoxCaster(box);
        if (buffer_) bufferManager->freeBuffer(buffer_);
        buffer_ = bufferManager->createBuffer(sizeof caster_.vertices, 0, caster_.vertices, true);
    }
    // Whether the ray from the light to the floor point (x, y) passes the box.
    bool shadowed(float x, float y) const {
        const float to[3] = {x, y, kFloorZ};
        return segmentMeetsBox(light_, to, box_);
    }
    void TearDown() override {
        ::unsetenv(kRenderKitVariable);
        if (!window_) return;
        SceneParams::instance().flags = flags_;
        if (display_) {
            if (buffer_) bufferManager->freeBuffer(buffer_);
            Engine_destroyDisplay(e_, display_);
        }
        Engine_shutdown(e_);
        plat::windowSystem().destroyWindow(window_);
        vorn_set_game_path("");
    }

    // One frame: floor and box in the depth pass at a dim grey, the box's
    // volume counted by the kit, then the floor lit where the count is
    // back at 128. Answers the pixels, rows from the top.
    std::vector<uint8_t> frame(uint32_t flags) {
        std::vector<uint8_t> pixels(size_t(kSize) * kSize * 4);
        EXPECT_TRUE(Engine_beginFrame(e_, 0.0, true));
        SceneParams::instance().flags = 0;
        wallframe::setCamera(kSize, kSize);
        wallframe::depthPass(kFloorZ, {&caster_});

        SceneParams::instance().flags = flags;
        Light lamp;
        for (int k = 0; k < 3; ++k) lamp.forward[9 + k] = light_[k];
        r_LightData light;
        light.light = &lamp;
        light.scissorRect = {-kSize / 2, -kSize / 2, kSize / 2, kSize / 2};
        const uint32_t* lists[1];
        int32_t counts[1];
        RenderShadowParams p = caster_.params(buffer_, 0, lists, counts);
        p.light = &lamp;
        shadowsDrawn_ = renderKit->beginShadows(&light);
        if (shadowsDrawn_) {
            renderKit->drawShadowVolume(&p);
            renderKit->endShadows();
        }

        // The light's pass; with the volumes shown, the lights are not drawn.
        if (!(flags & SceneParams::kShowShadows)) wallframe::litPass(kFloorZ, true);
        vgl->glPixelStorei(GL_PACK_ALIGNMENT, 1);
        vgl->glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        EXPECT_TRUE(Engine_endFrame(e_));
        SceneParams::instance().flags = 0;
        return pixels;
    }
    static const uint8_t* at(const std::vector<uint8_t>& pixels, int x, int y) {
        return &pixels[(size_t(kSize - 1 - y) * kSize + size_t(x)) * 4];
    }
    // The floor point a pixel centre sees, or false where the box is in
    // front of it (pixels near either edge are left out).
    bool floorPoint(int x, int y, float& fx, float& fy) const {
        const float sx = float(x) + 0.5f - kSize / 2, sy = float(y) + 0.5f - kSize / 2;
        // The box's nearest face hides what lies within it, a pixel's
        // width around, when the box is in front of the eye.
        const float near = box_[2], bx = sx * near / kSize, by = sy * near / kSize;
        if (near > 0 && near < kFloorZ && bx > box_[0] - 1 && bx < box_[3] + 1 && by > box_[1] - 1 && by < box_[4] + 1) return false;
        fx = sx * kFloorZ / kSize;
        fy = sy * kFloorZ / kSize;
        return true;
    }
    // Pixels of the floor whose prediction holds by a margin: in shadow
    // with every neighbour's floor point in shadow too, or lit with none.
    struct Tally {
        int dark = 0, darkWrong = 0, lit = 0, litWrong = 0;
    };
    Tally tally(const std::vector<uint8_t>& pixels) const {
        Tally t;
        for (int y = 1; y < kSize - 1; ++y)
            for (int x = 1; x < kSize - 1; ++x) {
                int inShadow = 0, points = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        float fx, fy;
                        if (!floorPoint(x + dx, y + dy, fx, fy)) continue;
                        ++points;
                        inShadow += shadowed(fx, fy);
                    }
                if (points < 9 || (inShadow != 0 && inShadow != 9)) continue;
                const int red = at(pixels, x, y)[0];
                if (inShadow) {
                    ++t.dark;
                    if (red > 80) ++t.darkWrong;
                } else {
                    ++t.lit;
                    if (red < 180) ++t.litWrong;
                }
            }
        return t;
    }
    // The tally of a frame drawn in one pass or, without the per-face
    // stencil operations, in two.
    Tally tallyFrame(bool onePass) {
        auto separate = vgl->glStencilOpSeparateATI;
        if (!onePass) vgl->glStencilOpSeparateATI = nullptr;
        const Tally t = tally(frame(0));
        vgl->glStencilOpSeparateATI = separate;
        return t;
    }

    plat::Window* window_ = nullptr;
    EngineRef* e_ = nullptr;
    DisplayRef* display_ = nullptr;
    uint32_t flags_ = 0;
    float light_[3] = {};
    float box_[6] = {};
    BoxCaster caster_{kBox};
    uint32_t buffer_ = 0;
    bool shadowsDrawn_ = false;
};

TEST_P(ShadowVolumePixels, TheBoxLeavesItsShadowOnTheFloorInOneOrTwoPasses) {
    ASSERT_TRUE(r_KitShadows::onePass()) << "Mesa offers ATI_separate_stencil";
    const uint32_t before = shadowPrimitiveCount;
    Tally one = tallyFrame(true);
    ASSERT_TRUE(shadowsDrawn_) << "the kit draws shadow volumes";
    const uint32_t onePassCount = shadowPrimitiveCount - before;
    EXPECT_GT(one.dark, 20);
    EXPECT_GT(one.lit, 200);
    EXPECT_EQ(one.darkWrong, 0);
    EXPECT_EQ(one.litWrong, 0);

    // Without the per-face operations: two draws per part, the same picture.
    const uint32_t middle = shadowPrimitiveCount;
    Tally two = tallyFrame(false);
    EXPECT_EQ(shadowPrimitiveCount - middle, 2 * onePassCount);
    EXPECT_EQ(two.dark, one.dark);
    EXPECT_EQ(two.darkWrong, 0);
    EXPECT_EQ(two.litWrong, 0);
}

// The eye inside the volume of a box behind it: the floor is dark exactly
// where the light's rays meet the box, in one pass and in two.
TEST_P(ShadowVolumePixels, AShadowReachesTheFloorAroundAnEyeStandingInIt) {
    useScene(kLightBehind, kBoxBehind);
    ASSERT_NE(buffer_, 0u);
    ASSERT_TRUE(shadowed(0, 0)) << "the eye's own line of sight is in the shadow";
    for (bool onePass : {true, false}) {
        SCOPED_TRACE(onePass ? "one pass" : "two passes");
        Tally t = tallyFrame(onePass);
        ASSERT_TRUE(shadowsDrawn_);
        EXPECT_GT(t.dark, 400);
        EXPECT_GT(t.lit, 200);
        EXPECT_EQ(t.darkWrong, 0);
        EXPECT_EQ(t.litWrong, 0);
    }
}

// Only what the volume counts in front of the floor's depth may darken it:
// a volume wholly behind the floor leaves the floor lit everywhere.
TEST_P(ShadowVolumePixels, ABoxBehindTheFloorLeavesItLit) {
    useScene(kLightAside, kBoxBeyond);
    ASSERT_NE(buffer_, 0u);
    for (bool onePass : {true, false}) {
        SCOPED_TRACE(onePass ? "one pass" : "two passes");
        Tally t = tallyFrame(onePass);
        ASSERT_TRUE(shadowsDrawn_);
        EXPECT_EQ(t.dark, 0);
        EXPECT_GT(t.lit, 3000);
        EXPECT_EQ(t.litWrong, 0);
    }
}

TEST_P(ShadowVolumePixels, WithShadowsOffTheFloorIsLitEverywhere) {
    Tally off = tally(frame(SceneParams::kNoShadows));
    ASSERT_TRUE(shadowsDrawn_) << "the kit draws shadow volumes";
    EXPECT_GT(off.dark, 20);
    EXPECT_EQ(off.darkWrong, off.dark) << "the shadowed part of the floor is lit";
    EXPECT_EQ(off.litWrong, 0);
}

TEST_P(ShadowVolumePixels, ShowingShadowsDrawsTheVolumeInColour) {
    const std::vector<uint8_t> pixels = frame(SceneParams::kShowShadows);
    ASSERT_TRUE(shadowsDrawn_) << "the kit draws shadow volumes";
    int faces = 0, outline = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const uint8_t* c = at(pixels, x, y);
            if ((c[0] > 100 && c[1] < 40 && c[2] < 40) || (c[2] > 100 && c[0] < 40 && c[1] < 40)) ++faces;
            if (c[0] > 200 && c[1] > 100 && c[2] < 40) ++outline;
        }
    EXPECT_GT(faces, 40) << "red and blue faces";
    EXPECT_GT(outline, 10) << "yellow and orange cap outlines";
}

INSTANTIATE_TEST_SUITE_P(Kits, ShadowVolumePixels, ::testing::Values("r300", "r250", "nv20"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
