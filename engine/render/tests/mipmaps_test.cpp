// Mip levels from level 0: the alpha-weighted colour box and the normal-map
// filter.
#include <gtest/gtest.h>

#include <random>

#include "engine/render/shared/pixmap_mip_levels.h"
#include "engine/render/tests/image_test_support.h"

using namespace image_test;

namespace {

// Builds small images from literal or random bytes, has generateMipmaps fill their smaller levels,
// and compares those levels byte for byte. Fixed cases compare with results worked by hand. The
// last test compares with a second image filled by buildMipLevelThroughColours. sliceBytes reads
// whichever level is selected, so each check calls selectLevel first.
struct MipCase {
    const char* what;
    int format, w, h;
    bool normalMap;
    Bytes level0;
    int level;
    Bytes expect;
};

TEST(Mipmaps, LevelsFollowTheFilters) {
    // Colours are weighted by alpha: in the second "4x1 pairs" pair, green is (40*255 + 80*85) /
    // 340 = 50 and alpha is 340 / 2 = 170. Level 2 then gives blue 150*255 / 425 = 90 and alpha
    // 425 / 2 = 212, the half dropped. Renormalising matters for the normals: a plain mean of 255
    // and 128 would be 191, not 218.
    const MipCase cases[] = {
        {"one opaque white of four", BGRA8888, 2, 2, false,
         {255, 255, 255, 255, 0, 0, 0, 0, 9, 9, 9, 0, 50, 50, 50, 0}, 1, {255, 255, 255, 63}},
        {"all transparent gives black", BGRA8888, 2, 2, false,
         {255, 255, 255, 0, 9, 9, 9, 0, 9, 9, 9, 0, 50, 50, 50, 0}, 1, {0, 0, 0, 0}},
        {"4x1 pairs", BGRA8888, 4, 1, false,
         {100, 0, 0, 255, 200, 0, 0, 255, 0, 40, 0, 255, 0, 80, 0, 85}, 1, {150, 0, 0, 255, 0, 50, 0, 170}},
        {"4x1 mean of the pairs", BGRA8888, 4, 1, false,
         {100, 0, 0, 255, 200, 0, 0, 255, 0, 40, 0, 255, 0, 80, 0, 85}, 2, {90, 20, 0, 212}},
        {"1x4 pairs", Grey8, 1, 4, false, {10, 20, 30, 41}, 1, {15, 35}},
        {"5x5 drops the last column and row", Grey8, 5, 5, false,
         {0, 4, 8, 12, 255, 16, 20, 24, 28, 255, 32, 36, 40, 44, 255, 48, 52, 56, 60, 255, 255, 255, 255, 255, 255}, 1,
         {10, 18, 42, 50}},
        {"bgr averages with truncation", BGR888, 2, 2, false, {1, 2, 3, 2, 3, 4, 3, 4, 5, 4, 5, 7}, 1, {2, 3, 4}},
        {"normal (0, 0, 1) stays", BGRA8888, 2, 2, true,
         {255, 128, 128, 255, 255, 128, 128, 255, 255, 128, 128, 255, 255, 128, 128, 255}, 1, {255, 128, 128, 255}},
        {"black normals give zero", BGRA8888, 2, 2, true, {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 9, 0, 0, 0, 1}, 1,
         {0, 0, 0, 0}},
        {"black normals are skipped", BGRA8888, 2, 2, true,
         {0, 0, 0, 255, 255, 128, 128, 100, 0, 0, 0, 255, 0, 0, 0, 255}, 1, {255, 128, 128, 100}},
        {"normals renormalised", BGR888, 2, 1, true, {128, 128, 255, 128, 255, 128}, 1, {128, 218, 218}},
        {"hilo components averaged", HiLo16, 2, 1, false, {0x10, 0x00, 0xFE, 0xFF, 0x20, 0x00, 0xFA, 0xFF}, 1,
         {0x18, 0x00, 0xFC, 0xFF}},
        {"argb4444 through unpack and pack", ARGB4444, 2, 1, false, {0x0F, 0xF0, 0x00, 0xF0}, 1, {0x08, 0xF0}},
    };
    for (const MipCase& c : cases) {
        SCOPED_TRACE(c.what);
        Pixmap* image = makeImage(c.format, c.w, c.h, c.level0, true);
        image->generateMipmaps(c.normalMap);
        // Generating must leave level 0 selected, so a caller can go on using the full-size image.
        EXPECT_EQ(image->selectedLevel(), 0);
        image->selectLevel(c.level);
        EXPECT_EQ(sliceBytes(*image), c.expect);
        image->deref();
    }
}

TEST(Mipmaps, IndexedLevelsPickTheNearestPaletteEntryAndSlicesStaySeparate) {
    // The indices stand for grey 0 and grey 200. Entry 2 appears nowhere in level 0, so getting it
    // shows that colours are averaged, not index numbers.
    Pixmap* image = makeImage(Index8, 2, 2, {0, 1, 1, 0}, true);
    image->setAttachment(makePalette({{0, 0, 0, 255}, {200, 200, 200, 255}, {90, 90, 90, 255}, {120, 120, 120, 255}}));
    image->generateMipmaps(false);
    image->selectLevel(1);
    EXPECT_EQ(sliceBytes(*image), (Bytes{2}));  // the mean grey 100 is nearest to 90
    image->deref();

    Pixmap slices;
    ASSERT_TRUE(slices.create(Grey8, 2, 2, 3, true));
    for (int z = 0; z < 3; ++z) std::memset(slices.slicePointer(z), 10 * (z + 1), 4);
    slices.generateMipmaps(false);
    slices.selectLevel(1);
    // Width and height halve from level to level here, but the number of slices does not.
    EXPECT_EQ(slices.depth(), 3);
    EXPECT_EQ(sliceBytes(slices, 0), (Bytes{10}));
    EXPECT_EQ(sliceBytes(slices, 2), (Bytes{30}));
    // Levels outside the chain are left alone.
    slices.buildMipLevel(0, 0);
    // A 2x2 image has only levels 0 and 1, so 2 is the first number past the end.
    slices.buildMipLevel(2, 0);
    slices.buildNormalMipLevel(-1, 0);
    slices.selectLevel(0);
    EXPECT_EQ(sliceBytes(slices, 0), Bytes(4, 10));
}

// Every format's levels, whatever path builds them, are those of the
// general path that unpacks and packs each pixel: random bytes (alphas of
// every kind, zeros included), widths that leave blocks over from the
// four-at-a-time run, one-pixel-wide and one-pixel-high levels, slices.
TEST(Mipmaps, EveryFormatGivesTheLevelsOfTheColourPath) {
    std::mt19937 rng(35);
    // A width of 37 gives levels 18, 9, 4, 2 and 1 wide, so several are not multiples of four. 9x2
    // and 2x9 shrink to one row or one column at level 1.
    const struct {
        int w, h, depth;
    } shapes[] = {{64, 64, 1}, {37, 21, 2}, {9, 2, 1}, {2, 9, 1}, {16, 1, 1}, {1, 16, 1}, {2, 2, 1}};
    Bytes palette;
    for (int i = 0; i < 256 * 4; ++i) palette.push_back(uint8_t(rng()));
    for (int format = 0; format < kPixelFormatCount; ++format)
        for (const auto& shape : shapes)
            for (int alphas = 0; alphas < 3; ++alphas) {
                SCOPED_TRACE(testing::Message() << "format " << format << ", " << shape.w << "x" << shape.h
                                                << ", alphas " << alphas);
                const int bpp = bytesPerPixel(format);
                Bytes level0(size_t(shape.w) * size_t(shape.h) * size_t(bpp) * size_t(shape.depth));
                for (size_t i = 0; i < level0.size(); ++i) {
                    // Only BGRA8888 treats the three alpha rounds differently; for other formats
                    // they are simply three sets of random bytes.
                    uint8_t v = uint8_t(rng());
                    // BGRA alphas: random, mostly zero, or all opaque.
                    if (format == BGRA8888 && i % 4 == 3) v = alphas == 0 ? v : alphas == 1 ? (v < 200 ? 0 : v) : 255;
                    level0[i] = v;
                }
                Pixmap* fast = makeImage(format, shape.w, shape.h, level0, true, shape.depth);
                // The reference never calls generateMipmaps. Its levels are filled one by one
                // below, from the same level 0 and palette bytes as the fast image.
                Pixmap* reference = makeImage(format, shape.w, shape.h, level0, true, shape.depth);
                if (format == Index8) {
                    fast->setAttachment(makePaletteBytes(palette));
                    reference->setAttachment(makePaletteBytes(palette));
                }
                fast->generateMipmaps(false);
                for (int z = 0; z < shape.depth; ++z)
                    for (int L = 1; L < reference->levelCount(); ++L)
                        buildMipLevelThroughColours(*reference, L, z, false);
                // With a single level the loop below would compare nothing and the test would pass
                // emptily.
                ASSERT_GT(fast->levelCount(), 1);
                for (int L = 1; L < fast->levelCount(); ++L) {
                    fast->selectLevel(L);
                    reference->selectLevel(L);
                    for (int z = 0; z < shape.depth; ++z) ASSERT_EQ(sliceBytes(*fast, z), sliceBytes(*reference, z)) << "level " << L;
                }
                fast->deref();
                reference->deref();
            }
}

}  // namespace
