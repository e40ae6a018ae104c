// The normalisation cube map's faces, checked texel by texel against
// directions worked out by hand.
#include <gtest/gtest.h>

#include <vector>

#include "engine/render/normal_cube.h"
#include "engine/render/shared/pixmap.h"

namespace {

struct Texel {
    int face, column, row;
    int blue, green, red;  // z, y, x
};

TEST(NormalCube, TexelsHoldTheDirectionThroughTheirCentres) {
    std::vector<Pixmap*> faces;
    ASSERT_TRUE(buildNormalizationCubeMap(faces, 8));
    ASSERT_EQ(faces.size(), 6u);
    // Each face's orientation: which way its columns and rows run.
    const Texel table[] = {
        {4, 3, 3, 253, 143, 112},  // +Z: (-0.125, 0.125, 1)
        {0, 0, 0, 198, 198, 208},  // +X: (1, 0.875, 0.875)
        {1, 0, 0, 57, 198, 47},    // -X: (-1, 0.875, -0.875)
        {2, 7, 7, 198, 208, 198},  // +Y: (0.875, 1, 0.875)
        {3, 0, 7, 57, 47, 57},     // -Y: (-0.875, -1, -0.875)
        {5, 0, 0, 47, 198, 198},   // -Z: (0.875, 0.875, -1)
        {5, 7, 2, 35, 162, 47},    // -Z: (-0.875, 0.375, -1)
    };
    for (const Texel& t : table) {
        Pixmap* image = faces[size_t(t.face)];
        ASSERT_EQ(image->format(), BGR888);
        ASSERT_EQ(image->width(), 8);
        ASSERT_EQ(image->height(), 8);
        EXPECT_EQ(image->flags() & 0x780u, 0x500u) << t.face;
        const uint8_t* texel = image->pixelPointer(t.column, t.row, 0);
        EXPECT_EQ(texel[0], t.blue) << "face " << t.face;
        EXPECT_EQ(texel[1], t.green) << "face " << t.face;
        EXPECT_EQ(texel[2], t.red) << "face " << t.face;
    }
    for (Pixmap* image : faces) delete image;
}

TEST(NormalCube, ASizeBelowOneMakesNoImages) {
    std::vector<Pixmap*> faces;
    EXPECT_FALSE(buildNormalizationCubeMap(faces, 0));
    EXPECT_TRUE(faces.empty());
}

}  // namespace
