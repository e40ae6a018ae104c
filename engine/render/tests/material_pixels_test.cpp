// Materials drawn through the Engine_* exports: one textured layer, two
// layers multiplied, and an additive layer over what is drawn already.
#include <sys/stat.h>

#include "engine/render/tests/pixel_frame.h"
#include "tests/support/solid_tga.h"

namespace {

constexpr int kSize = 32;

// Handed to Engine_allocVertex by address, so the order and sizes matter: position, texture
// coordinates, colour, 24 bytes without padding.
struct Vertex {
    float xyz[3];
    float uv[2];
    uint8_t rgba[4];
};

class MaterialPixels : public PixelFrame {
protected:
    MaterialPixels() : PixelFrame(kSize, kSize, "material-pixels") {}
    void writeGameFiles() override {
        ::mkdir(folder.file("textures").c_str(), 0700);
        // The numbers are red, green and blue. A map's filename gives the file's name without
        // folder and ending.
        writeSolidTGA(folder.file("textures/blue.tga"), 0, 128, 255);
        writeSolidTGA(folder.file("textures/orange.tga"), 255, 128, 64);
        writeSolidTGA(folder.file("textures/cyan.tga"), 128, 255, 255);
        writeSolidTGA(folder.file("textures/green.tga"), 0, 100, 0);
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
        // The batch is flushed before the vertices are freed, as the triangles refer to them by
        // index.
        Engine_flushPrimitives(e);
        Engine_freeAllVertices(e);
    }
    MaterialRef* material(const char* text) {
        MaterialRef* out[2] = {nullptr, nullptr};
        // The return value is the number of materials read, so a text with one block gives 1.
        EXPECT_EQ(Engine_loadMATMem(e, out, 2, text, 0), 1);
        return out[0];
    }
};

TEST_F(MaterialPixels, OneLayerTwoLayersAndAdditive) {
    MaterialRef* one = material("@Material \"one\" { @Layer { @Map { filename = \"blue\" mip_bias = 0 } } }");
    MaterialRef* two = material(R"(@Material "two" {
        @Layer { @Map { filename = "orange" mip_bias = 0 } }
        @Layer { function = 3 @Map { filename = "cyan" mip_bias = 0 } } })");
    MaterialRef* add = material("@Material \"add\" { @Layer { function = 2 @Map { filename = \"green\" mip_bias = 0 } } }");
    ASSERT_TRUE(one && two && add);

    beginPixelFrame();
    Engine_disable(e, 2);
    const uint8_t white[4] = {255, 255, 255, 255}, darkRed[4] = {100, 0, 0, 255};
    // The quads leave one pixel column free between them (10 and 21), and each is sampled near its
    // middle: 5, 16 and 27. The additive quad must come after the one it is added to.
    quad(one, 0, 10, white);
    quad(two, 11, 21, white);
    quad(Engine_getDefaultMaterial(e), 22, 32, darkRed);
    quad(add, 22, 32, white);
    endPixelFrame();

    EXPECT_PRED2(near, rgb(5, 16), (std::vector<int>{0, 128, 255}));
    // Each channel is a * b / 255: 255 with 128 gives 128, 128 with 255 gives 128, 64 with 255
    // gives 64.
    EXPECT_PRED2(near, rgb(16, 16), (std::vector<int>{128, 128, 64}));  // orange x cyan
    // Grey 128 plus (0, 100, 0) gives 228 in green. Red is 128 rather than 100, so "Default" does
    // not take the dark red of the vertices.
    EXPECT_PRED2(near, rgb(27, 16), (std::vector<int>{128, 228, 128}));  // "Default"'s grey + green
}

}  // namespace
