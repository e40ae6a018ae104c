// The transfer kernel: clipping, sampling, modes and palettes.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/render/shared/pixmap_blit.h"
#include "engine/render/tests/image_test_support.h"

using namespace image_test;

namespace {

// A BGRA image whose pixel (x, y) holds blue x, green y, red 7, alpha 255.
Pixmap* coordinates(int w, int h) {
    // Red 7 differs from the 0xEE that tests fill destinations with, so it marks written pixels.
    // Coordinates are stored in one byte, so sizes must stay within 256 to be told apart.
    Bytes px;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) px.insert(px.end(), {uint8_t(x), uint8_t(y), 7, 255});
    return makeImage(BGRA8888, w, h, px);
}

const uint8_t* at(Pixmap& p, int x, int y) { return p.pixelPointer(x, y, 0); }

// At (-10, 60) the 64x64 source loses its first 10 columns on the left and its last 24 rows at the
// bottom. That leaves columns 0 to 53 and rows 60 to 99, and column 0 must show source column 10.
TEST(Blit, ClipsAgainstBothImagesAndReadsTheMatchingSourcePixels) {
    Pixmap* source = coordinates(64, 64);
    Pixmap dest;
    ASSERT_TRUE(dest.create(BGRA8888, 100, 100, 1, false));
    dest.fillBytes(0xEE);
    dest.blit(*source, -10, 60, 0, 0);
    int written = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) {
            const uint8_t* d = at(dest, x, y);
            if (d[2] == 0xEE) continue;
            ++written;
            ASSERT_LT(x, 54);
            ASSERT_GE(y, 60);
            EXPECT_EQ(d[0], x + 10);
            EXPECT_EQ(d[1], y - 60);
        }
    // The loop skips untouched pixels, so only this count notices pixels that should have been
    // written but were not.
    EXPECT_EQ(written, 54 * 40);
    source->deref();
}

TEST(Blit, StretchSamplesAtTruncatedSteps) {
    Bytes row(256);
    for (int i = 0; i < 256; ++i) row[size_t(i)] = uint8_t(i);
    Pixmap* source = makeImage(Grey8, 256, 1, row);
    Pixmap dest;
    ASSERT_TRUE(dest.create(Grey8, 100, 1, 1, false));
    dest.stretchBlit(*source, 0, 0);
    // The step is 256 / 100 in 16.16 fixed point, 2.56 * 65536 cut to 167772. Pixel 3 samples at
    // 7.68 and takes column 7, where rounding would take 8.
    for (int i = 0; i < 100; ++i) EXPECT_EQ(at(dest, i, 0)[0], uint8_t((int64_t(i) * 167772) >> 16)) << i;
    EXPECT_EQ(at(dest, 1, 0)[0], 2);
    EXPECT_EQ(at(dest, 2, 0)[0], 5);
    EXPECT_EQ(at(dest, 3, 0)[0], 7);
    source->deref();

    // Fitting a 200×100 source into 100×100 crops it evenly: columns 50 to 149.
    Pixmap* wide = coordinates(200, 100);
    Pixmap square;
    ASSERT_TRUE(square.create(BGRA8888, 100, 100, 1, false));
    // With 0x20 both axes keep one scale. The heights match, so the scale is 1 and (200 - 100) / 2
    // = 50 columns are cut from each side.
    square.stretchBlit(*wide, 0x20, 0);
    for (int y = 0; y < 100; y += 33)
        for (int x = 0; x < 100; ++x) {
            EXPECT_EQ(at(square, x, y)[0], x + 50);
            EXPECT_EQ(at(square, x, y)[1], y);
        }
    wide->deref();
}

TEST(Blit, MirroredStepsReachEveryColumnAndRow) {
    Pixmap* source = coordinates(10, 6);
    Pixmap dest;
    ASSERT_TRUE(dest.create(BGRA8888, 10, 6, 1, false));
    dest.fillBytes(0xEE);
    // The arguments are step and origin for x, then for y. With a negative step the first sample
    // lies one step in from the origin: 10 - 1 = 9 for column 0, down to 0 for column 9. Sampling
    // at the origin itself would start at column 10, outside the source.
    dest.transformBlit(*source, -1.0f, 10.0f, -1.0f, 6.0f, 0, 0);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 10; ++x) {
            EXPECT_EQ(at(dest, x, y)[0], 9 - x) << x << "," << y;
            EXPECT_EQ(at(dest, x, y)[1], 5 - y) << x << "," << y;
        }
    // Half a mirrored source at a fractional start.
    dest.fillBytes(0xEE);
    dest.transformBlit(*source, -0.5f, 10.0f, 1.0f, 0.0f, 0, 0);
    // Samples run 9.5, 9.0, 8.5 and so on to 5.0, so source columns 9 to 5 each appear twice.
    for (int x = 0; x < 10; ++x) EXPECT_EQ(at(dest, x, 0)[0], int((10.0 - 0.5 * (x + 1)))) << x;
    source->deref();
}

TEST(Blit, ZeroAndHostileStepsNeverDivideOrReadOutside) {
    Pixmap* source = coordinates(8, 8);
    Pixmap dest;
    ASSERT_TRUE(dest.create(BGRA8888, 16, 16, 1, false));
    // A step of 0 inside the source repeats one pixel.
    dest.fillBytes(0xEE);
    // The origin (3.5, 2) truncates to pixel (3, 2). As the position never moves, it fills all
    // 16x16 pixels although the source is only 8x8.
    dest.transformBlit(*source, 0.0f, 3.5f, 0.0f, 2.0f, 0, 0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) ASSERT_EQ(Bytes(at(dest, x, y), at(dest, x, y) + 4), (Bytes{3, 2, 7, 255}));
    // Outside the source a step of 0 has nothing to sample.
    struct Case {
        float stepX, originX, stepY, originY;
    };
    // Columns and rows 8 and 9 lie just past the 8x8 source. The origins of 1e12 and the step of
    // 3e9 do not fit in 32-bit integers, and 16 destination pixels cannot step back into the
    // source from so far away.
    const Case nothing[] = {{0, -1, 1, 0},     {0, 8, 1, 0},      {1, 0, 0, 9},    {1, 1e12f, 1, 0},
                            {-1, -1e12f, 1, 0}, {1, 0, 1, -1e12f}, {3e9f, 0, 1, 8}};
    for (const Case& c : nothing) {
        dest.fillBytes(0xEE);
        dest.transformBlit(*source, c.stepX, c.originX, c.stepY, c.originY, 0, 0);
        EXPECT_EQ(sliceBytes(dest), Bytes(16 * 16 * 4, 0xEE)) << c.stepX << " " << c.originX;
    }
    // Not-a-number scales and positions count as 0.
    dest.transformBlit(*source, NAN, NAN, NAN, NAN, 0, 0);
    // Step 0 from origin 0 repeats source pixel (0, 0) everywhere, so even (9, 9) has blue 0 and
    // green 0.
    EXPECT_EQ(Bytes(at(dest, 9, 9), at(dest, 9, 9) + 4), (Bytes{0, 0, 7, 255}));
    // A raw block whose destination start maps far outside the source.
    dest.fillBytes(0xEE);
    PixmapBlit block;
    block.source = source;
    block.dest = &dest;
    // The block spans -2000000000 to 100000000 and so covers the destination. Cutting off its left
    // part moves the source start to column 2000000000, far beyond the 8 there are.
    block.dx = -2000000000;
    block.dy = 3;
    block.width = 2100000000;
    block.height = 1;
    blitPixels(block);
    EXPECT_EQ(sliceBytes(dest), Bytes(16 * 16 * 4, 0xEE));
    // A huge width from inside the source is cut to what both images hold.
    block = PixmapBlit{};
    block.source = source;
    block.dest = &dest;
    // 12 + INT32_MAX does not fit in 32 bits, so the right edge cannot be worked out as a plain
    // 32-bit sum.
    block.dx = 12;
    block.width = INT32_MAX;
    block.height = INT32_MAX;
    blitPixels(block);
    // blitPixels writes the clipped size back into the block: 16 - 12 = 4 columns fit in the
    // destination, and the source has 8 rows.
    EXPECT_EQ(block.width, 4);
    EXPECT_EQ(block.height, 8);
    EXPECT_EQ(Bytes(at(dest, 15, 7), at(dest, 15, 7) + 4), (Bytes{3, 7, 7, 255}));
    source->deref();
}

TEST(Blit, ColourKeyAndAlphaModes) {
    // Colour key on RGB565 with magenta.
    const Bytes keyed = {0x1F, 0xF8, 0x00, 0x00, 0xE0, 0x07, 0x1F, 0xF8};
    Pixmap* source = makeImage(RGB565, 4, 1, keyed);
    Pixmap dest;
    ASSERT_TRUE(dest.create(RGB565, 4, 1, 1, false));
    dest.fillBytes(0x33);
    // The last argument is the key in the source's own format. 0xF81F is stored low byte first as
    // 1F F8, so the first and last pixels are skipped, while black and green are copied.
    dest.blit(*source, 0, 0, kBlitColourKey, 0xF81F);
    EXPECT_EQ(sliceBytes(dest), (Bytes{0x33, 0x33, 0x00, 0x00, 0xE0, 0x07, 0x33, 0x33}));
    source->deref();

    // Constant alpha 255 is a copy; 0 leaves the destination alone.
    Pixmap* bgra = makeImage(BGRA8888, 2, 1, {10, 20, 30, 40, 50, 60, 70, 80});
    Pixmap d2;
    ASSERT_TRUE(d2.create(BGRA8888, 2, 1, 1, false));
    d2.fillBytes(200);
    // With this flag the last argument is the alpha. The 0 case runs first, because after the full
    // copy the fill of 200 would be gone.
    d2.blit(*bgra, 0, 0, kBlitConstantAlpha, 0);
    EXPECT_EQ(sliceBytes(d2), Bytes(8, 200));
    d2.blit(*bgra, 0, 0, kBlitConstantAlpha, 255);
    EXPECT_EQ(sliceBytes(d2), sliceBytes(*bgra));

    // Source alpha: each colour channel weighted by the source's alpha,
    // alpha the larger of the two.
    Pixmap* half = makeImage(BGRA8888, 1, 1, {255, 0, 100, 51});
    Pixmap d3;
    ASSERT_TRUE(d3.create(BGRA8888, 1, 1, 1, false));
    const Bytes under = {0, 255, 100, 90};
    std::memcpy(d3.levelData(), under.data(), 4);
    d3.blit(*half, 0, 0, kBlitSourceAlpha, 0);
    // Alpha 51 is a fifth of 255. Blue is 255 / 5 = 51, green keeps four fifths of 255 = 204, red
    // stays 100 as both sides agree, and alpha is the larger of 51 and 90.
    EXPECT_EQ(sliceBytes(d3), (Bytes{51, 204, 100, 90}));
    half->deref();

    // One-bit source alpha copies only pixels with bit 15 set.
    Pixmap* onebit = makeImage(ARGB1555, 3, 1, {0xFF, 0x7F, 0x1F, 0x80, 0x00, 0x80});
    Pixmap d4;
    ASSERT_TRUE(d4.create(ARGB1555, 3, 1, 1, false));
    d4.fillBytes(0x44);
    d4.blit(*onebit, 0, 0, kBlitSourceAlpha, 0);
    // The pixels are 0x7FFF, 0x801F and 0x8000. White is skipped because its top bit is clear, and
    // black is copied because its top bit is set, so the colour plays no part.
    EXPECT_EQ(sliceBytes(d4), (Bytes{0x44, 0x44, 0x1F, 0x80, 0x00, 0x80}));
    onebit->deref();
    bgra->deref();
}

TEST(Blit, IndexedImagesKeepOrRemapTheirIndices) {
    Pixmap* source = makeImage(Index8, 4, 1, {0, 1, 2, 3});
    source->setAttachment(makePalette({{0, 0, 0, 255}, {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}}));
    Pixmap dest;
    ASSERT_TRUE(dest.create(Index8, 4, 1, 1, false));
    // The destination's palette has the same colours in reverse order.
    dest.setAttachment(makePalette({{0, 0, 255, 255}, {0, 255, 0, 255}, {255, 0, 0, 255}, {0, 0, 0, 255}}));
    // Without a flag the index bytes are copied as they are, even though they now name other
    // colours: index 0 was black and becomes red.
    dest.blit(*source, 0, 0, 0, 0);
    EXPECT_EQ(sliceBytes(dest), (Bytes{0, 1, 2, 3}));
    // With kBlitDestPalette each index is matched by colour: black is entry 3 in the destination's
    // palette, so 0 becomes 3.
    dest.blit(*source, 0, 0, kBlitDestPalette, 0);
    EXPECT_EQ(sliceBytes(dest), (Bytes{3, 2, 1, 0}));

    // Through the palette into RGB565 and BGRA8888.
    Pixmap rgb, bgra;
    ASSERT_TRUE(rgb.create(RGB565, 4, 1, 1, false));
    ASSERT_TRUE(bgra.create(BGRA8888, 4, 1, 1, false));
    rgb.blit(*source, 0, 0, 0, 0);
    bgra.blit(*source, 0, 0, 0, 0);
    EXPECT_EQ(sliceBytes(rgb), (Bytes{0, 0, 0x1F, 0, 0xE0, 0x07, 0, 0xF8}));
    EXPECT_EQ(sliceBytes(bgra), (Bytes{0, 0, 0, 255, 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255}));
    // And back onto the palette.
    Pixmap again;
    ASSERT_TRUE(again.create(Index8, 4, 1, 1, false));
    again.setAttachment(makePalette({{0, 0, 255, 255}, {0, 255, 0, 255}, {255, 0, 0, 255}, {0, 0, 0, 255}}));
    // Coming from colours there are no indices to keep, so the palette is searched without any
    // flag.
    again.blit(bgra, 0, 0, 0, 0);
    EXPECT_EQ(sliceBytes(again), (Bytes{3, 2, 1, 0}));
    source->deref();
}

TEST(Blit, ImpossibleTransfersLeaveTheDestinationUnchanged) {
    Pixmap* hilo = makeImage(HiLo16, 1, 1, {1, 2, 3, 4});
    Pixmap* bare = makeImage(Index8, 1, 1, {1});
    Pixmap described;
    // A null pixel pointer gives an image with a format and a size but no pixels. It is tried
    // below both as source and as destination.
    ASSERT_TRUE(described.setImage(nullptr, BGRA8888, 4, 4, 1, false));
    Pixmap dest;
    ASSERT_TRUE(dest.create(BGRA8888, 1, 1, 1, false));
    dest.fillBytes(0x66);
    dest.blit(*hilo, 0, 0, 0, 0);
    dest.blit(*bare, 0, 0, 0, 0);
    dest.blit(described, 0, 0, 0, 0);
    described.blit(dest, 0, 0, 0, 0);
    // One check serves all four calls, since a write by any of them would disturb the fill.
    EXPECT_EQ(sliceBytes(dest), Bytes(4, 0x66));
    // HiLo16 copies byte for byte onto HiLo16.
    Pixmap other;
    ASSERT_TRUE(other.create(HiLo16, 1, 1, 1, false));
    other.blit(*hilo, 0, 0, 0, 0);
    EXPECT_EQ(sliceBytes(other), (Bytes{1, 2, 3, 4}));
    hilo->deref();
    bare->deref();
}

TEST(Blit, AnImageOntoItselfShiftsItsRow) {
    Pixmap* row = makeImage(Grey8, 8, 1, {0, 1, 2, 3, 4, 5, 6, 7});
    row->blit(*row, 2, 0, 0, 0);
    // Source and destination overlap. Copying left to right in place would read pixels already
    // overwritten and give 0, 1, 0, 1, 0, 1, 0, 1. The last two values fall off the right end.
    EXPECT_EQ(sliceBytes(*row), (Bytes{0, 1, 0, 1, 2, 3, 4, 5}));
    row->deref();
}

TEST(Blit, ClippedBlitKeepsTheSourceCornerAtThePoint) {
    Pixmap* source = coordinates(8, 8);
    Pixmap dest;
    ASSERT_TRUE(dest.create(BGRA8888, 20, 20, 1, false));
    dest.fillBytes(0xEE);
    const int32_t point[2] = {4, 5};
    // The clip is left, top, right, bottom, with right and bottom exclusive. The source would
    // cover columns 4 to 11 and rows 5 to 12, so columns 6 to 9 and rows 5 to 8 remain. Column 6
    // must show source column 2: clipping hides pixels but does not shift the picture.
    const int32_t clip[4] = {6, 0, 10, 9};
    dest.blitClipped(*source, point, clip, 0, 0);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            const bool inside = x >= 6 && x < 10 && y >= 5 && y < 9;
            if (!inside) {
                EXPECT_EQ(at(dest, x, y)[2], 0xEE) << x << "," << y;
                continue;
            }
            EXPECT_EQ(at(dest, x, y)[0], x - 4);
            EXPECT_EQ(at(dest, x, y)[1], y - 5);
        }
    source->deref();
}

}  // namespace
