/*
 * Checks the varint writers, readers and size functions against a model that builds the encoding
 * from text digits and shares no code with them. The write helpers turn the cursor-style writers
 * into byte vectors, so that both content and length are compared. Fixed tables pin known
 * encodings, then boundary and random values are written, matched with the model and read back.
 * The last tests feed the readers broken or bounded input and check that a refused read leaves the
 * cursor where it was.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/wire/shared/varint.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The encoding as a reference model: the value's binary digits, padded at
// the top to whole 7-bit groups, emitted lowest group first.
Bytes model(uint64_t v) {
    // 300 is 100101100, padded to 0000010 0101100. The low group 0x2C goes out first with the
    // continuation bit as 0xAC, then 0x02.
    std::string bits;
    for (uint64_t x = v; x; x /= 2) bits.insert(bits.begin(), char('0' + x % 2));
    // Zero yields no digits in the loop above, and without this it would encode to no bytes
    // instead of one 0x00.
    if (bits.empty()) bits = "0";
    while (bits.size() % 7) bits.insert(bits.begin(), '0');
    Bytes out;
    for (size_t end = bits.size(); end > 0; end -= 7) {
        uint8_t group = uint8_t(std::stoi(bits.substr(end - 7, 7), nullptr, 2));
        // More groups follow while end is above 7, so the last byte out is the one without the top
        // bit.
        out.push_back(end > 7 ? uint8_t(group | 0x80) : group);
    }
    return out;
}

// The fold of the signed form, by arithmetic rather than bit tricks.
uint32_t modelFold(int32_t v) {
    // Widened to 64 bits because doubling INT32_MIN overflows 32. It folds to 4294967295, while
    // -1, 1 and -2 fold to 1, 2 and 3.
    int64_t w = v;
    return uint32_t(w >= 0 ? 2 * w : -2 * w - 1);
}

Bytes write32(uint32_t v) {
    // A 32-bit value takes at most five bytes, so eight leave room. The cursor's advance then
    // gives the length to keep.
    Bytes b(8, 0xEE);
    uint8_t* p = b.data();
    EXPECT_EQ(writeVarint32(&p, v), p);
    b.resize(size_t(p - b.data()));
    return b;
}

Bytes write64(uint64_t v) {
    // 64 bits in groups of seven need up to ten bytes.
    Bytes b(12, 0xEE);
    uint8_t* p = b.data();
    writeVarint64(&p, v);
    b.resize(size_t(p - b.data()));
    return b;
}

Bytes writeSigned(int32_t v) {
    Bytes b(8, 0xEE);
    uint8_t* p = b.data();
    writeSignedVarint32(&p, v);
    b.resize(size_t(p - b.data()));
    return b;
}

}  // namespace

TEST(Varint, DocumentedEncodings) {
    struct Case {
        uint64_t value;
        Bytes bytes;
    } cases[] = {
        {0, {0x00}},
        {127, {0x7F}},
        {128, {0x80, 0x01}},
        {300, {0xAC, 0x02}},
        {16383, {0xFF, 0x7F}},
        {16384, {0x80, 0x80, 0x01}},
        {0xFFFFFFFFu, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
    };
    // All these values fit in 32 bits, so both writers must give the same bytes.
    for (const Case& c : cases) {
        EXPECT_EQ(write32(uint32_t(c.value)), c.bytes) << c.value;
        EXPECT_EQ(write64(c.value), c.bytes) << c.value;
    }
    EXPECT_EQ(write64(1ull << 32), (Bytes{0x80, 0x80, 0x80, 0x80, 0x10}));
    // 64 one bits fill nine groups of seven and leave a single bit for the tenth byte.
    Bytes max64(9, 0xFF);
    max64.push_back(0x01);
    EXPECT_EQ(write64(~0ull), max64);
    EXPECT_EQ(varint64Size(~0ull), 10);

    struct SignedCase {
        int32_t value;
        Bytes bytes;
    } signedCases[] = {
        {0, {0x00}},
        {-1, {0x01}},
        {1, {0x02}},
        {-2, {0x03}},
        {63, {0x7E}},
        {-64, {0x7F}},
        {64, {0x80, 0x01}},
        {INT32_MAX, {0xFE, 0xFF, 0xFF, 0xFF, 0x0F}},
        {INT32_MIN, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
    };
    // 63 and -64 fold to 126 and 127, the last values that fit one byte, while 64 folds to 128 and
    // needs two.
    for (const SignedCase& c : signedCases) {
        EXPECT_EQ(writeSigned(c.value), c.bytes) << c.value;
        EXPECT_EQ(signedVarint32Size(c.value), int(c.bytes.size()));
        EXPECT_EQ(unfoldSigned32(foldSigned32(c.value)), c.value);
    }
}

namespace {

// Every value next to a power of two and a few thousand random ones of every
// length; the fuzz target covers the rest of the range.
std::vector<uint64_t> valuesToCheck() {
    std::vector<uint64_t> values = {0, ~0ull};
    for (int bit = 0; bit < 64; ++bit) {
        uint64_t p = 1ull << bit;
        // The encoded length changes at powers of two such as 128, so both sides of each are
        // tried.
        values.insert(values.end(), {p - 1, p, p + 1, ~p});
    }
    std::mt19937_64 rng(20261219);
    // The random shift spreads the lengths. Unshifted 64-bit values would nearly all take nine or
    // ten bytes. The fixed seed makes a failing value come back on the next run.
    for (int i = 0; i < 4000; ++i) values.push_back(rng() >> (rng() % 64));
    return values;
}

}  // namespace

TEST(Varint, BoundaryAndRandomValuesAgreeWithModel) {
    for (uint64_t v : valuesToCheck()) {
        Bytes expect = model(v);
        Bytes got = write64(v);
        ASSERT_EQ(got, expect) << v;
        ASSERT_EQ(varint64Size(v), int(got.size()));
        const uint8_t* p = got.data();
        uint64_t back = 0;
        ASSERT_TRUE(readVarint64(&p, got.data() + got.size(), back));
        ASSERT_EQ(back, v);
        ASSERT_EQ(p, got.data() + got.size());

        // The low half of the same value doubles as the 32-bit case, and its bits read as signed
        // as the folding case.
        uint32_t v32 = uint32_t(v);
        Bytes got32 = write32(v32);
        ASSERT_EQ(got32, model(v32));
        ASSERT_EQ(varint32Size(v32), int(got32.size()));
        p = got32.data();
        uint32_t back32 = 0;
        ASSERT_TRUE(readVarint32(&p, got32.data() + got32.size(), back32));
        ASSERT_EQ(back32, v32);
        ASSERT_EQ(p, got32.data() + got32.size());

        int32_t s = int32_t(v32);
        ASSERT_EQ(foldSigned32(s), modelFold(s));
        ASSERT_EQ(writeSigned(s), model(modelFold(s)));
        ASSERT_EQ(unfoldSigned32(foldSigned32(s)), s);
    }
}

TEST(Varint, ReadersRefuseMalformedInput) {
    struct Case {
        const char* what;
        Bytes bytes;
        bool ok32, ok64;
    } cases[] = {
        {"empty", {}, false, false},
        {"cut off", {0x80}, false, false},
        {"cut off long", {0xFF, 0xFF, 0xFF}, false, false},
        {"six bytes", {0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, false, true},
        {"33 bits", {0xFF, 0xFF, 0xFF, 0xFF, 0x1F}, false, true},
        {"eleven bytes", {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, false, false},
        {"65 bits", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02}, false, false},
    };
    // In the fifth byte 0x1F sets bit 32, which only the 64-bit reader can hold. The tenth byte
    // has room for bit 63 alone, so 0x02 there is too much even for that reader.
    for (const Case& c : cases) {
        const Bytes& b = c.bytes;
        const uint8_t* begin = b.data();
        const uint8_t* end = b.data() + b.size();
        const uint8_t* p = begin;
        // 7 is a marker: a refused 32-bit read must leave the output untouched as well as the
        // cursor.
        uint32_t v32 = 7;
        EXPECT_EQ(readVarint32(&p, end, v32), c.ok32) << c.what;
        if (!c.ok32) {
            EXPECT_EQ(p, begin) << c.what;
            EXPECT_EQ(v32, 7u) << c.what;
        }
        p = begin;
        uint64_t v64 = 7;
        EXPECT_EQ(readVarint64(&p, end, v64), c.ok64) << c.what;
        if (!c.ok64) {
            EXPECT_EQ(p, begin) << c.what;
        }
    }
}

TEST(Varint, ReaderStopsAtEndBound) {
    // A valid varint followed by bytes the bound excludes.
    Bytes b = {0xAC, 0x02, 0x05};
    const uint8_t* p = b.data();
    uint32_t v = 0;
    // The bound cuts the value after its first byte. The refusal leaves the cursor at the start,
    // so the next call can read 300 from both bytes.
    EXPECT_FALSE(readVarint32(&p, b.data() + 1, v));
    EXPECT_TRUE(readVarint32(&p, b.data() + 2, v));
    EXPECT_EQ(v, 300u);
    EXPECT_TRUE(readVarint32(&p, b.data() + 3, v));
    EXPECT_EQ(v, 5u);
    EXPECT_FALSE(readVarint32(&p, b.data() + 3, v));
}
