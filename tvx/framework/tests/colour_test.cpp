#include <gtest/gtest.h>

#include <vector>

#include "tvx/framework/float_color.h"
#include "engine/render/shared/pixel_format.h"
#include "tvx/framework/pixmap_level.h"

namespace {

TEST(FloatColor, HsvOfPrimariesAndBack) {
    struct Case {
        float r, g, b, hue, saturation, value;
    } cases[] = {
        {1, 0, 0, 0, 1, 1},   {0, 0, 1, 240, 1, 1},    {0, 1, 0, 120, 1, 1},
        {1, 0, 1, 300, 1, 1}, {0.5f, 0.5f, 0.5f, 0, 0, 0.5f}, {0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        FloatColor colour(c.r, c.g, c.b, 1);
        float h, s, v;
        colour.toHSV(h, s, v);
        EXPECT_FLOAT_EQ(h, c.hue) << c.r << c.g << c.b;
        EXPECT_FLOAT_EQ(s, c.saturation);
        EXPECT_FLOAT_EQ(v, c.value);
        FloatColor back;
        back.fromHSV(h, s, v);
        EXPECT_NEAR(back.red, c.r, 1e-6);
        EXPECT_NEAR(back.green, c.g, 1e-6);
        EXPECT_NEAR(back.blue, c.b, 1e-6);
    }
    FloatColor negative;
    negative.fromHSV(-30, 1, 0.25f);
    EXPECT_FLOAT_EQ(negative.red, 0.25f);
    EXPECT_FLOAT_EQ(negative.blue, 0.25f);
}

TEST(FloatColor, HsiRoundTrips) {
    const float colours[][3] = {{1, 0, 0}, {0.2f, 0.7f, 0.1f}, {0.3f, 0.1f, 0.9f}, {0.5f, 0.5f, 0.2f}, {0.1f, 0.6f, 0.6f}};
    for (const auto& c : colours) {
        float h, i, s;
        FloatColor(c[0], c[1], c[2], 0.5f).toHSI(h, i, s);
        FloatColor back(h, i, s, 0.5f, true);
        EXPECT_NEAR(back.red, c[0], 1e-5) << h;
        EXPECT_NEAR(back.green, c[1], 1e-5) << h;
        EXPECT_NEAR(back.blue, c[2], 1e-5) << h;
        EXPECT_EQ(back.alpha, 0.5f);
    }
    float h, i, s;
    FloatColor(0.25f, 0.25f, 0.25f, 1).toHSI(h, i, s);
    EXPECT_EQ(h, 0);
    EXPECT_FLOAT_EQ(i, 0.75f);
    EXPECT_EQ(s, 0);
}

TEST(ByteNormal, RenormalisesAndTruncates) {
    uint8_t up[3] = {127, 127, 255};  // (0, 0, 1) with a little below the middle
    renormalizeByteNormal(up);
    EXPECT_EQ(up[2], 254);  // 1.0 comes back one lower after truncation
    uint8_t flat[3] = {255, 127, 127};
    renormalizeByteNormal(flat);
    EXPECT_EQ(flat[0], 254);
    uint8_t zero[3] = {0, 0, 0};  // (-1, -1, -1) scaled to unit length
    renormalizeByteNormal(zero);
    EXPECT_EQ(zero[0], 53);
}

TEST(PixmapLevel, DescribesOneLevelOverItsPixels) {
    Pixmap image;
    ASSERT_TRUE(image.create(BGRA8888, 8, 4, 1, true));
    ASSERT_GT(image.levelCount(), 2);
    image.selectLevel(1);
    uint8_t* levelOne = image.levelData();
    std::unique_ptr<Pixmap> level = extractLevel(image, 1);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->width(), 4);
    EXPECT_EQ(level->height(), 2);
    EXPECT_EQ(level->levelData(), levelOne);
    EXPECT_EQ(extractLevel(image, image.levelCount()), nullptr);
}

}  // namespace
