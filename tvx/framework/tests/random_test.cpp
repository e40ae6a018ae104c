#include <gtest/gtest.h>

#include "tvx/framework/random.h"

namespace {

TEST(Random, SequencesFromGivenStates) {
    qx_Random random;
    EXPECT_EQ(random.next(), 520932930);
    EXPECT_EQ(random.state(), 408360806);
    // The minimal standard's check value: the 10,000th draw from 1 is
    // 1043618065 (state word 1 XOR the mask).
    random.setState(1 ^ qx_Random::kMask);
    int32_t last = 0;
    for (int i = 0; i < 10000; ++i) last = random.next();
    EXPECT_EQ(last, 1043618065);
    // The unmasked 0 is the stuck state; its stored word is the mask.
    random.setState(qx_Random::kMask);
    EXPECT_EQ(random.next(), 0);
    EXPECT_EQ(random.next(), 0);
    // The largest state word does not overflow on the way.
    random.setState(2147483646 ^ qx_Random::kMask);
    EXPECT_EQ(random.next(), 2147466840);
}

TEST(Random, UnitFloatsStayBelowOne) {
    qx_Random random;
    random.setState(1 ^ qx_Random::kMask);  // first draw 16807: fraction 16807 >> 8
    EXPECT_EQ(randomUnitFloat(random), 65.0f / 8388608.0f);
    random.setState(1407677000 ^ qx_Random::kMask);  // the draw before 1
    EXPECT_EQ(randomUnitFloat(random), 0.0f);
    random.setState(2147483646 ^ qx_Random::kMask);  // the largest draw comes next
    EXPECT_LT(randomUnitFloat(random), 1.0f);
    random.setState(1407677000 ^ qx_Random::kMask);
    EXPECT_EQ(random.next(), 1);
}

}  // namespace
