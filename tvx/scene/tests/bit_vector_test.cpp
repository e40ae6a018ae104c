#include "tvx/scene/bit_vector.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<uint8_t> bytesOf(const BitVector& v) {
    std::vector<uint8_t> out(size_t(v.serializedLength()));
    uint8_t* at = out.data();
    v.serialize(&at);
    EXPECT_EQ(at, out.data() + out.size());
    return out;
}

TEST(BitVector, WireFormCutsAfterTheLastByteNeeded) {
    struct Case {
        uint32_t bits;
        std::vector<uint32_t> set;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {0, {}, {0}},
        {1, {0}, {1, 0x01}},
        {8, {7}, {8, 0x80}},
        {9, {0, 8}, {9, 0x01, 0x01}},
        {33, {0, 31, 32}, {33, 0x01, 0x00, 0x00, 0x80, 0x01}},
        {130, {129}, {0x82, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02}},
    };
    for (const Case& c : cases) {
        BitVector v;
        for (uint32_t i = 0; i < c.bits; ++i) v.append(false);
        for (uint32_t i : c.set) v.set(i);
        EXPECT_EQ(bytesOf(v), c.bytes) << c.bits;
        BitVector back;
        const uint8_t* at = c.bytes.data();
        ASSERT_TRUE(back.unserialize(&at, c.bytes.data() + c.bytes.size()));
        EXPECT_EQ(at, c.bytes.data() + c.bytes.size());
        EXPECT_TRUE(back == v) << c.bits;
    }
}

TEST(BitVector, AppendTestSetClearAndResize) {
    BitVector v;
    for (int i = 0; i < 70; ++i) v.append(i % 3 == 0);
    EXPECT_EQ(v.size(), 70u);
    for (uint32_t i = 0; i < 70; ++i) EXPECT_EQ(v.test(i), i % 3 == 0) << i;
    v.clear(0);
    v.set(1);
    EXPECT_FALSE(v.test(0));
    EXPECT_TRUE(v.test(1));
    // Past the count nothing reads as set and nothing is written.
    v.set(80);
    EXPECT_FALSE(v.test(80));
    v.resize(33);
    EXPECT_EQ(v.size(), 33u);
    v.resize(70);
    for (uint32_t i = 33; i < 70; ++i) EXPECT_FALSE(v.test(i)) << i;
    EXPECT_TRUE(v.test(30));
    v.resize(0);
    EXPECT_EQ(bytesOf(v), (std::vector<uint8_t>{0}));
}

TEST(BitVector, AShortOrHostileBufferChangesNothing) {
    BitVector v;
    v.append(true);
    const BitVector before = v;
    const std::vector<std::vector<uint8_t>> bad = {
        {},                              // no count
        {0x80},                          // the count's varint cut
        {9, 0x01},                       // 9 bits need two bytes
        {0xFF, 0xFF, 0xFF, 0xFF, 0x0F},  // four thousand million bits, no bytes
    };
    for (const auto& b : bad) {
        const uint8_t* at = b.data();
        EXPECT_FALSE(v.unserialize(&at, b.data() + b.size()));
        EXPECT_EQ(at, b.data());
        EXPECT_TRUE(v == before);
    }
    // Bits a peer sends past the count are dropped.
    const std::vector<uint8_t> extra = {3, 0xFF};
    const uint8_t* at = extra.data();
    ASSERT_TRUE(v.unserialize(&at, extra.data() + extra.size()));
    BitVector three;
    for (int i = 0; i < 3; ++i) three.append(true);
    EXPECT_TRUE(v == three);
}

}  // namespace
