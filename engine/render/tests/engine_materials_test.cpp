// Materials through the Engine_* exports: pointers the game hands back
// after the material went, materials still held when the engine stops, and
// the fallback grey of "Default" and of a missing texture on every kit.
// Needs a display: runs under Xvfb with Mesa's software renderer.
#include <sys/stat.h>

#include <cstdlib>

#include "engine/render/material.h"
#include "engine/kits/render_kit_choice.h"
#include "engine/render/renderer.h"
#include "engine/render/tests/log_capture.h"
#include "engine/render/tests/pixel_frame.h"

namespace {

constexpr int kSize = 16;

struct Vertex {
    float xyz[3];
    float uv[2];
    uint8_t rgba[4];
};

class EngineMaterials : public PixelFrame {
protected:
    EngineMaterials() : PixelFrame(kSize, kSize, "engine-materials") {}
    void writeGameFiles() override { ::mkdir(folder.file("textures").c_str(), 0700); }
    // A quad over the window's columns x0 to x1 in white vertex colours.
    void quad(MaterialRef* material, float x0, float x1) {
        ASSERT_TRUE(Engine_selectMaterial(e, material, true));
        Vertex corners[4] = {{{x0, 0, 0}, {0, 0}, {255, 255, 255, 255}},
                             {{x1, 0, 0}, {8, 0}, {255, 255, 255, 255}},
                             {{x1, kSize, 0}, {8, 8}, {255, 255, 255, 255}},
                             {{x0, kSize, 0}, {0, 8}, {255, 255, 255, 255}}};
        int32_t v[4];
        for (int i = 0; i < 4; ++i) v[i] = Engine_allocVertex(e, &corners[i]);
        const int32_t indices[6] = {v[0], v[1], v[2], v[0], v[2], v[3]};
        Engine_drawPrimitives(e, indices, 6);
        Engine_flushPrimitives(e);
        Engine_freeAllVertices(e);
    }
};

TEST_F(EngineMaterials, APointerToAGoneMaterialIsRefused) {
    MaterialRef* out[1] = {nullptr};
    ASSERT_EQ(Engine_loadMATMem(e, out, 1, "@Material \"gone\" { @System {} }", 0), 1);
    MaterialRef* gone = out[0];
    Engine_refMaterial(e, gone);
    Engine_derefMaterial(e, gone);
    ASSERT_FALSE(Engine_isMaterialValid(e, gone));

    LogCapture log;
    beginPixelFrame();
    EXPECT_FALSE(Engine_selectMaterial(e, gone, true));
    EXPECT_NE(log.find("^1Engine_selectMaterial: "), "");
    EXPECT_EQ(Engine_getMaterialName(e, gone), nullptr);
    EXPECT_EQ(Engine_getMaterialFlags(e, gone), 0u);
    int32_t size[2] = {7, 7};
    EXPECT_FALSE(Engine_getMaterialDimensions(e, size, gone));
    log.lines().clear();
    Engine_derefMaterial(e, gone);
    EXPECT_NE(log.find("^1material "), "");
    // A live one still draws.
    EXPECT_TRUE(Engine_selectMaterial(e, Engine_getDefaultMaterial(e), true));
    endPixelFrame();
}

TEST_F(EngineMaterials, MaterialsHeldAtShutdownStayWithTheirHolders) {
    MaterialRef* out[1] = {nullptr};
    ASSERT_EQ(Engine_loadMATMem(e, out, 1, "@Material \"held\" { @System {} }", 0), 1);
    auto* held = reinterpret_cast<s_Material*>(out[0]);
    Engine_refMaterial(e, out[0]);
    LogCapture log;
    Engine_destroyDisplay(e, display);
    display = nullptr;
    Engine_shutdown(e);
    EXPECT_TRUE(log.has("\tMaterial leak: held"));
    // The holder's pointer still names the material, emptied of its layers,
    // which no entry draws or names any more.
    EXPECT_EQ(held->name, "held");
    EXPECT_EQ(held->refCount, 1);
    EXPECT_TRUE(held->layers.empty());
    EXPECT_FALSE(Engine_isMaterialValid(e, out[0]));
    EXPECT_EQ(Engine_getMaterialName(e, out[0]), nullptr);
    // Its holder's release frees it, also across a new start.
    ASSERT_TRUE(Engine_initialize(e, nullptr));
    Engine_derefMaterial(e, out[0]);
    EXPECT_EQ(rcore::findMaterial("held", false), nullptr);
}

// "Default" is one untextured layer of grey, whatever the vertex colours;
// a material whose texture is missing draws the same fallback.
class FallbackGrey : public EngineMaterials, public testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        ::setenv(kRenderKitVariable, GetParam(), 1);
        EngineMaterials::SetUp();
    }
    void TearDown() override {
        EngineMaterials::TearDown();
        ::unsetenv(kRenderKitVariable);
    }
};

TEST_P(FallbackGrey, DefaultAndAMissingTextureDrawGrey) {
    MaterialRef* missing = Engine_findMaterial(e, "no_such_texture", true);
    ASSERT_NE(missing, nullptr);
    Engine_refMaterial(e, missing);
    beginPixelFrame();
    Engine_disable(e, 2);
    quad(Engine_getDefaultMaterial(e), 0, 8);
    quad(missing, 8, 16);
    endPixelFrame();
    EXPECT_PRED2(near, rgb(4, 8), (std::vector<int>{128, 128, 128}));
    EXPECT_PRED2(near, rgb(12, 8), (std::vector<int>{128, 128, 128}));
    Engine_derefMaterial(e, missing);
}

INSTANTIATE_TEST_SUITE_P(EveryKit, FallbackGrey, testing::Values("r300", "r250", "nv20", "gl"));

}  // namespace
