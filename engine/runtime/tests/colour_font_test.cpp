// Colour-coded text: how a text splits into runs and colour codes, the x
// each run answers, and the colours the corners keep. Drawing itself is
// checked in a saved frame by the render tests.
#include <gtest/gtest.h>

#include <string>

#include "engine/runtime/shared/colour_font.h"
#include "vorn2/engine.h"

namespace {

// Runs in quotes, codes in brackets.
std::string walked(const char* text, bool codes) {
    std::string out;
    walkColourText(
        text, codes, [&](const char* run, int32_t n) { out += "'" + std::string(run, size_t(n)) + "'"; },
        [&](char digit) { out += std::string("[") + digit + "]"; });
    return out;
}

TEST(ColourText, RunsAndCodes) {
    struct Case {
        const char* text;
        bool codes;
        const char* runs;
    };
    const Case cases[] = {
        {"a^1b^xc", true, "'a'[1]'b^xc'"},  // a caret without a digit is text
        {"end^", true, "'end^'"},           // so is a caret at the very end
        {"a^1b", false, "'a^1b'"},          // codes off: drawn as characters
        {"^1^2x", true, "[1][2]'x'"},
        {"^^1x", true, "'^'[1]'x'"},
        {"^9", true, "[9]"},
        {"", true, ""},
        {"plain", true, "'plain'"},
    };
    for (const Case& c : cases) EXPECT_EQ(walked(c.text, c.codes), c.runs) << c.text;
    const uint8_t* orange = colourOfCode('9');
    EXPECT_EQ(orange[0], 255);
    EXPECT_EQ(orange[1], 128);
    EXPECT_EQ(orange[2], 0);
    EXPECT_EQ(colourOfCode('8')[0], 0);
    EXPECT_EQ(colourOfCode('7')[1], 255);
}

TEST(ColourText, RunsAdvanceByTheNominalWidthAndCodesKeepTheFirstAlpha) {
    // A live material: the engine refuses to select any other.
    MaterialRef* material[1] = {nullptr};
    ASSERT_EQ(Engine_loadMATMem(Engine_GetEngine(), material, 1, "@Material \"font\" { }", 0), 1);
    Engine_refMaterial(Engine_GetEngine(), material[0]);
    FontGlyphRecord font;
    font.material = material[0];
    font.characterWidth = 5;
    font.cellHeight = 8;
    for (uint16_t& w : font.widths) w = 3;  // the quads' widths do not move the answer
    struct Case {
        const char* text;
        bool codes;
        int32_t x;
    };
    const Case cases[] = {
        {"a^1b^xc", true, 47},   // 10 + 7.5 -> 17, then 17 + 30
        {"a^1b^xc", false, 62},  // 10 + 52.5, one run
        {"^1^2", true, 10},
        {"", true, 10},
        {nullptr, true, 10},
    };
    for (const Case& c : cases) {
        font.colourCodes = c.codes;
        EXPECT_EQ(qx_Font::drawString(font, 1.5f, 1.0f, c.text, 10.0f, 4.0f), c.x) << (c.text ? c.text : "null");
    }

    font.colourCodes = 1;
    qx_Font::setColor(font, 10, 20, 30, 77);
    const uint8_t set[16] = {10, 10, 10, 10, 20, 20, 20, 20, 30, 30, 30, 30, 77, 77, 77, 77};
    EXPECT_EQ(std::string(font.cornerColours, font.cornerColours + 16), std::string(set, set + 16));
    qx_Font::drawString(font, 1.0f, 1.0f, "^1a^2^3b", 0.0f, 0.0f);
    const uint8_t yellow[16] = {255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 0, 77, 77, 77, 77};
    EXPECT_EQ(std::string(font.cornerColours, font.cornerColours + 16), std::string(yellow, yellow + 16));

    // A material that cannot be selected draws nothing; codes still apply.
    font.material = nullptr;
    EXPECT_EQ(qx_Font::drawString(font, 1.0f, 1.0f, "ab^4c", 7.9f, 0.0f), 7);
    EXPECT_EQ(font.cornerColours[8], 255);  // blue of corner 0
    EXPECT_EQ(font.cornerColours[0], 0);
    Engine_derefMaterial(Engine_GetEngine(), material[0]);
}

}  // namespace
