#include <gtest/gtest.h>

#include <cstring>

#include "engine/runtime/shared/god_reader.h"
#include "tvx/interface/bitmap_font.h"
#include "tvx/interface/font_object.h"

namespace {

TEST(BitmapFont, CellsFillTheTextureRowByRow) {
    BitmapFont font(256, 16, 16, 65, 146);
    struct {
        unsigned char code;
        uint16_t width, x, y;
    } cases[] = {{65, 16, 0, 0}, {80, 16, 240, 0}, {81, 16, 0, 16}, {96, 16, 240, 16},
                 {97, 16, 0, 32}, {210, 16, 16, 144}, {64, 0, 0, 0}, {211, 0, 0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(font.glyphWidth(c.code), c.width) << int(c.code);
        EXPECT_EQ(font.glyphX(c.code), c.x) << int(c.code);
        EXPECT_EQ(font.glyphY(c.code), c.y) << int(c.code);
    }
    // A texture narrower than a cell has no glyphs.
    BitmapFont narrow(8, 16, 16, 65, 10);
    EXPECT_EQ(narrow.textWidth("ABC"), 0);
}

TEST(BitmapFont, GlyphsBeyondTheTableAreLeftOut) {
    BitmapFont font(256, 8, 8, 200, 100);  // 200 + 100 passes 256
    EXPECT_EQ(font.glyphWidth(255), 8);
    EXPECT_EQ(font.glyphWidth(199), 0);
    BitmapFont below(256, 8, 8, -10, 20);
    EXPECT_EQ(below.glyphWidth(0), 8);
    EXPECT_EQ(below.glyphX(0), 80);  // the ten codes below 0 take their cells
    EXPECT_EQ(below.glyphWidth(10), 0);
    // Bytes above 0x7F measure as their own entries.
    EXPECT_EQ(font.textWidth("\xC8\xFF"), 16);
}

TEST(BitmapFont, CellsOfCodesFarBelowZeroAreCountedNotWalked) {
    // 2^30 + 5 codes below 0 take their cells before code 0's; rows count
    // in the glyph table's 16 bits.
    constexpr int32_t kFirst = -((1 << 30) + 5);
    struct {
        int32_t textureWidth;
        unsigned char code;
        uint16_t x, y;
    } cases[] = {{16, 0, 0, 80}, {16, 1, 0, 96}, {256, 0, 80, 0}, {256, 11, 0, 16}, {40, 0, 16, 32}};
    for (const auto& c : cases) {
        BitmapFont font(c.textureWidth, 16, 16, kFirst, INT32_MAX);
        EXPECT_EQ(font.glyphWidth(c.code), 16) << c.textureWidth << " " << int(c.code);
        EXPECT_EQ(font.glyphX(c.code), c.x) << c.textureWidth << " " << int(c.code);
        EXPECT_EQ(font.glyphY(c.code), c.y) << c.textureWidth << " " << int(c.code);
    }
    BitmapFont lowest(16, 16, 16, INT32_MIN, INT32_MAX);
    EXPECT_EQ(lowest.glyphWidth(0), 0);  // its codes end below 0
}

TEST(BitmapFont, WidthsSkipColourCodes) {
    BitmapFont font(256, 16, 16, 32, 96);
    struct {
        const char* text;
        bool codes;
        int32_t width;
    } cases[] = {{"^1AB", true, 32}, {"^1AB", false, 64}, {"A^xB", true, 64}, {"^", true, 16},
                 {"AB^9", true, 32}, {"", true, 0}};
    for (const auto& c : cases) {
        font.setColourCodes(c.codes);
        EXPECT_EQ(font.textWidth(c.text), c.width) << c.text;
    }
    font.setColourCodes(true);
    EXPECT_EQ(font.textWidth(nullptr), 0);
    EXPECT_EQ(font.textWidth("ABCD", 2), 32);
    EXPECT_EQ(font.textWidth("ABCD", 0), 0);
    // Drawing without a material draws nothing and answers the x after it.
    EXPECT_EQ(font.drawString(nullptr, 10, 20), 10);
}

TEST(BitmapFont, CornerColours) {
    BitmapFont font(256, 16, 16, 32, 96);
    font.setColor(1, 2, 3, 4);
    for (int corner = 0; corner < 4; ++corner) {
        EXPECT_EQ(font.cornerColours()[corner], 1);
        EXPECT_EQ(font.cornerColours()[12 + corner], 4);
    }
    const uint8_t reds[4] = {10, 20, 30, 40}, greens[4] = {1, 1, 1, 1}, blues[4] = {2, 2, 2, 2};
    font.setCornerColors(reds, greens, blues, nullptr);
    EXPECT_EQ(font.cornerColours()[3], 40);
    EXPECT_EQ(font.cornerColours()[15], 255);
}

// A font block's numbers: whole numbers cut toward zero, those beyond 32
// bits ignored; a cell's size within the 16 bits its glyph table keeps, so
// that rows of cells and lines drawn a character height apart stay within
// 32 bits.
TEST(FontDescription, NumbersOfTheBlock) {
    struct {
        const char* text;
        int32_t width, height, first, count;
    } cases[] = {
        {"character_width = 8.9 character_height = 12 first_character = 32 number_characters = 96", 8, 12, 32, 96},
        {"character_width = \"8\" first_character = -3.5", 16, 16, -3, 146},
        {"character_width = 10000000000 character_height = 70000", 16, 65535, 65, 146},
        {"character_height = 1000000000 first_character = 0 number_characters = 256", 16, 65535, 0, 256},
        {"character_width = -5 character_height = -10000000000 number_characters = 10000000000", 0, 16, 65, 146},
    };
    for (const auto& c : cases) {
        qx_FontObject font("f");
        GodFileReader().readBuffer(&font, c.text, int32_t(std::strlen(c.text)));
        EXPECT_EQ(font.characterWidth(), c.width) << c.text;
        EXPECT_EQ(font.characterHeight(), c.height) << c.text;
        EXPECT_EQ(font.firstCharacter(), c.first) << c.text;
        EXPECT_EQ(font.characterCount(), c.count) << c.text;
        // Its table as the block's end builds it, one cell a row.
        BitmapFont table(16, font.characterWidth(), font.characterHeight(), font.firstCharacter(),
                         font.characterCount());
        EXPECT_EQ(table.glyphWidth(255), c.first + c.count > 255 && c.width > 0 && c.width <= 16 ? c.width : 0)
            << c.text;
    }
}

}  // namespace
