// Render kits drawing a floor quad under point lights, called directly as
// the scene drives them, on Mesa's software renderer under Xvfb. The
// fragment-program kit: brighter under a light than at nine tenths of its
// radius, a highlight on a glossy material, nothing outside every light,
// each channel in its light's and texture's colour, light under an
// off-centre light and along a tilted spot light's axis. The GL kit: each light's rectangle at the texture's full brightness.
// Tolerances: pixels compare within 3 of 255 per channel where a value is
// exact, and lit means a channel sum above 30.
#include <cmath>

#include "engine/kits/kit_arbfp.h"
#include "engine/kits/kit_gl.h"
#include "engine/scene/tests/lit_quad_fixture.h"

namespace {

constexpr int kLit = 30;

using KitPixels = LitQuadPixels;

TEST_F(KitPixels, GLKitLightsTheLightsRectangleAtFullTexture) {
    s_Material* white = material("white", 0.0f);
    ASSERT_NE(white, nullptr);
    Light lamp;
    r_LightData light;
    placeLight(lamp, light, 0, 0, 1, 8, 1.0f);
    r_GLRenderKit kit;
    const std::vector<Pixel> pixels = frame(kit, white, {&light});
    ASSERT_EQ(pixels.size(), size_t(kSize) * kSize);
    const ScreenRect& rect = light.scissorRect;
    ASSERT_LT(rect.x0 + 2, rect.x1);
    int inside = 0, outside = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const Pixel& p = pixels[size_t(y) * kSize + size_t(x)];
            // Window units equal pixels, the centre at 0.
            const int wx = x - kSize / 2, wy = y - kSize / 2;
            const bool in = wx >= rect.x0 && wx < rect.x1 && wy >= rect.y0 && wy < rect.y1;
            if (in) {
                inside += p.r >= 252 && p.g >= 252 && p.b >= 252;
            } else {
                outside += p.brightness() == 0;
            }
        }
    const int area = (rect.x1 - rect.x0) * (rect.y1 - rect.y0);
    EXPECT_EQ(inside, area);
    EXPECT_EQ(outside, kSize * kSize - area);
}

// Sums of the channels along the floor's x axis through the light.
TEST_F(KitPixels, FragmentProgramKitFallsOffOverTheRadiusWithNothingOutside) {
    s_Material* white = material("white", 0.0f);
    ASSERT_NE(white, nullptr);
    Light lamp;
    r_LightData light;
    placeLight(lamp, light, 0, 0, 1, 16, 1.0f);
    auto* kit = dynamic_cast<r_R300RenderKit*>(renderKit);
    ASSERT_NE(kit, nullptr) << "the fragment-program kit is installed on this driver";
    const std::vector<Pixel> pixels = frame(*kit, white, {&light});
    ASSERT_EQ(pixels.size(), size_t(kSize) * kSize);
    const Pixel under = at(pixels, 0, 0), near = at(pixels, 0.9f * 16, 0), beyond = at(pixels, 0, 18);
    EXPECT_GT(under.brightness(), 3 * 200) << under.r;
    EXPECT_GT(near.brightness(), 0);
    EXPECT_GT(under.brightness(), near.brightness() + 3 * 50) << under.r << " vs " << near.r;
    EXPECT_EQ(beyond.brightness(), 0) << beyond.r;
}

TEST_F(KitPixels, FragmentProgramKitShowsAHighlightOnAGlossyMaterial) {
    s_Material* matte = material("matte", 0.0f);
    s_Material* glossy = material("glossy", 50.0f);
    ASSERT_TRUE(matte && glossy);
    Light lamp;
    r_LightData light;
    placeLight(lamp, light, 0, 0, 2, 16, 0.5f);
    auto* kit = dynamic_cast<r_R300RenderKit*>(renderKit);
    ASSERT_NE(kit, nullptr);
    const std::vector<Pixel> dull = frame(*kit, matte, {&light});
    const std::vector<Pixel> shiny = frame(*kit, glossy, {&light});
    ASSERT_FALSE(dull.empty() || shiny.empty());
    // At the highlight's centre, and well away from it where only the
    // diffuse term is left.
    EXPECT_GT(at(shiny, 0, 0).brightness(), at(dull, 0, 0).brightness() + 3 * 30);
    EXPECT_NEAR(at(shiny, 10, 0).brightness(), at(dull, 10, 0).brightness(), 3 * 6);
}

// A light with attenuation mode 2 after one of mode 0 with a wider reach:
// it must not light with the first light's parameters.
TEST_F(KitPixels, ALightOfModeTwoFallsOffOverItsOwnRange) {
    s_Material* white = material("white", 0.0f);
    ASSERT_NE(white, nullptr);
    Light lamps[2];
    r_LightData lights[2];  // drawn in this order
    placeLight(lamps[0], lights[0], -10, -10, 1, 12, 1.0f);
    placeLight(lamps[1], lights[1], 10, 10, 1, 4, 1.0f);
    lamps[1].attenuation = 2;
    auto* kit = dynamic_cast<r_R300RenderKit*>(renderKit);
    ASSERT_NE(kit, nullptr);
    const std::vector<Pixel> pixels = frame(*kit, white, {&lights[0], &lights[1]});
    ASSERT_FALSE(pixels.empty());
    EXPECT_GT(at(pixels, 10, 10).brightness(), 3 * 200);
    // Inside the second light's rectangle, beyond its radius.
    EXPECT_EQ(at(pixels, 13.2f, 13.2f).brightness(), 0);
}

// A light filter whose left half is clear: the mask pass writes it into
// destination alpha with the program of its kind of light, and the light
// adds only where it lets through. A point light lays the filter over the
// cube around it, a spot light projects it along its axis (here towards
// the floor).
TEST_F(KitPixels, ALightsFilterLetsItsLightThroughItsOpaquePartOnly) {
    s_Material* white = material("white", 0.0f);
    s_Material* filter = material("half_mask", 0.0f, "half_mask");
    ASSERT_TRUE(white && filter);
    auto* kit = dynamic_cast<r_R300RenderKit*>(renderKit);
    ASSERT_NE(kit, nullptr);
    for (float cone : {0.0f, 1.5707964f}) {  // point, and a quarter-turn spot
        Light lamp;
        lamp.coneAngle = cone;
        r_LightData light;
        placeLight(lamp, light, 0, 0, 4, 16, 1.0f);
        light.setMaterial(filter);
        const std::vector<Pixel> pixels = frame(*kit, white, {&light});
        ASSERT_FALSE(pixels.empty());
        EXPECT_EQ(at(pixels, -2, 1).brightness(), 0) << "cone " << cone;
        EXPECT_GT(at(pixels, 2, 1).brightness(), 3 * 100) << "cone " << cone;
    }
}

// The two kits light the same regions, within this tolerance: the GL kit
// lights the light's whole rectangle, the fragment-program kit the part of
// it within the light's reach; both leave everything outside unlit.
TEST_F(KitPixels, GLKitLightsWhereTheFragmentProgramKitDoes) {
    s_Material* white = material("white", 0.0f);
    ASSERT_NE(white, nullptr);
    Light lamp;
    r_LightData light;
    placeLight(lamp, light, 4, -4, 1, 10, 1.0f);
    auto* r300 = dynamic_cast<r_R300RenderKit*>(renderKit);
    ASSERT_NE(r300, nullptr);
    r_GLRenderKit gl;
    const std::vector<Pixel> programs = frame(*r300, white, {&light});
    const std::vector<Pixel> fixed = frame(gl, white, {&light});
    ASSERT_FALSE(programs.empty() || fixed.empty());
    const ScreenRect& rect = light.scissorRect;
    int litByPrograms = 0, litByBoth = 0, litOutside = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const size_t i = size_t(y) * kSize + size_t(x);
            const bool a = programs[i].brightness() > kLit, b = fixed[i].brightness() > kLit;
            const int wx = x - kSize / 2, wy = y - kSize / 2;
            const bool in = wx >= rect.x0 && wx < rect.x1 && wy >= rect.y0 && wy < rect.y1;
            litByPrograms += a;
            litByBoth += a && b;
            litOutside += !in && (a || b);
        }
    EXPECT_GT(litByPrograms, 100);
    EXPECT_EQ(litByBoth, litByPrograms);
    EXPECT_EQ(litOutside, 0);
}

// Coloured lights and textures: each channel of the lit floor is the white
// light's on white scaled by the light's and the texture's channel of that
// name, in the diffuse program and (with the white texture, the highlight
// being white) in the highlight program. Away from the centre so that no
// channel saturates.
TEST_F(KitPixels, FragmentProgramKitLightsEachChannelInItsOwnColour) {
    auto* kit = dynamic_cast<r_R300RenderKit*>(renderKit);
    ASSERT_NE(kit, nullptr);
    for (float gloss : {0.0f, 50.0f}) {
        SCOPED_TRACE(gloss);
        s_Material* white = material(gloss > 0 ? "white_glossy" : "white_matte", gloss);
        ASSERT_NE(white, nullptr);
        Light lamp;
        r_LightData light;
        placeLight(lamp, light, 0, 0, 2, 16, 0.5f);
        const std::vector<Pixel> reference = frame(*kit, white, {&light});
        ASSERT_FALSE(reference.empty());
        for (auto [c, m] : colourCaseMaterials(gloss)) {
            SCOPED_TRACE(c->what);
            setColour(lamp, c->light);
            const std::vector<Pixel> pixels = frame(*kit, m, {&light});
            ASSERT_FALSE(pixels.empty());
            expectChannels(reference, pixels, *c, 6);
        }
    }
}

TEST_F(KitPixels, FragmentProgramKitLightsUnderAnOffCentreLight) {
    s_Material* white = material("white", 0.0f);
    ASSERT_NE(white, nullptr);
    auto* kit = dynamic_cast<r_R300RenderKit*>(renderKit);
    ASSERT_NE(kit, nullptr);
    Light lamp;
    r_LightData light;
    placeLight(lamp, light, 6, -4, 1, 6, 1.0f);
    const std::vector<Pixel> pixels = frame(*kit, white, {&light});
    ASSERT_FALSE(pixels.empty());
    expectLitUnderItselfOnly(pixels, 6, -4);
}

TEST_F(KitPixels, FragmentProgramKitLightsAlongATiltedSpotsAxis) {
    s_Material* white = material("white", 0.0f);
    ASSERT_NE(white, nullptr);
    Light lamp;
    r_LightData light;
    placeLight(lamp, light, 0, 0, 6, 16, 1.0f);
    lamp.coneAngle = 0.5f;
    light.setMaterial(white);
    tiltTowardsPlusX(lamp, 6);
    auto* kit = dynamic_cast<r_R300RenderKit*>(renderKit);
    ASSERT_NE(kit, nullptr);
    const std::vector<Pixel> pixels = frame(*kit, white, {&light});
    ASSERT_FALSE(pixels.empty());
    expectLitAheadOfTiltedSpot(pixels);
}

}  // namespace
