// The register-combiner kit (on the GL stand-ins) and the ATI
// fragment-shader kit drawing a floor grid under point lights, called
// directly as the scene drives them, on Mesa's software renderer under
// Xvfb: brighter under a light than towards its radius, nothing outside
// it (the frame holds no ambient light), a highlight on a glossy
// material, a point light's filter map cutting the light where the map is
// black, a spot light lighting only in front of itself (also tilted),
// self-illumination without any light, each channel in its light's and
// texture's colour, and light under an off-centre light.
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "engine/kits/kit_nv.h"
#include "engine/kits/kit_r250.h"
#include "engine/scene/tests/lit_quad_fixture.h"

namespace {

// The older kits work out a light's fall-off per vertex, so their floor is
// a grid of 17 x 17 vertices (5 units apart) rather than the fixture's
// single quad.
class OlderKitPixels : public LitQuadPixels {
protected:
    static constexpr int kSide = 17;
    static constexpr uint32_t kVertices = kSide * kSide;
    static constexpr uint32_t kGridNormalsAt = kVertices * 16;
    static constexpr uint32_t kGridTexcoordsAt = kGridNormalsAt + kVertices * 12;

    void SetUp() override {
        LitQuadPixels::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The combiner kit needs the stand-ins; the buffers stay the
        // client arrays chosen without them.
        plat::gl::allowStandIns(true);
        ASSERT_TRUE(vgl->detectExtensions());
        buildGrid();
    }
    void TearDown() override {
        if (grid_ && bufferManager) bufferManager->freeBuffer(grid_);
        LitQuadPixels::TearDown();
    }
    void buildGrid() {
        std::vector<uint8_t> block(kGridTexcoordsAt + kVertices * 4, 0);
        const uint8_t normal[4] = {128, 128, 0, 255}, tangent[4] = {255, 128, 128, 255},
                      binormal[4] = {128, 255, 128, 255};
        for (uint32_t v = 0; v < kVertices; ++v) {
            const float p[4] = {-40.0f + 5.0f * float(v % kSide), -40.0f + 5.0f * float(v / kSide), kFloorZ, 0.0f};
            std::memcpy(&block[v * 16], p, sizeof p);
            std::memcpy(&block[kGridNormalsAt + v * 4], normal, 4);
            std::memcpy(&block[kGridNormalsAt + kVertices * 4 + v * 8], tangent, 4);
            std::memcpy(&block[kGridNormalsAt + kVertices * 4 + v * 8 + 4], binormal, 4);
        }
        grid_ = bufferManager->createBuffer(uint32_t(block.size()), 0, block.data(), true);
        ASSERT_NE(grid_, 0u);
        for (uint32_t y = 0; y + 1 < kSide; ++y)
            for (uint32_t x = 0; x + 1 < kSide; ++x) {
                const uint32_t a = y * kSide + x;
                for (uint32_t i : {a, a + 1, a + 1 + kSide, a, a + 1 + kSide, a + kSide}) indices_.push_back(i);
            }
        gridStarts_[0] = indices_.data();
        gridLengths_[0] = uint32_t(indices_.size());
    }
    // The fixture's frame with the grid in place of its quad.
    std::vector<Pixel> gridFrame(r_RenderKit& kit, s_Material* m, const std::vector<r_LightData*>& lights) {
        ShaderCallRecord r = record(m);
        r.runStarts = gridStarts_;
        r.runLengths = gridLengths_;
        r.vertexCount = kVertices;
        r.primitiveCount = gridLengths_[0] / 3;
        r.normalOffset = kGridNormalsAt;
        r.tangentOffset = kGridNormalsAt + kVertices * 4;
        r.texcoordOffset = kGridTexcoordsAt;
        if (m && m->selfIllumLayer) r.materialFlags |= s_Material::kSelfIllum;
        const uint32_t arrays[7] = {kVertices, grid_, 0, grid_, kGridNormalsAt, grid_, kGridTexcoordsAt};
        return frame(kit, r, arrays, lights);
    }
    // Each kit in turn, built completely.
    template <class Check>
    void forEachKit(Check check) {
        for (int which = 0; which < 2; ++which) {
            SCOPED_TRACE(which == 0 ? "register combiners" : "ATI fragment shader");
            // No kit may draw with a texture matrix the other one left.
            for (int unit = 3; unit >= 0; --unit) {
                vgl->glActiveTextureARB(GLenum(GL_TEXTURE0_ARB + unit));
                vgl->glMatrixMode(GL_TEXTURE);
                vgl->glLoadIdentity();
            }
            vgl->glMatrixMode(GL_MODELVIEW);
            std::unique_ptr<r_NVLightingKit> kit;
            if (which == 0)
                kit = std::make_unique<r_NVRenderKit>();
            else
                kit = std::make_unique<r_R250RenderKit>();
            ASSERT_TRUE(kit->complete());
            check(*kit);
        }
    }

    uint32_t grid_ = 0;
    std::vector<uint32_t> indices_;
    const uint32_t* gridStarts_[1] = {nullptr};
    uint32_t gridLengths_[1] = {0};
};

TEST_F(OlderKitPixels, BrighterNearTheLightAndNothingOutsideIt) {
    s_Material* white = material("white", 0.0f);
    ASSERT_NE(white, nullptr);
    Light lamp;
    r_LightData light;
    placeLight(lamp, light, 0, 0, 1, 16, 1.0f);
    forEachKit([&](r_NVLightingKit& kit) {
        const std::vector<Pixel> pixels = gridFrame(kit, white, {&light});
        ASSERT_EQ(pixels.size(), size_t(kSize) * kSize);
        const Pixel under = at(pixels, 0, 0), half = at(pixels, 8, 0), near = at(pixels, 14, 0);
        const Pixel beyond = at(pixels, 17.5f, 0);
        EXPECT_GT(under.brightness(), 3 * 180) << under.r;
        EXPECT_GT(under.brightness(), half.brightness() + 3 * 40) << under.r << " vs " << half.r;
        EXPECT_GT(half.brightness(), near.brightness()) << half.r << " vs " << near.r;
        EXPECT_EQ(beyond.brightness(), 0) << beyond.r;
        EXPECT_EQ(at(pixels, -19, -19).brightness(), 0);
    });
}

TEST_F(OlderKitPixels, AGlossyMaterialShowsAHighlightUnderTheLight) {
    s_Material* matte = material("matte", 0.0f);
    s_Material* glossy = material("glossy", 100.0f);
    ASSERT_NE(glossy, nullptr);
    Light lamp;
    r_LightData light;
    placeLight(lamp, light, 0, 0, 2, 16, 0.5f);
    forEachKit([&](r_NVLightingKit& kit) {
        const std::vector<Pixel> dull = gridFrame(kit, matte, {&light});
        const std::vector<Pixel> shiny = gridFrame(kit, glossy, {&light});
        ASSERT_FALSE(dull.empty());
        ASSERT_FALSE(shiny.empty());
        EXPECT_GT(at(shiny, 0, 0).brightness(), at(dull, 0, 0).brightness() + 3 * 30);
        // Away from the highlight both are the same diffuse light.
        EXPECT_NEAR(at(shiny, 10, 0).brightness(), at(dull, 10, 0).brightness(), 3 * 6);
    });
}

// The ATI kit has a filter set-up of its own for point lights (the
// register-combiner kit has its pair of set-up texts): the filter map,
// centred on the light, is black on its left half, so the floor left of
// the light stays dark and the right is lit.
TEST_F(OlderKitPixels, APointLightsFilterMapCutsItsLight) {
    std::vector<uint8_t> tga(18, 0);
    tga[2] = 2;
    tga[12] = 8, tga[14] = 8, tga[16] = 24;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            for (int c = 0; c < 3; ++c) tga.push_back(x < 4 ? 0 : 255);
    {
        std::ofstream out(folder.file("textures/half.tga"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(tga.data()), std::streamsize(tga.size()));
    }
    s_Material* filter = materialOf("@Material \"half\" { @Layer { @Map { filename = \"half\" mip_bias = 0 } } }");
    ASSERT_NE(filter, nullptr);
    s_Material* white = material("white", 0.0f);
    Light lamp;
    r_LightData light;
    placeLight(lamp, light, 0, 0, 4, 16, 1.0f);
    forEachKit([&](r_NVLightingKit& kit) {
        light.material = nullptr;
        const std::vector<Pixel> open = gridFrame(kit, white, {&light});
        light.material = filter;
        const std::vector<Pixel> cut = gridFrame(kit, white, {&light});
        ASSERT_FALSE(open.empty());
        ASSERT_FALSE(cut.empty());
        EXPECT_GT(at(open, -5, 0).brightness(), 3 * 100);
        EXPECT_EQ(at(cut, -5, 0).brightness(), 0) << at(cut, -5, 0).r;
        EXPECT_NEAR(at(cut, 5, 0).brightness(), at(open, 5, 0).brightness(), 3 * 3) << at(cut, 5, 0).r;
    });
}

// A spot light 4 units above the floor with an all-white filter: turned
// towards the floor it lights under itself; turned away, the floor lies
// behind it and its filter pass writes no light there, though the white
// map would give light to any coordinate.
TEST_F(OlderKitPixels, ASpotLightLightsOnlyInFrontOfItself) {
    s_Material* white = material("white", 0.0f);
    Light lamp;
    r_LightData light;
    placeLight(lamp, light, 0, 0, 4, 16, 1.0f);
    lamp.coneAngle = 1.5707964f;  // a quarter turn
    light.material = white;
    // Light to world, then world to light: towards +z (the floor), or
    // turned half round the x axis.
    const float towards[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, kFloorZ - 4};
    const float towardsBack[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 4 - kFloorZ};
    const float away[12] = {1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, kFloorZ - 4};
    const float awayBack[12] = {1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, kFloorZ - 4};
    forEachKit([&](r_NVLightingKit& kit) {
        std::memcpy(lamp.forward, towards, sizeof towards);
        std::memcpy(lamp.reverse, towardsBack, sizeof towardsBack);
        const std::vector<Pixel> facing = gridFrame(kit, white, {&light});
        std::memcpy(lamp.forward, away, sizeof away);
        std::memcpy(lamp.reverse, awayBack, sizeof awayBack);
        const std::vector<Pixel> turned = gridFrame(kit, white, {&light});
        ASSERT_FALSE(facing.empty());
        ASSERT_FALSE(turned.empty());
        EXPECT_GT(at(facing, 0, 0).brightness(), 3 * 180) << at(facing, 0, 0).r;
        EXPECT_GT(at(facing, 2, 2).brightness(), 3 * 100) << at(facing, 2, 2).r;
        EXPECT_EQ(at(turned, 0, 0).brightness(), 0) << at(turned, 0, 0).r;
        EXPECT_EQ(at(turned, 2, 2).brightness(), 0) << at(turned, 2, 2).r;
    });
}

// Self-illumination is drawn after the lights, through the kit's own
// program, at the layer's full colour whether or not a light reaches.
TEST_F(OlderKitPixels, ASelfIlluminatedMaterialShinesWithoutLight) {
    s_Material* glow = materialOf("@Material \"glow\" { @Layer { @Map { filename = \"white\" mip_bias = 0 } } "
                                  "@Layer \"self_illum\" { @Map { filename = \"white\" mip_bias = 0 } } }");
    ASSERT_NE(glow, nullptr);
    ASSERT_NE(glow->selfIllumLayer, nullptr);
    s_Material* white = material("white", 0.0f);
    forEachKit([&](r_NVLightingKit& kit) {
        const std::vector<Pixel> dark = gridFrame(kit, white, {});
        const std::vector<Pixel> glowing = gridFrame(kit, glow, {});
        ASSERT_FALSE(dark.empty());
        ASSERT_FALSE(glowing.empty());
        EXPECT_EQ(at(dark, 0, 0).brightness(), 0);
        EXPECT_GE(at(glowing, 0, 0).brightness(), 3 * 252) << at(glowing, 0, 0).r;
        EXPECT_GE(at(glowing, -15, 12).brightness(), 3 * 252) << at(glowing, -15, 12).r;
    });
}

// Coloured lights and textures through both kits' diffuse set-ups and
// (white texture, white highlight) their highlight set-ups: each channel is
// the white light's on white scaled by its own channel of light and texture.
TEST_F(OlderKitPixels, EachChannelIsLitInItsOwnColour) {
    for (float gloss : {0.0f, 100.0f}) {
        SCOPED_TRACE(gloss);
        s_Material* white = material(gloss > 0 ? "white_glossy" : "white_matte", gloss);
        ASSERT_NE(white, nullptr);
        const auto cases = colourCaseMaterials(gloss);
        Light lamp;
        r_LightData light;
        placeLight(lamp, light, 0, 0, 2, 16, 0.5f);
        forEachKit([&](r_NVLightingKit& kit) {
            setColour(lamp, {1, 1, 1});
            const std::vector<Pixel> reference = gridFrame(kit, white, {&light});
            ASSERT_FALSE(reference.empty());
            for (auto [c, m] : cases) {
                SCOPED_TRACE(c->what);
                setColour(lamp, c->light);
                const std::vector<Pixel> pixels = gridFrame(kit, m, {&light});
                ASSERT_FALSE(pixels.empty());
                expectChannels(reference, pixels, *c, 8);
            }
        });
    }
}

TEST_F(OlderKitPixels, AnOffCentreLightLightsUnderItself) {
    s_Material* white = material("white", 0.0f);
    ASSERT_NE(white, nullptr);
    Light lamp;
    r_LightData light;
    placeLight(lamp, light, 6, -4, 1, 6, 1.0f);
    forEachKit([&](r_NVLightingKit& kit) {
        const std::vector<Pixel> pixels = gridFrame(kit, white, {&light});
        ASSERT_FALSE(pixels.empty());
        expectLitUnderItselfOnly(pixels, 6, -4);
    });
}

TEST_F(OlderKitPixels, ATiltedSpotLightLightsAlongItsAxis) {
    s_Material* white = material("white", 0.0f);
    ASSERT_NE(white, nullptr);
    Light lamp;
    r_LightData light;
    placeLight(lamp, light, 0, 0, 6, 16, 1.0f);
    lamp.coneAngle = 0.5f;
    light.material = white;
    tiltTowardsPlusX(lamp, 6);
    forEachKit([&](r_NVLightingKit& kit) {
        const std::vector<Pixel> pixels = gridFrame(kit, white, {&light});
        ASSERT_FALSE(pixels.empty());
        expectLitAheadOfTiltedSpot(pixels);
    });
}

}  // namespace
