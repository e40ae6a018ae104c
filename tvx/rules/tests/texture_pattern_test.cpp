// The content tool's surface textures, painted from their descriptions:
// the layers land where their sizes put them, the patterns run on across
// the texture's edges, the game folder's surfaces are patterned rather than
// flat, and descriptions it cannot paint are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "tests/support/scratch_folder.h"
#include "tvx/framework/tests/content_tool.h"

namespace {

struct Texture {
    explicit Texture(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
        if (bytes.size() < 18) return;
        width = bytes[12] | bytes[13] << 8;
        height = bytes[14] | bytes[15] << 8;
    }
    bool whole() const { return width && bytes.size() == 18 + size_t(width) * height * 3; }
    // Red, green, blue of a pixel from the top left (the file's rows run
    // bottom up, blue first).
    std::array<int, 3> rgb(int x, int y) const {
        const uint8_t* p = &bytes[18 + (size_t(height - 1 - y) * width + x) * 3];
        return {p[2], p[1], p[0]};
    }
    std::vector<uint8_t> bytes;
    int width = 0, height = 0;
};

int difference(const std::array<int, 3>& a, const std::array<int, 3>& b) {
    return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}

class TexturePattern : public ::testing::Test {
protected:
    Texture paint(const std::string& text) {
        std::ofstream(scratch.file("t.txt")) << text;
        std::remove(scratch.file("t.tga").c_str());
        status = runLevelbuild(scratch.file("t.txt"), scratch.file("t.tga"));
        return Texture(scratch.file("t.tga"));
    }
    ScratchFolder scratch{"texture"};
    int status = -1;
};

using Colour = std::array<int, 3>;

TEST_F(TexturePattern, LayersLandWhereTheirSizesPutThem) {
    const Texture t = paint("texture\nsize 32 16\nfill 10 20 30\nbricks 16 4 1 200 190 180\n");
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(t.whole());
    ASSERT_EQ(t.width, 32);
    ASSERT_EQ(t.height, 16);
    const Colour mortar{200, 190, 180}, brick{10, 20, 30};
    EXPECT_EQ(t.rgb(5, 0), mortar) << "a row's top";
    EXPECT_EQ(t.rgb(0, 2), mortar) << "a brick's end";
    EXPECT_EQ(t.rgb(16, 2), mortar);
    EXPECT_EQ(t.rgb(5, 2), brick);
    EXPECT_EQ(t.rgb(0, 6), brick) << "the next row moved on by half a brick";
    EXPECT_EQ(t.rgb(8, 6), mortar);

    const Texture g = paint("texture\nsize 8 8\nfill 0 0 0\ngrid 4 1 255 0 0\nchecker 1 0 0 255\n");
    ASSERT_EQ(status, 0);
    EXPECT_EQ(g.rgb(0, 0), (Colour{255, 0, 0})) << "the grid's line where the checker leaves it";
    EXPECT_EQ(g.rgb(1, 0), (Colour{0, 0, 255})) << "the checker's odd square over it";
    EXPECT_EQ(g.rgb(2, 0), (Colour{255, 0, 0}));
    EXPECT_EQ(g.rgb(2, 2), (Colour{0, 0, 0}));

    const Texture b = paint("texture\nsize 8 8\nfill 100 100 100\nbevel 1 20 4\nstripes 8 1 0 0 0 vertical\n");
    ASSERT_EQ(status, 0);
    EXPECT_EQ(b.rgb(1, 0), (Colour{120, 120, 120})) << "a tile's lit top";
    EXPECT_EQ(b.rgb(3, 2), (Colour{80, 80, 80})) << "its darkened right";
    EXPECT_EQ(b.rgb(2, 2), (Colour{100, 100, 100}));
    EXPECT_EQ(b.rgb(0, 5), (Colour{0, 0, 0})) << "the stripe column";
}

TEST_F(TexturePattern, NoiseRunsOnAcrossTheEdgesAndStaysInRange) {
    const Texture t = paint("texture\nsize 64 32\nfill 128 128 128\nnoise 120 16 8 seed 4\nnoise 200 1 1\n");
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(t.whole());
    // Smooth noise alone: the step across an edge is no larger than the
    // largest step inside.
    const Texture s = paint("texture\nsize 64 32\nfill 128 128 128\nnoise 120 16 8 seed 4\n");
    ASSERT_EQ(status, 0);
    int inside = 0, across = 0;
    for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x + 1 < s.width; ++x) inside = std::max(inside, difference(s.rgb(x, y), s.rgb(x + 1, y)));
        across = std::max(across, difference(s.rgb(s.width - 1, y), s.rgb(0, y)));
    }
    for (int x = 0; x < s.width; ++x) {
        for (int y = 0; y + 1 < s.height; ++y) inside = std::max(inside, difference(s.rgb(x, y), s.rgb(x, y + 1)));
        across = std::max(across, difference(s.rgb(x, s.height - 1), s.rgb(x, 0)));
    }
    EXPECT_GT(inside, 0) << "the noise is there";
    EXPECT_LE(across, inside);
    const Texture other = paint("texture\nsize 64 32\nfill 128 128 128\nnoise 120 16 8 seed 5\n");
    EXPECT_NE(other.bytes, s.bytes) << "the seed matters";
}

TEST_F(TexturePattern, TheGameFoldersSurfacesArePatterned) {
    for (const char* name : {"floor_tiles", "wall_bricks", "concrete", "crate_metal", "ceiling", "weapon_metal",
                             "armour_plate", "soldier_cloth", "console_back", "menu_backdrop", "menu_panel"}) {
        const Texture t(std::string(VORN_GAME_DIR) + "/tvx/textures/" + name + ".tga");
        ASSERT_TRUE(t.whole()) << name;
        std::set<Colour> colours;
        for (int y = 0; y < t.height; ++y)
            for (int x = 0; x < t.width; ++x) colours.insert(t.rgb(x, y));
        EXPECT_GT(colours.size(), 8u) << name << " is not a flat colour";
    }
}

TEST_F(TexturePattern, DescriptionsItCannotPaintAreRefused) {
    struct Case {
        const char* why;
        const char* text;
    };
    const Case cases[] = {
        {"no size", "texture\nfill 1 2 3\n"},
        {"a layer before the size", "texture\nfill 1 2 3\nsize 8 8\n"},
        {"a size not a power of two", "texture\nsize 12 8\n"},
        {"a size too large", "texture\nsize 2048 8\n"},
        {"a second size", "texture\nsize 8 8\nsize 16 16\n"},
        {"a colour out of range", "texture\nsize 8 8\nfill 1 2 256\n"},
        {"a colour cut short", "texture\nsize 8 8\nfill 1 2\n"},
        {"noise cells not a power of two", "texture\nsize 8 8\nnoise 10 3 1\n"},
        {"noise cells larger than the texture", "texture\nsize 8 8\nnoise 10 16 1\n"},
        {"a negative seed", "texture\nsize 8 8\nnoise 10 1 1 seed -1\n"},
        {"checker squares that break the repetition", "texture\nsize 8 8\nchecker 3 1 1 1\n"},
        {"a grid line as wide as its spacing", "texture\nsize 8 8\ngrid 4 4 1 1 1\n"},
        {"bricks of odd width", "texture\nsize 16 16\nbricks 5 4 1 1 1 1\n"},
        {"one brick row that breaks the repetition", "texture\nsize 16 12\nbricks 8 4 1 1 1 1\n"},
        {"stripes that do not divide", "texture\nsize 8 8\nstripes 3 1 1 1 1\n"},
        {"a bevel wider than its tile holds", "texture\nsize 8 8\nbevel 3 10 4\n"},
        {"an unknown key", "texture\nsize 8 8\nswirl 3\n"},
        {"words left over", "texture\nsize 8 8\nfill 1 2 3 4\n"},
    };
    for (const Case& c : cases) {
        paint(c.text);
        EXPECT_NE(status, 0) << c.why;
        EXPECT_FALSE(Texture(scratch.file("t.tga")).whole()) << c.why << ": nothing is written";
    }
}

}  // namespace
