// Shade maps and texture mappings of surface records.
#include <gtest/gtest.h>

#include <vector>

#include "engine/render/pass_plan.h"
#include "engine/render/surface_record.h"

namespace {

// The grid must match the surface: a side of n texels takes n / 16 + 1 cells, rounded down, so 100
// x 40 needs 7 x 3 = 21 cells of three bytes. A refused grid leaves the stored cells empty.
TEST(SurfaceRecord, ShadeMapGridAndHue) {
    s_SurfaceRecord s;
    s.width = 100;
    s.height = 40;
    std::vector<float> r(21, 2.0f), g(21, 1.0f), b(21, 0.5f);
    EXPECT_FALSE(setShadeMapFloat(s, 7, 3, r.data(), g.data(), b.data()));  // no shade map
    s.flags = s_SurfaceRecord::kHasShadeMap;
    EXPECT_FALSE(setShadeMapFloat(s, 6, 3, r.data(), g.data(), b.data()));
    EXPECT_FALSE(setShadeMapFloat(s, 7, 4, r.data(), g.data(), b.data()));
    EXPECT_TRUE(s.shadePixels.empty());
    ASSERT_TRUE(setShadeMapFloat(s, 7, 3, r.data(), g.data(), b.data()));
    EXPECT_EQ(s.flags & s_SurfaceRecord::kShadeMapChanged, s_SurfaceRecord::kShadeMapChanged);
    ASSERT_EQ(s.shadePixels.size(), 63u);
    // The cell is divided by its largest channel, 2, which keeps the hue: 1, 0.5 and 0.25 become
    // 255, 127 and 63, cut rather than rounded.
    EXPECT_EQ((std::vector<int>{s.shadePixels[60], s.shadePixels[61], s.shadePixels[62]}),
              (std::vector<int>{255, 127, 63}));
    // Negative and not-a-number light is dark; the largest channel may be any.
    float a[21] = {-1.0f}, c[21] = {0.25f}, n[21] = {__builtin_nanf("")};
    // The largest channel is 0.25, below 1, so the cell is not scaled up: 0.25 x 255 gives 63.
    ASSERT_TRUE(setShadeMapFloat(s, 7, 3, a, c, n));
    EXPECT_EQ((std::vector<int>{s.shadePixels[0], s.shadePixels[1], s.shadePixels[2]}),
              (std::vector<int>{0, 63, 0}));
    std::vector<uint8_t> bytes(63, 9);
    ASSERT_TRUE(setShadeMapBytes(s, bytes.data()));
    EXPECT_EQ(s.shadePixels, bytes);
}

TEST(SurfaceRecord, MappingsCompareWithinAHundredth) {
    float id[6], m[6];
    setIdentityMapping(id);
    EXPECT_EQ((std::vector<float>(id, id + 6)), (std::vector<float>{1, 0, 0, 0, 1, 0}));
    setIdentityMapping(m);
    m[4] += 0.005f;
    EXPECT_TRUE(mappingsEqual(id, m));
    m[4] = 1.02f;
    EXPECT_FALSE(mappingsEqual(id, m));
    m[4] = 1.0f;
    m[2] = __builtin_nanf("");
    EXPECT_FALSE(mappingsEqual(id, m));
}

TEST(SurfaceRecord, HoldsOneReferenceOnItsPlan) {
    auto* plan = new s_MaterialPasses;
    {
        s_SurfaceRecord s;
        setPassesOf(s, plan);
        setPassesOf(s, plan);
        EXPECT_EQ(plan->refCount, 1);
        // Keeps the plan alive past the record, so the count can be read after the record's
        // destructor has dropped its one reference.
        ++plan->refCount;  // another holder
    }
    EXPECT_EQ(plan->refCount, 1);
    delete plan;
}

}  // namespace
