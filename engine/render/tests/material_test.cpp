// Materials and their layers read from ".mat" text: flag words, state bits,
// colour operations, and the GL calls each layer function makes per pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/render/display.h"
#include "engine/render/material.h"
#include "engine/render/material_layer.h"
#include "engine/render/material_manager.h"
#include "engine/render/renderer.h"
#include "engine/render/renderer_state.h"
#include "engine/render/tests/recording_gl.h"

namespace {

std::string enumName(GLenum e) {
    switch (e) {
        case GL_SRC_ALPHA: return "SRC_ALPHA";
        case GL_ONE_MINUS_SRC_ALPHA: return "ONE_MINUS_SRC_ALPHA";
        case GL_ONE: return "ONE";
        case GL_ZERO: return "ZERO";
        case GL_DST_COLOR: return "DST_COLOR";
        case GL_MODULATE: return "MODULATE";
        case GL_REPLACE: return "REPLACE";
        case GL_DECAL: return "DECAL";
        case GL_ADD: return "ADD";
        case GL_BLEND: return "BLEND";
        case GL_COLOR_ARRAY: return "COLOR_ARRAY";
        default: return std::to_string(e);
    }
}

// Recorders that keep the arguments this test looks at.
void blendFunc(GLenum s, GLenum d) { RecordingGL::calls().push_back("blend " + enumName(s) + " " + enumName(d)); }
// Target and parameter name are dropped, so each glTexEnvf call is recorded as a mode. The enum
// arrives as a float and is small enough to convert back exactly.
void texEnvf(GLenum, GLenum, GLfloat mode) { RecordingGL::calls().push_back("mode " + enumName(GLenum(mode))); }
void enable(GLenum cap) { RecordingGL::calls().push_back("enable " + enumName(cap)); }
void enableClient(GLenum cap) { RecordingGL::calls().push_back("client " + enumName(cap)); }

class Materials : public ::testing::Test {
protected:
    // The four recorders go in before initialize(), with a display set as current; what the start
    // itself records is then cleared, so tests begin with an empty list.
    void SetUp() override {
        rcore::resetImmediateState();
        rcore::state().current = &display;
        rcore::state().sharedContext = &display;
        vgl->glBlendFunc = blendFunc;
        vgl->glTexEnvf = texEnvf;
        vgl->glEnable = enable;
        vgl->glEnableClientState = enableClient;
        ASSERT_TRUE(materialManager().initialize());
        RecordingGL::calls().clear();
    }
    // The materials go while the display is still current; then the state gives up its address,
    // since the display is a member of this fixture.
    void TearDown() override {
        materialManager().destroy();
        rcore::state().current = nullptr;
        rcore::state().sharedContext = nullptr;
        rcore::resetImmediateState();
    }
    // Reads without replacing: a name already held returns the old material and its block is
    // ignored. Texts that differ must therefore use different names, which is why tests build
    // names from a counter or from the items.
    s_Material* read(const std::string& text) {
        std::vector<s_Material*> out;
        EXPECT_TRUE(rcore::loadMATMem(out, text.c_str(), false));
        return out.empty() ? nullptr : out.front();
    }
    // The calls recorded since the last look, joined.
    static std::string recorded() {
        std::string all;
        // Picks calls by prefix, so other GL calls do not enter the comparison. The list is
        // cleared afterwards; a call whose result is unused serves to drop earlier records.
        for (const std::string& c : RecordingGL::calls())
            if (c.rfind("blend", 0) == 0 || c.rfind("mode", 0) == 0 || c.rfind("enable", 0) == 0 ||
                c.rfind("client", 0) == 0)
                all += (all.empty() ? "" : ", ") + c;
        RecordingGL::calls().clear();
        return all;
    }
    RecordingGL gl;
    EngineDisplay display;
};

// Back-face culling, 0x20, is the default; FRONT gives 0x10, NONE and TWOSIDED neither. The later
// of two items wins, and an unknown word or a value of the wrong kind leaves the default. Other
// keywords add bits: sky 0x2, alpha_test 0x4 and no_fog 0x200 make 0x226 together with 0x20.
TEST_F(Materials, KeywordsSetTheirBitsAndCompileDerivesTheRest) {
    // Otherwise layers made here would start from the vertex colours and put 0x80 into the
    // material's flags.
    rcore::state().block.vertexColours = 0;
    struct Case {
        const char* items;
        uint32_t flags;
    } cases[] = {
        {"", 0x29},  // no layer: no shade map, no opaque layer
        {"@System {}", 0x20},
        {"culling = FRONT @System {}", 0x10},
        {"culling = front @System {}", 0x10},
        {"culling = NONE @System {}", 0x0},
        {"culling = TWOSIDED @System {}", 0x0},
        {"culling = FRONT culling = BACK @System {}", 0x20},
        {"culling = SIDEWAYS @System {}", 0x20},
        {"culling = \"FRONT\" @System {}", 0x20},  // a string is not an identifier
        {"cast_shadows = 0 @System {}", 0x8020},
        {"cast_shadows = 0 cast_shadows = 1 @System {}", 0x20},
        {"sky = 1 alpha_test = 1 no_fog = 1 @System {}", 0x226},
        {"no_zclip = 1 use_object_time = 1 flare = 1 @System {}", 0x4C20},
        {"portal = 1 csg_cull = 1 SURF_CULL = 1 visibility_clip = 1 @System {}", 0xE0010020},
        {"sky = 1 sky = 0 @System {}", 0x20},
        {"sky = \"yes\" @System {}", 0x20},
        {"@Layer { function = 2 }", 0x28},                    // additive only: no opaque layer
        {"@Layer { function = 2 } @System {}", 0x20},          // an opaque one anywhere clears it
        {"@Layer \"self_illum\" { }", 0x1021},  // an opaque self-illumination layer
        {"@System {} @Wobble {}", 0x20},                       // unknown block types add nothing
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string name = "m" + std::to_string(n++);
        s_Material* m = read("@Material \"" + name + "\" { " + c.items + " }");
        ASSERT_NE(m, nullptr) << c.items;
        EXPECT_EQ(m->flags, c.flags) << c.items;
        EXPECT_EQ(rcore::getMaterialFlags(m), c.flags);
    }
}

TEST_F(Materials, GlossinessIsClampedHundredths) {
    // The value is divided by 100 and clamped to 0 to 1: 250 gives 2.5 and ends as 1, -5 ends as
    // 0, 50 gives 0.5.
    struct { float value; float glossiness; } cases[] = {{250, 1.0f}, {-5, 0.0f}, {50, 0.5f}};
    for (auto& c : cases) {
        char text[96];
        std::snprintf(text, sizeof text, "@Material \"g%g\" { glossiness = %g }", double(c.value), double(c.value));
        s_Material* m = read(text);
        ASSERT_NE(m, nullptr);
        EXPECT_FLOAT_EQ(m->glossiness, c.glossiness) << c.value;
    }
    // The second description is a number and is ignored, so the text before it stays.
    s_Material* d = read("@Material \"described\" { description = \"stone wall\" description = 3 }");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->description, "stone wall");
}

TEST_F(Materials, LayerRolesAndTypeNames) {
    // Role names match in any case, as "BUMP" replaces "bump", but type names do not: "@layer"
    // makes no layer. The bump layer is held in bumpLayer alone; its 0x4 bit is off, while the
    // loop below expects that bit on each member of layers.
    s_Material* m = read(R"(@Material "roles" {
        @Layer "bump" { } @Layer "BUMP" { function = 3 } @Layer "self_illum" { }
        @Layer { } @LAYER0 "base" { } @ShadeMap { } @Fog { } @layer { } @System { }
    })");
    ASSERT_NE(m, nullptr);
    // The second bump block replaced the first; layers keep block order.
    ASSERT_NE(m->bumpLayer, nullptr);
    EXPECT_EQ(static_cast<s_glShaderLayer*>(m->bumpLayer)->function(), 3u);
    EXPECT_EQ(m->bumpLayer->getFlags() & 0xC, 0x8u);
    ASSERT_NE(m->selfIllumLayer, nullptr);
    std::vector<std::string> types;
    for (s_MaterialLayer* l : m->layers) {
        types.push_back(l->getTypeName());
        EXPECT_EQ(l->getFlags() & 0x5, 0x5u);  // mip levels, may be compressed
    }
    EXPECT_EQ(types, (std::vector<std::string>{"Layer", "Layer", "ShadeMap", "Fog", "System"}));
    EXPECT_EQ(m->flags & 0x3000, 0x3000u);
    EXPECT_EQ(createLayer("layer"), nullptr);
    EXPECT_EQ(createLayer(nullptr), nullptr);
}

TEST_F(Materials, ShaderLayerStateBits) {
    rcore::state().block.vertexColours = 0;
    // The low byte tells how a layer may be drawn: 0x44 as a pass of its own, 0x88 as a further
    // unit over another layer, 0xCC either way. Adding in a further unit needs hasTextureEnvAdd,
    // so without it function 2 falls from 0xCC to 0x44. 0x2 marks a colour of its own. Function 7
    // keeps 7 & 3 = 3.
    struct { const char* items; bool addSupported; uint32_t state; } cases[] = {
        {"", true, 0x80C1},
        {"function = 1", true, 0xCC},
        {"function = 3", true, 0xCC},
        {"function = 2", true, 0xCC},
        {"function = 2", false, 0x44},
        {"function = 2 generateRGBA(1, 0, 0, 1)", false, 0x46},
        {"generateRGBA(1, 0, 0, 1)", true, 0x8043},
        {"function = 7", true, 0xCC},  // bits 0-1 of the number: multiply
    };
    for (auto& c : cases) {
        // Set before the read, since the layer's state is worked out while the text is loaded.
        vgl->hasTextureEnvAdd = c.addSupported;
        s_Material* m = read(std::string("@Material \"s") + c.items + std::to_string(c.addSupported) +
                             "\" { @Layer { " + c.items + " } }");
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(m->layers.size(), 1u);
        EXPECT_EQ(m->layers[0]->getState(), c.state) << c.items << " " << c.addSupported;
    }
    // Layers made while vertex colours are on start from them.
    rcore::state().block.vertexColours = 1;
    s_Material* tinted = read("@Material \"tinted\" { @Layer { } }");
    ASSERT_NE(tinted, nullptr);
    // 0xA043 is the 0x8043 of a coloured layer plus 0x2000 for vertex colours; the material itself
    // gets 0x80.
    EXPECT_EQ(tinted->layers[0]->getState(), 0xA043u);
    EXPECT_EQ(tinted->flags & 0x80, 0x80u);
    // A constant colour of its own does not use the vertex colours.
    s_Material* red = read("@Material \"red\" { @Layer { generateRGBA(1, 0, 0, 1) } }");
    ASSERT_NE(red, nullptr);
    auto* layer = static_cast<s_glShaderLayer*>(red->layers[0]);
    EXPECT_EQ(layer->shaderBits & 0x30, 0x20u);
    uint8_t rgba[4] = {9, 9, 9, 9};
    layer->applyColourOps(rgba);
    EXPECT_EQ((std::vector<int>{rgba[0], rgba[1], rgba[2], rgba[3]}), (std::vector<int>{255, 0, 0, 255}));
}

TEST_F(Materials, ColourOperationsPackKeepingTheHue) {
    // Channels are packed as value * 255, rounded: 0.5 gives 128, 0.75 gives 191. Colours above 1
    // are divided by the largest, which keeps their ratio: (2, 1, 0.5) becomes (1, 0.5, 0.25), or
    // 255, 128, 64; alpha is clamped apart, 1.5 to 255. scaleRGBA multiplies by 1 plus its
    // argument, so 0.5 with 1, 0 and -1 gives 1, 0.5 and 0. generateRGB leaves the alpha and
    // generateA the colour as it was.
    struct { const char* calls; std::vector<int> start, rgba; } cases[] = {
        {"generateRGBA(2, 1, 0.5, 1.5)", {0, 0, 0, 0}, {255, 128, 64, 255}},
        {"generateRGB(0.5, 0.25, 1)", {0, 0, 0, 51}, {128, 64, 255, 51}},
        {"generateA(0.5)", {10, 20, 30, 40}, {10, 20, 30, 128}},
        {"generateRGBA(0.5, 0.5, 0.5, 0.5) addRGBA(0.25, 0, -1, 0)", {0, 0, 0, 0}, {191, 128, 0, 128}},
        {"generateRGBA(0.5, 0.5, 0.5, 0.5) scaleRGBA(1, 0, -1, 0)", {0, 0, 0, 0}, {255, 128, 0, 128}},
        {"generateRGBA(\"nowave\", 0.2, 0.2, 0.2, 1)", {0, 0, 0, 0}, {51, 51, 51, 255}},
        {"generateRGBA(1, 1) generateRGBA(\"w\")", {0, 0, 0, 0}, {255, 255, 255, 255}},
    };
    int n = 0;
    for (auto& c : cases) {
        s_Material* m = read("@Material \"c" + std::to_string(n++) + "\" { @Layer { " + c.calls + " } }");
        ASSERT_NE(m, nullptr);
        auto* layer = static_cast<s_glShaderLayer*>(m->layers[0]);
        uint8_t rgba[4];
        for (int i = 0; i < 4; ++i) rgba[i] = uint8_t(c.start[size_t(i)]);
        layer->applyColourOps(rgba);
        EXPECT_EQ((std::vector<int>{rgba[0], rgba[1], rgba[2], rgba[3]}), c.rgba) << c.calls;
    }
}

TEST_F(Materials, ApplyOfEachFunctionAloneAndAsSecondUnit) {
    rcore::state().block.vertexColours = 0;
    // With 0x444 the layer is a pass of its own and blends with the frame buffer; with 0x488 it is
    // a further unit and does its mixing through the texture mode. Function 0 needs no blending
    // and replaces in both of its rows.
    struct { uint32_t function; uint32_t passFlags; const char* calls; } cases[] = {
        {0, 0x80C1 & ~0x88u, "mode REPLACE"},
        {0, 0x488, "mode REPLACE"},
        {1, 0x444, "enable BLEND, blend SRC_ALPHA ONE_MINUS_SRC_ALPHA, mode REPLACE"},
        {1, 0x488, "mode DECAL"},
        {2, 0x444, "enable BLEND, blend SRC_ALPHA ONE, mode REPLACE"},
        {2, 0x488, "mode ADD"},
        {3, 0x444, "enable BLEND, blend DST_COLOR ZERO, mode REPLACE"},
        {3, 0x488, "mode MODULATE"},
    };
    for (auto& c : cases) {
        // Rows of one function share a name and so one material, which works because the block is
        // the same and only the pass flags differ.
        s_Material* m = read("@Material \"f" + std::to_string(c.function) + "\" { @Layer { function = " +
                             std::to_string(c.function) + " } }");
        ASSERT_NE(m, nullptr);
        recorded();
        EXPECT_TRUE(m->layers[0]->apply(c.passFlags));
        EXPECT_EQ(recorded(), c.calls) << c.function << " " << std::hex << c.passFlags;
    }
    // A layer of its own colour modulates it; a ShadeMap picks its unit.
    s_Material* own = read("@Material \"own\" { @Layer { function = 2 generateRGB(1, 0, 0) } @ShadeMap { } }");
    ASSERT_NE(own, nullptr);
    recorded();
    // 0x446 is 0x444 with 0x2, the bit of an own colour, which turns REPLACE into MODULATE.
    own->layers[0]->apply(0x446);
    EXPECT_EQ(recorded(), "enable BLEND, blend SRC_ALPHA ONE, mode MODULATE");
    EXPECT_TRUE(own->layers[1]->apply(0x44C));
    EXPECT_EQ(recorded(), "blend DST_COLOR ZERO, mode REPLACE");
    EXPECT_TRUE(own->layers[1]->apply(0x488));
    EXPECT_EQ(recorded(), "mode MODULATE");
    // Refused: 0x40 and 0x80 are both set here, while 0x44C has the first alone and 0x488 the
    // second.
    EXPECT_FALSE(own->layers[1]->apply(0x4CC));
    // Vertex colours, when the stream has them, go in as the colour array.
    rcore::state().block.vertexColours = 1;
    s_Material* tinted = read("@Material \"tint\" { @Layer { } }");
    ASSERT_NE(tinted, nullptr);
    const uint8_t colours[4] = {1, 2, 3, 4};
    // The stream is given the address of a local array, so it is set back to null at the end of
    // the test.
    rcore::state().block.colours = colours;
    recorded();
    tinted->layers[0]->apply(0x2443);
    EXPECT_EQ(recorded(), "client COLOR_ARRAY, mode MODULATE");
    // This is 0x2443 plus 0x10000: no colour array is enabled, yet the texture still modulates.
    tinted->layers[0]->apply(0x12443);  // the caller's own arrays
    EXPECT_EQ(recorded(), "mode MODULATE");
    rcore::state().block.colours = nullptr;
}

TEST_F(Materials, FogWithEqualStartAndEndAndShadeMapWithoutPixels) {
    s_glFogLayer fog;
    fog.prepare();
    EXPECT_EQ(fog.getState(), 0x46u);
    // Four floats for each position; the third ones are 1 and 5, one on each side of the fog
    // distance 2.
    const float positions[8] = {0, 0, 1, 0, 0, 0, 5, 0};
    r_StreamState& ds = rcore::state().block;
    ds.positions = positions;
    ds.vertexCount = 2;
    // Equal start and end make the fog range zero wide, so a division by it would be a division by
    // 0; apply() must still succeed and set up its blending and colour array.
    ds.fogStart = ds.fogEnd = 2.0f;
    recorded();
    EXPECT_TRUE(fog.apply(0));
    EXPECT_EQ(recorded(), "blend SRC_ALPHA ONE_MINUS_SRC_ALPHA, mode MODULATE, client COLOR_ARRAY");
    s_glShadeMapPallet page;
    page.prepare();  // nothing to upload yet
    EXPECT_EQ(page.texture, 0u);
    EXPECT_EQ(std::count(RecordingGL::calls().begin(), RecordingGL::calls().end(), "glTexImage2D"), 0);
    ds.positions = nullptr;
    ds.vertexCount = 0;
}

// A page keeps its texels, so a release (the context going) and a new
// prepare make its texture again.
TEST_F(Materials, ShadeMapPageIsMadeAgainAfterARelease) {
    std::vector<uint8_t> texels(size_t(s_glShadeMapPallet::kSide) * s_glShadeMapPallet::kSide * 4, 9);
    // Hands out the name 5, so that a made texture differs from the 0 of a released one.
    vgl->glGenTextures = [](GLsizei, GLuint* names) { names[0] = 5; };
    s_glShadeMapPallet page;
    page.setPixels(0, 0, texels.data());
    // Zeroed after setPixels(); the 9 found at the end shows that the page holds its own copy.
    texels.assign(texels.size(), 0);  // the caller's block may go
    auto uploads = [] {
        return std::count(RecordingGL::calls().begin(), RecordingGL::calls().end(), "glTexImage2D");
    };
    RecordingGL::calls().clear();
    page.prepare();
    EXPECT_EQ(uploads(), 1);
    page.prepare();  // nothing new
    EXPECT_EQ(uploads(), 1);
    page.release();
    EXPECT_EQ(page.texture, 0u);
    page.prepare();
    // The count runs on from the first upload: one before the release and one after it.
    EXPECT_EQ(uploads(), 2);
    EXPECT_EQ(page.pixels.front(), 9);
}

}  // namespace
