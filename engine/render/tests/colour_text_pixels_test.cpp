// Colour-coded text drawn through the font code and the Engine_* exports:
// each character's quad shows its code's colour in a saved frame, and a
// glyph cut from the texture's dark half stays dark.
#include <sys/stat.h>

#include <cstdio>

#include "engine/render/tests/pixel_frame.h"
#include "engine/runtime/shared/colour_font.h"

namespace {

class ColourTextPixels : public PixelFrame {
protected:
    ColourTextPixels() : PixelFrame(40, 16, "colour-text-pixels") {}
    // An 8 x 8 24-bit TGA: columns 0 to 3 white, 4 to 7 black.
    void writeGameFiles() override {
        ::mkdir(folder.file("textures").c_str(), 0700);
        std::vector<uint8_t> bytes(18, 0);
        bytes[2] = 2;
        bytes[12] = 8, bytes[14] = 8, bytes[16] = 24;
        for (int i = 0; i < 64; ++i) {
            const uint8_t v = i % 8 < 4 ? 255 : 0;
            bytes.insert(bytes.end(), {v, v, v});
        }
        std::FILE* f = std::fopen(folder.file("textures/glyphs.tga").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
};

TEST_F(ColourTextPixels, EachCharacterInItsCodesColour) {
    MaterialRef* material =
        keptMaterial("@Material \"glyphs\" { @Layer { @Map { filename = \"glyphs\" mip_bias = 0 } } }");
    ASSERT_NE(material, nullptr);

    // Glyphs 4 texels wide in the white half, drawn 1.5 times as wide; "k"
    // is cut from the black half.
    FontGlyphRecord font;
    font.material = material;
    font.cellHeight = 8;
    font.characterWidth = 4;
    for (uint16_t& w : font.widths) w = 4;
    font.columns['k'] = 4;

    beginPixelFrame();
    EXPECT_EQ(qx_Font::drawString(font, 1.5f, 1.0f, "^2a^1b^x^4ck", 0.0f, 4.0f), 36);
    endPixelFrame();

    // a green; b, the caret and x red (the caret has no digit); c blue; k dark.
    const std::vector<int> want[6] = {{0, 255, 0}, {255, 0, 0}, {255, 0, 0}, {255, 0, 0}, {0, 0, 255}, {0, 0, 0}};
    for (int i = 0; i < 6; ++i) EXPECT_PRED2(near, rgb(6 * i + 3, 8), want[i]) << "glyph " << i;
    EXPECT_PRED2(near, rgb(38, 8), (std::vector<int>{0, 0, 0}));  // nothing after the text
    EXPECT_PRED2(near, rgb(3, 1), (std::vector<int>{0, 0, 0}));   // nor above it
}

}  // namespace
