// The content tool's font glyph sheets, rasterised from a DejaVu typeface:
// the cells where the game's fonts look for each character hold its
// letter, and descriptions it cannot build are refused with a message.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/scratch_folder.h"
#include "tvx/framework/tests/content_tool.h"

namespace {

struct Sheet {
    explicit Sheet(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
        if (bytes.size() < 18) return;
        width = bytes[12] | bytes[13] << 8;
        height = bytes[14] | bytes[15] << 8;
    }
    // Grey of a pixel from the top left (the file's rows run bottom up).
    int grey(int x, int y) const { return bytes[18 + (size_t(height - 1 - y) * width + x) * 3]; }
    // Lit pixels in the cell of a character of a sheet laid out from 32.
    int lit(char c, int cellWidth, int cellHeight, int columns) const {
        const int i = c - 32, left = i % columns * cellWidth, top = i / columns * cellHeight;
        int n = 0;
        for (int y = top; y < top + cellHeight; ++y)
            for (int x = left; x < left + cellWidth; ++x) n += grey(x, y) > 128;
        return n;
    }
    std::vector<uint8_t> bytes;
    int width = 0, height = 0;
};

constexpr const char* kMono = "typeface /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf\n";

TEST(FontSheet, TheGameFontsCellsHoldTheirLetters) {
    const Sheet console(std::string(VORN_GAME_DIR) + "/tvx/textures/font_console.tga");
    ASSERT_EQ(console.width, 128);
    ASSERT_EQ(console.height, 128) << "six rows of 16 pixels, to the next power of two";
    ASSERT_EQ(console.bytes.size(), 18u + 128 * 128 * 3);
    EXPECT_EQ(console.lit(' ', 8, 16, 16), 0);
    for (char c : std::string("AMgW@|~")) {
        const int n = console.lit(c, 8, 16, 16);
        EXPECT_GT(n, 4) << c << " has its strokes";
        EXPECT_LT(n, 8 * 16 / 2) << c << " is a letter, not a block";
    }
    EXPECT_GT(console.lit('M', 8, 16, 16), console.lit('.', 8, 16, 16)) << "letters differ";
    const Sheet menu(std::string(VORN_GAME_DIR) + "/tvx/textures/font_menu.tga");
    EXPECT_EQ(menu.width, 256);
    EXPECT_GT(menu.lit('V', 16, 32, 16), 10);
}

TEST(FontSheet, DescriptionsItCannotBuildAreRefused) {
    ScratchFolder scratch("fontsheet");
    const std::string good = std::string("fontsheet\n") + kMono + "cell 8 16\npixels 13\ncolumns 16\n";
    std::ofstream(scratch.file("good.txt")) << good;
    EXPECT_EQ(runLevelbuild(scratch.file("good.txt"), scratch.file("good.tga")), 0);
    const Sheet sheet(scratch.file("good.tga"));
    EXPECT_EQ(sheet.width, 128);
    struct Case {
        const char* why;
        std::string text;
    };
    const Case cases[] = {
        {"no typeface", "fontsheet\ncell 8 16\npixels 13\ncolumns 16\n"},
        {"a typeface that is no font", "fontsheet\ntypeface /etc/hostname\ncell 8 16\npixels 13\ncolumns 16\n"},
        {"a missing typeface", "fontsheet\ntypeface /nonexistent.ttf\ncell 8 16\npixels 13\ncolumns 16\n"},
        {"a row width not a power of two", std::string("fontsheet\n") + kMono + "cell 8 16\npixels 13\ncolumns 15\n"},
        {"a cell too large", std::string("fontsheet\n") + kMono + "cell 8 65\npixels 13\ncolumns 16\n"},
        {"characters past 255", std::string("fontsheet\n") + kMono + "cell 8 16\npixels 13\ncolumns 16\nfirst 200\n"},
        {"an unknown key", std::string("fontsheet\n") + kMono + "cell 8 16\npixels 13\ncolumns 16\nbold 1\n"},
        {"a bad number", std::string("fontsheet\n") + kMono + "cell 8 x\npixels 13\ncolumns 16\n"},
    };
    for (const Case& c : cases) {
        const std::string in = scratch.file("bad.txt"), out = scratch.file("bad.tga");
        std::ofstream(in) << c.text;
        EXPECT_NE(runLevelbuild(in, out), 0) << c.why;
    }
}

}  // namespace
