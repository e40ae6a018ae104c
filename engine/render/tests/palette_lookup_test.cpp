// Nearest palette entries through the colour cells and the full search.
#include <gtest/gtest.h>

#include "engine/render/shared/palette_lookup.h"
#include "engine/render/tests/image_test_support.h"

using namespace image_test;

namespace {

Bytes greys() {
    Bytes e(1024);
    for (int i = 0; i < 256; ++i) e[size_t(i) * 4] = e[size_t(i) * 4 + 1] = e[size_t(i) * 4 + 2] = uint8_t(i), e[size_t(i) * 4 + 3] = 255;
    return e;
}

TEST(PaletteLookup, NearestEntriesThroughCellsAndFullSearch) {
    Bytes e = greys();
    PaletteLookup lookup;
    lookup.buildFromEntries(e.data());
    for (int i = 0; i < 256; ++i) ASSERT_EQ(lookup.nearest({uint8_t(i), uint8_t(i), uint8_t(i), 255}), i);

    // Opaque pure red has no candidates among greys: the full search over
    // entries 0 to 254 answers.
    const PixelColor red{0, 0, 255, 255};
    EXPECT_EQ(lookup.nearest(red), lookup.searchAll(red));
    EXPECT_EQ(lookup.searchAll(red), 85);
    // Entry 255 is only reached through its cell.
    EXPECT_EQ(lookup.searchAll({255, 255, 255, 255}), 254);
    EXPECT_EQ(lookup.nearest({255, 255, 255, 255}), 255);

    // The exact entry wins over others of its cell; the first of equal ones wins.
    Bytes same(1024, 0);
    auto set = [&](int i, PixelColor c) {
        same[size_t(i) * 4] = c.b, same[size_t(i) * 4 + 1] = c.g, same[size_t(i) * 4 + 2] = c.r, same[size_t(i) * 4 + 3] = c.a;
    };
    set(150, {70, 70, 70, 255});
    set(200, {75, 70, 70, 255});
    set(250, {80, 70, 70, 255});
    set(10, {200, 10, 10, 255});
    set(20, {200, 10, 10, 255});
    PaletteLookup cells;
    cells.buildFromEntries(same.data());
    EXPECT_EQ(cells.nearest({75, 70, 70, 255}), 200);
    EXPECT_EQ(cells.nearest({200, 10, 10, 255}), 10);
    EXPECT_EQ(cells.nearest({201, 12, 10, 250}), 10);
}

TEST(PaletteLookup, EmptyLookupsAnswerZero) {
    PaletteLookup lookup;
    EXPECT_TRUE(lookup.empty());
    EXPECT_EQ(lookup.nearest({1, 2, 3, 4}), 0);
    lookup.build(nullptr);
    EXPECT_TRUE(lookup.empty());
    Pixmap notAPalette;
    ASSERT_TRUE(notAPalette.create(Grey8, 4, 4, 1, false));
    lookup.build(&notAPalette);
    EXPECT_TRUE(lookup.empty());
    EXPECT_EQ(lookup.searchAll({9, 9, 9, 9}), 0);

    // Built over an image, the lookup finds the palette on its list.
    Pixmap* palette = makePalette({{0, 0, 0, 255}, {0, 0, 255, 255}});
    notAPalette.setAttachment(palette);
    lookup.build(notAPalette.attachment());
    EXPECT_FALSE(lookup.empty());
    EXPECT_EQ(lookup.nearest({0, 0, 240, 255}), 1);
    // A palette whose row lies outside it gives no entries.
    palette->setOrigin(0, 5, 0);
    EXPECT_EQ(palette->paletteEntries(), nullptr);
}

}  // namespace
