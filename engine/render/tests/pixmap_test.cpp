// The image class: levels, pixel formats, fills, attachments and copies.
#include <gtest/gtest.h>

#include <new>

#include "engine/render/shared/palette_lookup.h"
#include "engine/render/tests/image_test_support.h"

using namespace image_test;

namespace {

// Checks Pixmap and PixelColor by comparing raw bytes, level sizes and reference counts with
// values worked out by hand. A Pixmap gets its pixels from create or setImage; its size, levelData
// and slicePointer then answer for the selected level, so the loops call selectLevel before they
// read. Colours are stored blue, green, red, alpha, while fill and fromFloats take red first.
// Attached images form a reference-counted list, and a test that still needs one after the list
// lets go holds a reference of its own.
TEST(Pixmap, MipChainsHaveTheirLevelCountsAndSizes) {
    struct Case {
        int w, h, levels, lastW, lastH;
    };
    // Sides halve, rounding down but not below 1, until 1 x 1 or the twelfth level. 300 gives 300,
    // 150, 75, 37, 18, 9, 4, 2, 1, which is nine levels; 4096 would need thirteen, so its chain
    // stops at 2.
    const Case cases[] = {{300, 20, 9, 1, 1},  {4096, 4096, 12, 2, 2}, {1, 1, 1, 1, 1},     {2048, 1, 12, 1, 1},
                          {3000, 10, 12, 1, 1}, {4096, 64, 12, 2, 1},  {7, 300, 9, 1, 1}, {256, 256, 9, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        Pixmap p;
        ASSERT_TRUE(p.create(Grey8, c.w, c.h, 2, true));
        ASSERT_EQ(p.levelCount(), c.levels);
        p.selectLevel(c.levels - 1);
        EXPECT_EQ(p.width(), c.lastW);
        EXPECT_EQ(p.height(), c.lastH);
        // All levels lie in one block, each right after the one before.
        p.selectLevel(0);
        const uint8_t* next = p.levelData();
        for (int L = 0; L < c.levels; ++L) {
            p.selectLevel(L);
            EXPECT_EQ(p.levelData(), next);
            EXPECT_EQ(p.depth(), 2);
            EXPECT_EQ(p.rowBytes(), p.width());
            EXPECT_EQ(p.slicePointer(1), p.levelData() + p.sliceBytes());
            // Depth is not halved, so each level takes two slices: for 300 x 20 level 1 starts 2 *
            // 6000 = 12000 bytes after level 0.
            next = p.levelData() + 2 * p.sliceBytes();
        }
    }
    Pixmap p;
    ASSERT_TRUE(p.create(BGRA8888, 300, 20, 1, true));
    // 300 >> 5 is 9, while 20 >> 5 is 0 and is raised to 1.
    p.selectLevel(5);
    EXPECT_EQ(p.width(), 9);
    EXPECT_EQ(p.height(), 1);
    // A level outside the chain is clamped to its nearest end: -3 gives 0, and 40 gives 8, the
    // last of nine.
    p.selectLevel(-3);
    EXPECT_EQ(p.selectedLevel(), 0);
    p.selectLevel(40);
    EXPECT_EQ(p.selectedLevel(), 8);
}

TEST(Pixmap, SizesThatDoNotFitAreRefused) {
    struct Case {
        int format, w, h, d;
    };
    // The two 32767 x 32767 cases fail on their total, 4294705156 and 2147352578 bytes. The second
    // is still below 2^31, so the limit on the total is lower than that.
    const Case cases[] = {{BGRA8888, 0, 4, 1},     {BGRA8888, 4, 0, 1},     {BGRA8888, 4, 4, 0},
                          {BGRA8888, -4, 4, 1},    {BGRA8888, 32768, 1, 1}, {BGRA8888, 1, 40000, 1},
                          {BGRA8888, 32767, 32767, 1}, {Grey8, 32767, 32767, 2}, {9, 4, 4, 1}, {255, 4, 4, 1}};
    for (const Case& c : cases) {
        Pixmap p;
        EXPECT_FALSE(p.create(c.format, c.w, c.h, c.d, false)) << c.w << "x" << c.h << "x" << c.d;
        EXPECT_EQ(p.format(), kNoPixelFormat);
        EXPECT_FALSE(p.hasPixels());
        EXPECT_FALSE(p.setImage(nullptr, c.format, c.w, c.h, c.d, false));
    }
    // 32767 is accepted as a width, which puts the boundary exactly between it and the refused
    // 32768.
    Pixmap big;
    EXPECT_TRUE(big.create(Grey8, 32767, 8, 1, true));
}

TEST(PixelColor, UnpackAndPackFollowEachFormatsBits) {
    const uint8_t palette[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    struct Case {
        int format;
        std::vector<uint8_t> pixel;
        PixelColor colour;
    };
    // Narrow channels are widened to the middle of their step: 5 bits give v * 8 + 4, so 0 becomes
    // 4 and 31 becomes 252; 6 bits give v * 4 + 2 and 4 bits v * 16 + 8. The one-bit alpha gives 0
    // or 255, and a format without alpha gives 255. Index 1 reads palette bytes 4 to 7.
    const Case unpacks[] = {
        {ARGB4444, {0x00, 0xF0}, {8, 8, 8, 248}},     {RGB565, {0xFF, 0xFF}, {252, 254, 252, 255}},
        {RGB565, {0, 0}, {4, 2, 4, 255}},              {ARGB1555, {0x00, 0x80}, {4, 4, 4, 255}},
        {ARGB1555, {0xFF, 0x7F}, {252, 252, 252, 0}},  {ARGB1555, {0x1F, 0x00}, {252, 4, 4, 0}},
        {BGR888, {1, 2, 3}, {1, 2, 3, 255}},           {BGRA8888, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {Grey8, {77}, {77, 77, 77, 255}},              {Alpha8, {77}, {0, 0, 0, 77}},
        {Index8, {1}, {5, 6, 7, 8}},
    };
    for (const Case& c : unpacks) {
        const PixelColor got = PixelColor::unpack(c.pixel.data(), c.format, palette);
        EXPECT_EQ((std::array<int, 4>{got.b, got.g, got.r, got.a}),
                  (std::array<int, 4>{c.colour.b, c.colour.g, c.colour.r, c.colour.a}))
            << "format " << c.format;
    }
    const PixelColor colour{0xAB, 0xCD, 0xEF, 0x96};
    // Packing keeps the top bits of each channel, low byte first. For ARGB1555, alpha 0x96 gives
    // 1, red 0xEF 29, green 0xCD 25 and blue 0xAB 21, together 0xF735. Grey8 takes the blue
    // channel alone.
    const Case packs[] = {
        {ARGB1555, {0x35, 0xF7}, colour},
        {ARGB4444, {0xCA, 0x9E}, colour},  {RGB565, {0x75, 0xEE}, colour},
        {BGR888, {0xAB, 0xCD, 0xEF}, colour}, {BGRA8888, {0xAB, 0xCD, 0xEF, 0x96}, colour},
        {Grey8, {0xAB}, colour},           {Alpha8, {0x96}, colour},
    };
    for (const Case& c : packs) {
        uint8_t out[4] = {};
        PixelColor::pack(c.colour, out, c.format, nullptr);
        EXPECT_EQ(Bytes(out, out + c.pixel.size()), c.pixel) << "format " << c.format;
    }
    // Floats: clamped, then truncated.
    const PixelColor f = PixelColor::fromFloats(1.5f, 0.5f, -1.0f, 1.0f);
    // Red 1.5 is held at 255, green 0.5 * 255 = 127.5 drops to 127, and blue -1 is held at 0.
    EXPECT_EQ((std::array<int, 4>{f.b, f.g, f.r, f.a}), (std::array<int, 4>{0, 127, 255, 255}));
}

TEST(Pixmap, FillsReachEveryPixelOfEveryLevelAndSlice) {
    Pixmap p;
    ASSERT_TRUE(p.create(BGRA8888, 5, 3, 2, true));
    // With the last level selected, the fill must still start from level 0, and it leaves level 0
    // selected.
    p.selectLevel(2);
    p.fill(1.5f, 0.5f, -1.0f, 1.0f);
    EXPECT_EQ(p.selectedLevel(), 0);
    for (int L = 0; L < p.levelCount(); ++L) {
        p.selectLevel(L);
        for (int z = 0; z < 2; ++z)
            for (int i = 0; i < p.width() * p.height(); ++i)
                EXPECT_EQ(Bytes(p.slicePointer(z) + i * 4, p.slicePointer(z) + i * 4 + 4), (Bytes{0, 127, 255, 255}));
    }
    p.fillBytes(0x5A);
    p.selectLevel(p.levelCount() - 1);
    EXPECT_EQ(sliceBytes(p, 1), Bytes(size_t(p.sliceBytes()), 0x5A));

    // An Index8 image is filled with the nearest palette index.
    Pixmap indexed;
    ASSERT_TRUE(indexed.create(Index8, 4, 4, 1, false));
    // Entries are blue, green, red, alpha, so entry 2 is a red of 250. The requested red of 255 is
    // 5 away from it and far from black and white.
    indexed.setAttachment(makePalette({{0, 0, 0, 255}, {255, 255, 255, 255}, {0, 0, 250, 255}}));
    indexed.fill(1.0f, 0.0f, 0.0f, 1.0f);
    EXPECT_EQ(sliceBytes(indexed), Bytes(16, 2));
    // Without a palette, and for HiLo16, the fill is refused: pixels stay.
    Pixmap bare, hilo;
    ASSERT_TRUE(bare.create(Index8, 2, 2, 1, false));
    ASSERT_TRUE(hilo.create(HiLo16, 2, 2, 1, false));
    bare.fillBytes(9);
    hilo.fillBytes(9);
    bare.fill(1, 1, 1, 1);
    hilo.fill(1, 1, 1, 1);
    EXPECT_EQ(sliceBytes(bare), Bytes(4, 9));
    EXPECT_EQ(sliceBytes(hilo), Bytes(16, 9));
}

TEST(Pixmap, AttachmentsHoldReferencesAndReplaceByFormat) {
    Pixmap image;
    // The palette helpers return an image with no references, so the attachment's is the first;
    // makeImage returns one that already carries a reference for the caller.
    Pixmap* first = makePaletteBytes(Bytes{});
    first->ref();  // the test's own
    Pixmap* grey = makeImage(Grey8, 1, 1, {1});
    image.setAttachment(first);
    EXPECT_EQ(first->refs(), 2);
    EXPECT_EQ(image.palette(), first);
    // The search begins with the image itself, which has no pixels here and so matches
    // kNoPixelFormat.
    EXPECT_EQ(image.findAttachment(kNoPixelFormat), &image);
    EXPECT_EQ(first->palette(), nullptr);  // never its own palette

    // p carries a palette of its own: it replaces the image's.
    Pixmap* p = makeImage(Grey8, 2, 2, {1, 2, 3, 4});
    Pixmap* second = makePalette({{9, 9, 9, 9}});
    p->setAttachment(second);
    // The whole chain of p joins the list, and its palette displaces the one of the same format.
    // The list becomes p, then second; p is held by the test and the image, second only by p.
    image.addAttachments(p);
    EXPECT_EQ(first->refs(), 1);
    ASSERT_EQ(image.attachment(), p);
    EXPECT_EQ(p->attachment(), second);
    EXPECT_EQ(second->attachment(), nullptr);
    EXPECT_EQ(image.palette(), second);
    EXPECT_EQ(p->refs(), 2);
    EXPECT_EQ(second->refs(), 1);

    // A second Grey8 replaces p and goes to the end of the list.
    image.addAttachments(grey);
    EXPECT_EQ(p->refs(), 1);
    ASSERT_EQ(image.attachment(), second);
    EXPECT_EQ(second->attachment(), grey);
    // Adding one that is already listed keeps it listed once.
    image.addAttachments(grey);
    EXPECT_EQ(second->attachment(), grey);
    EXPECT_EQ(grey->attachment(), nullptr);
    EXPECT_EQ(grey->refs(), 2);
    EXPECT_EQ(second->refs(), 1);

    // Replacing the list drops the old one's references.
    image.setAttachment(nullptr);
    // The image held the only reference to second, and second the list's reference to grey, so
    // dropping the head releases both and leaves grey with the test's own.
    EXPECT_EQ(grey->refs(), 1);
    first->deref();
    grey->deref();
    p->deref();
}

TEST(Pixmap, DestructionReleasesTheAttachedChain) {
    Pixmap* palette = makePaletteBytes(Bytes{});
    palette->ref();
    {
        Pixmap image;
        Pixmap* middle = makeImage(Grey8, 1, 1, {0});
        middle->setAttachment(palette);
        image.setAttachment(middle);
        middle->deref();  // the list holds it now
        EXPECT_EQ(palette->refs(), 2);
    }
    // The image's end drops the last reference to middle, whose own end drops its hold on the
    // palette.
    EXPECT_EQ(palette->refs(), 1);
    palette->deref();
}

TEST(Pixmap, CallerMemoryIsNotFreedUntilHandedOver) {
    uint8_t pixels[16] = {};
    {
        Pixmap p;
        ASSERT_TRUE(p.setImage(pixels, BGRA8888, 2, 2, 1, false));
        EXPECT_EQ(p.flags(), Pixmap::kCallerMemory);
        p.fill(0, 0, 1, 1);
    }
    // The fill wrote straight into the caller's array: byte 0 is blue and byte 3 alpha.
    EXPECT_EQ(pixels[0], 255);
    EXPECT_EQ(pixels[3], 255);
    Pixmap owned;
    // 2 x 2 pixels of 4 bytes need 16. Once the flag is cleared the image owns this block, so the
    // test must not free it.
    auto* memory = static_cast<uint8_t*>(::operator new(16));
    ASSERT_TRUE(owned.setImage(memory, BGRA8888, 2, 2, 1, false));
    owned.setFlags(owned.flags() & ~Pixmap::kCallerMemory);  // freed with the image
}

TEST(Pixmap, CopiesTakeEveryLevelAndSliceButNoAttachments) {
    Pixmap source;
    ASSERT_TRUE(source.create(Index8, 6, 4, 3, true));
    source.setAttachment(makePaletteBytes(Bytes{}));
    // The pattern differs between levels and slices, so a copy that mixed them up would show.
    for (int L = 0; L < source.levelCount(); ++L) {
        source.selectLevel(L);
        for (int z = 0; z < 3; ++z)
            for (int i = 0; i < source.sliceBytes(); ++i) source.slicePointer(z)[i] = uint8_t(L * 40 + z * 11 + i);
    }
    // The origin is counted in level 0 units although the last level is selected here. At level 1
    // x and y are halved and z is kept, as the depth is.
    source.setOrigin(64, 32, 1);
    source.selectLevel(1);
    int x, y, z;
    source.getOrigin(x, y, z);
    EXPECT_EQ(x, 32);
    EXPECT_EQ(y, 16);
    EXPECT_EQ(z, 1);

    Pixmap copy;
    // Level 1 of the source is selected at this point, yet the copy must hold the whole chain.
    ASSERT_TRUE(copy.copyFrom(source, true));
    EXPECT_EQ(copy.attachment(), nullptr);
    ASSERT_EQ(copy.levelCount(), source.levelCount());
    for (int L = 0; L < source.levelCount(); ++L) {
        source.selectLevel(L);
        copy.selectLevel(L);
        for (int s = 0; s < 3; ++s) EXPECT_EQ(sliceBytes(copy, s), sliceBytes(source, s)) << L << " " << s;
    }
}

}  // namespace
