#include "tvx/interface/bitmap_font.h"
#include "tvx/interface/tests/engine_frame.h"

namespace {

struct FontPixels : EngineFrame {
    FontPixels() : EngineFrame(48, 16) {}
};

TEST_F(FontPixels, DrawStringPutsEachGlyphInItsColourAtItsPlace) {
    MaterialRef* material = textureMaterial("glyphs");
    ASSERT_NE(material, nullptr);
    BitmapFont font(material, 8, 8, 'A', 2);  // two white cells
    ASSERT_EQ(font.glyphWidth('B'), 8);
    beginFrame();
    EXPECT_EQ(font.drawString("^1A^2B^4A", 4, 4), 28);
    font.setColor(255, 255, 0, 255);
    EXPECT_EQ(font.drawString(2.0f, 1.0f, "C", 30, 4), 46);  // a code without a glyph draws nothing
    endFrame();
    const std::vector<int> red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255}, black{0, 0, 0};
    EXPECT_PRED2(near, rgb(8, 8), red);
    EXPECT_PRED2(near, rgb(16, 8), green);
    EXPECT_PRED2(near, rgb(24, 8), blue);
    EXPECT_PRED2(near, rgb(8, 1), black);   // above the text
    EXPECT_PRED2(near, rgb(8, 13), black);  // below it
    EXPECT_PRED2(near, rgb(1, 8), black);   // before it
    EXPECT_PRED2(near, rgb(34, 8), black);
}

}  // namespace
