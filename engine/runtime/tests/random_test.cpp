#include <gtest/gtest.h>

#include <cstdint>

#include "engine/runtime/random.h"

namespace {

TEST(Random, MinimalStandardSequence) {
    constexpr int32_t kMask = 123459876;
    qx_Random r(1 ^ kMask);
    EXPECT_EQ(r.next(), 16807);
    EXPECT_EQ(r.next(), 282475249);
    // The 10000th value from 1 is the standard's check value.
    qx_Random check(1 ^ kMask);
    int32_t v = 0;
    for (int i = 0; i < 10000; ++i) v = check.next();
    EXPECT_EQ(v, 1043618065);
    // Unmasked values near the modulus and of the top bit stay in range
    // without overflow.
    for (int32_t unmasked : {2147483646, int32_t(0x80000000), -1, 0x7FFFFFFF}) {
        int32_t state = unmasked ^ kMask;
        int32_t x = qx_Random::next(state);
        EXPECT_GE(x, 0) << unmasked;
        EXPECT_LT(x, 2147483647) << unmasked;
        EXPECT_EQ(state ^ kMask, x);
    }
    // States that would give 0 for ever go on as from 1.
    for (int32_t unmasked : {0, 0x7FFFFFFF, -0x7FFFFFFF}) {
        qx_Random stuck(unmasked ^ kMask);
        EXPECT_EQ(stuck.next(), 16807) << unmasked;
        EXPECT_EQ(stuck.next(), 282475249) << unmasked;
    }
}

}  // namespace
