#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tvx/framework/bit_stream.h"
#include "tvx/framework/packed_quaternion.h"
#include "tvx/framework/tests/log_file.h"
#include "tvx/framework/unit_float.h"
#include "tvx/framework/vector_quantiser.h"
#include "vorn2/runtime.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(UnitFloat, CodesOfTheFormat) {
    struct Case {
        float x;
        int n;
        std::uint32_t code;
    } cases[] = {
        {0.5f, 8, 32},      {1.0f, 8, 64},     {-0.25f, 8, 144}, {0.3f, 8, 19},  {0.0f, 8, 0},
        {-1.0f, 8, 192},    {1.0f, 14, 4096},  {-0.5f, 14, 0x2000 | 2048},      {0.25f, 15, 2048},
        {1.0f, 15, 8192},   {1.0f, 2, 1},      {-1.0f, 2, 3},
    };
    for (const Case& c : cases) EXPECT_EQ(packunitfloat(c.x, c.n), c.code) << c.x << " in " << c.n << " bits";
    EXPECT_EQ(unpackunitfloat(19, 8), 0.296875f);
    EXPECT_EQ(unpackunitfloat(64, 8), 1.0f);
    EXPECT_EQ(unpackunitfloat(144, 8), -0.25f);
    // A zero magnitude with the sign bit is −0.0.
    const float negZero = unpackunitfloat(128, 8);
    EXPECT_EQ(negZero, 0.0f);
    EXPECT_TRUE(std::signbit(negZero));
    EXPECT_EQ(packunitfloat(-0.0f, 8), 128u);
}

TEST(UnitFloat, EveryUsedCodeRoundTrips) {
    for (int n : {8, 14, 15}) {
        for (std::uint32_t m = 0; m <= (1u << (n - 2)); ++m) {
            for (std::uint32_t sign : {0u, 1u << (n - 1)}) {
                const std::uint32_t code = m | sign;
                ASSERT_EQ(packunitfloat(unpackunitfloat(code, n), n), code) << n << " bits, code " << code;
            }
        }
    }
}

TEST(UnitFloat, OutOfBoundsIsLoggedOnceAndClamped) {
    LogFile log("packing");
    EXPECT_EQ(packunitfloat(1.5f, 8), 64u);
    EXPECT_EQ(log.count("packunitfloat: 1.500000000 is out of bounds"), 1);
    EXPECT_EQ(packunitfloat(-2.0f, 8), 192u);
    EXPECT_EQ(log.count("packunitfloat: -2.000000000 is out of bounds"), 1);
    // NaN would otherwise code as a magnitude: it is logged and codes as 0.
    EXPECT_EQ(packunitfloat(NAN, 8), 0u);
    EXPECT_EQ(log.count("is out of bounds"), 3);
}

TEST(BitDiffers, ComparesOneBit) {
    EXPECT_EQ(bitDiffers(0x10, 0x00, 4), 1u);
    EXPECT_EQ(bitDiffers(0x10, 0x10, 4), 0u);
    EXPECT_EQ(bitDiffers(0x80000000u, 0, 31), 1u);
    EXPECT_EQ(bitDiffers(0xFFFFFFFFu, 0, 32), 0u);
}

TEST(BitStream, AValueStraddlingBytesKeepsTheBitsBesideIt) {
    Bytes b{0xFF, 0xFF, 0xFF, 0xFF};
    std::uint8_t* p = b.data();
    int offset = 5;
    const std::uint32_t v = 0x2ABC;
    writeBits(&p, &v, 14, 1, &offset);
    EXPECT_EQ(b, (Bytes{0x9F, 0x57, 0xFD, 0xFF}));
    EXPECT_EQ(p, b.data() + 2);
    EXPECT_EQ(offset, 3);

    const std::uint8_t* r = b.data();
    int readOffset = 5;
    std::uint32_t back = 0;
    ASSERT_TRUE(readBits(&r, &back, 14, 1, false, &readOffset, b.data() + b.size()));
    EXPECT_EQ(back, v);
    EXPECT_EQ(r, b.data() + 2);
    EXPECT_EQ(readOffset, 3);

    // With sign extension the top bit of the field spreads upwards.
    r = b.data();
    readOffset = 5;
    ASSERT_TRUE(readBits(&r, &back, 14, 1, true, &readOffset, b.data() + b.size()));
    EXPECT_EQ(back, 0xFFFFEABCu);
}

TEST(BitStream, CountZeroAndFullWords) {
    Bytes b{0xA5, 0x5A};
    std::uint8_t* p = b.data();
    int offset = 3;
    writeBits(&p, nullptr, 14, 0, &offset);
    EXPECT_EQ(b, (Bytes{0xA5, 0x5A}));
    EXPECT_EQ(p, b.data());
    EXPECT_EQ(offset, 3);

    Bytes w(6, 0);
    p = w.data();
    offset = 4;
    const std::uint32_t values[1] = {0xDEADBEEF};
    writeBits(&p, values, 32, 1, &offset);
    EXPECT_EQ(w, (Bytes{0xF0, 0xEE, 0xDB, 0xEA, 0x0D, 0x00}));
    const std::uint8_t* r = w.data();
    int ro = 4;
    std::uint32_t back;
    ASSERT_TRUE(readBits(&r, &back, 32, 1, true, &ro, w.data() + w.size()));
    EXPECT_EQ(back, 0xDEADBEEFu);
}

TEST(BitStream, ReadsStopAtTheEnd) {
    const Bytes b{0x12, 0x34};
    const std::uint8_t* r = b.data();
    int offset = 3;
    std::uint32_t out[2];
    // 3 + 14 bits need a third byte.
    EXPECT_FALSE(readBits(&r, out, 14, 1, false, &offset, b.data() + 2));
    EXPECT_EQ(r, b.data());
    EXPECT_EQ(offset, 3);
    EXPECT_TRUE(readBits(&r, out, 13, 1, false, &offset, b.data() + 2));
    std::uint8_t byte;
    r = b.data() + 1;
    EXPECT_FALSE(readBitBytes(&byte, 1, &r, 1, b.data() + 2));  // needs the byte after the end
    EXPECT_TRUE(readBitBytes(&byte, 1, &r, 0, b.data() + 2));
    EXPECT_EQ(byte, 0x34);
}

TEST(BitStream, VarUintAtABitOffset) {
    Bytes b(4, 0);
    std::uint8_t* p = b.data();
    writeBitVarUint(&p, 300, 3);  // 0xAC 0x02 shifted up by three bits
    EXPECT_EQ(b, (Bytes{0x60, 0x15, 0x00, 0x00}));
    EXPECT_EQ(p, b.data() + 2);

    const std::uint8_t* r = b.data();
    std::uint32_t v = 0;
    ASSERT_TRUE(readBitVarUint(&v, &r, 3, b.data() + b.size()));
    EXPECT_EQ(v, 300u);
    EXPECT_EQ(r, b.data() + 2);
    // Cut short: the second byte's high bits lie in a byte past the end.
    r = b.data();
    EXPECT_FALSE(readBitVarUint(&v, &r, 3, b.data() + 2));
    EXPECT_EQ(r, b.data());

    const Bytes three{0x03};
    r = three.data();
    std::int32_t s = 0;
    ASSERT_TRUE(readBitVarInt(&s, &r, 0, three.data() + 1));
    EXPECT_EQ(s, -2);

    for (std::int32_t value : {0, -1, 1, -2, 63, -64, 64, INT32_MAX, INT32_MIN}) {
        for (int offset : {0, 5}) {
            Bytes buf(8, 0);
            std::uint8_t* w = buf.data();
            writeBitVarInt(&w, value, offset);
            const std::uint8_t* rr = buf.data();
            std::int32_t back;
            ASSERT_TRUE(readBitVarInt(&back, &rr, offset, buf.data() + buf.size()));
            EXPECT_EQ(back, value);
            EXPECT_EQ(rr, w);
        }
    }
    // More than five bytes, or bits beyond 32, are refused.
    const Bytes overlong{0x80, 0x80, 0x80, 0x80, 0x80, 0x01};
    r = overlong.data();
    EXPECT_FALSE(readBitVarUint(&v, &r, 0, overlong.data() + overlong.size()));
    const Bytes wide{0xFF, 0xFF, 0xFF, 0xFF, 0x1F};
    r = wide.data();
    EXPECT_FALSE(readBitVarUint(&v, &r, 0, wide.data() + wide.size()));
}

TEST(VectorQuantiser, ClassesOfTheFormat) {
    const VectorQuantiser q(9, 12, 19, true);
    EXPECT_EQ(q.low(0), -32.0f);
    EXPECT_EQ(q.high(0), 31.875f);
    EXPECT_EQ(q.classify(vec3{0.5f, -1.25f, 3}), 0);
    EXPECT_EQ(q.classify(vec3{100, 0, 0}), 1);
    EXPECT_EQ(q.classify(vec3{0.1f, 0, 0}), 3);
    EXPECT_EQ(q.encodedBits(vec3{0.1f, 0, 0}), 98);
    EXPECT_EQ(q.encodedBits(vec3{0.5f, -1.25f, 3}), 29);
    EXPECT_EQ(q.classify(vec3{40000, 0, 0}), 3);  // beyond class 2's range
    EXPECT_EQ(q.classify(vec3{NAN, 0, 0}), 3);
    EXPECT_EQ(q.classify(vec3{INFINITY, 0, 0}), 3);

    const VectorQuantiser whole(4, 8, 16, false);
    EXPECT_EQ(whole.low(0), -8.0f);
    EXPECT_EQ(whole.high(0), 7.0f);
    EXPECT_EQ(whole.classify(vec3{7, -8, 0}), 0);
    EXPECT_EQ(whole.classify(vec3{8, 0, 0}), 1);
    EXPECT_EQ(whole.classify(vec3{0.5f, 0, 0}), 3);
}

// A vector's class by the format's words: the first class whose range
// holds every component, each whole on the grid; else the raw floats.
int classByDefinition(const VectorQuantiser& q, const vec3& v, bool eighths) {
    for (float c : {v.x, v.y, v.z}) {
        const double g = eighths ? double(c) * 8 : double(c);
        if (!std::isfinite(g) || std::floor(g) != g) return VectorQuantiser::kRawClass;
    }
    for (int cls = 0; cls < 3; ++cls) {
        bool inside = true;
        for (float c : {v.x, v.y, v.z}) inside = inside && double(c) >= q.low(cls) && double(c) <= q.high(cls);
        if (inside) return cls;
    }
    return VectorQuantiser::kRawClass;
}

TEST(VectorQuantiser, ClassesAgreeWithTheFormatAcrossFloats) {
    std::mt19937 random(7);
    auto anyFloat = [&] {
        const uint32_t bits = random();
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    };
    // Near the grid and the ranges' ends most of the time, any bit pattern
    // the rest.
    auto near = [&] {
        switch (random() % 4) {
        case 0: return anyFloat();
        case 1: return float(int32_t(random() % 600000) - 300000) / 8;
        case 2: return std::nextafter(float(int32_t(random() % 70000) - 35000), random() % 2 ? 1e9f : -1e9f);
        default: return float(int32_t(random() % 2000001) - 1000000) / 8 * (random() % 2 ? 1 : 2049);
        }
    };
    for (bool eighths : {true, false}) {
        const VectorQuantiser q(9, 12, 19, eighths), odd(20, 6, 32, eighths);
        for (int i = 0; i < 200000; ++i) {
            const vec3 v{near(), near(), i % 3 ? near() : 0.0f};
            ASSERT_EQ(q.classify(v), classByDefinition(q, v, eighths)) << v.x << " " << v.y << " " << v.z;
            ASSERT_EQ(odd.classify(v), classByDefinition(odd, v, eighths)) << v.x << " " << v.y << " " << v.z;
        }
    }
}

TEST(VectorQuantiser, GoldenBytes) {
    const VectorQuantiser q(9, 12, 19, true);
    Bytes b(6, 0);
    std::uint8_t* p = b.data();
    int offset = 0;
    q.write(vec3{0.5f, -1.25f, 3}, &p, &offset);
    EXPECT_EQ(b, (Bytes{0x10, 0xB0, 0x8F, 0x01, 0x00, 0x00}));
    EXPECT_EQ(p, b.data() + 3);
    EXPECT_EQ(offset, 5);
    const std::uint8_t* r = b.data();
    int ro = 0;
    vec3 back;
    ASSERT_TRUE(q.read(back, &r, &ro, b.data() + b.size()));
    EXPECT_EQ(back, (vec3{0.5f, -1.25f, 3}));
    EXPECT_EQ(r, p);
    EXPECT_EQ(ro, 5);
    // One byte short fails and leaves the position.
    r = b.data();
    ro = 0;
    EXPECT_FALSE(q.read(back, &r, &ro, b.data() + 3));
    EXPECT_EQ(r, b.data());
    EXPECT_EQ(ro, 0);
}

TEST(VectorQuantiser, AOneBitClassNeverTakesAValueItCannotReadBack) {
    // −1 in a 1-bit field would read back as 1 (no sign extension below
    // two bits): it goes to the next class instead.
    for (bool eighths : {false, true}) {
        const VectorQuantiser q(1, 1, 9, eighths);
        const float step = eighths ? 0.125f : 1.0f;
        EXPECT_EQ(q.classify(vec3{-step, 0, 0}), 2);
        EXPECT_EQ(q.classify(vec3{0, 0, 0}), 0);
        Bytes b(8, 0);
        std::uint8_t* p = b.data();
        int offset = 0;
        q.write(vec3{-step, 0, 0}, &p, &offset);
        const std::uint8_t* r = b.data();
        int ro = 0;
        vec3 back;
        ASSERT_TRUE(q.read(back, &r, &ro, b.data() + b.size()));
        EXPECT_EQ(back, (vec3{-step, 0, 0}));
    }
}

TEST(VectorQuantiser, WideClassesCompareWithExactBounds) {
    // 2^28 − 0.125 rounds to 2^28 as a float; 2^28 eighths do not fit 32
    // bits and must go to the raw class.
    const VectorQuantiser q(32, 32, 32, true);
    EXPECT_EQ(q.classify(vec3{268435456.0f, 0, 0}), 3);
    EXPECT_EQ(q.classify(vec3{-268435456.0f, 0, 0}), 0);
    const VectorQuantiser whole(32, 32, 32, false);
    EXPECT_EQ(whole.classify(vec3{2147483648.0f, 0, 0}), 3);
    EXPECT_EQ(whole.classify(vec3{2147483520.0f, 0, 0}), 0);
}

TEST(VectorQuantiser, AZeroWidthClassIsTwoBitsForTheZeroVector) {
    const VectorQuantiser q(0, 8, 16, false);
    EXPECT_EQ(q.classify(vec3{0, 0, 0}), 0);
    EXPECT_EQ(q.encodedBits(vec3{0, 0, 0}), 2);
    Bytes b{0xFC};
    std::uint8_t* p = b.data();
    int offset = 0;
    q.write(vec3{0, 0, 0}, &p, &offset);
    EXPECT_EQ(b[0], 0xFC);  // class 0 in the two low bits, the rest kept
    EXPECT_EQ(offset, 2);
    const std::uint8_t* r = b.data();
    int ro = 0;
    vec3 back{9, 9, 9};
    ASSERT_TRUE(q.read(back, &r, &ro, b.data() + 1));
    EXPECT_EQ(back, (vec3{0, 0, 0}));
}

TEST(VectorQuantiser, RandomVectorsRoundTripAtRandomOffsets) {
    std::mt19937 rng(7);
    const VectorQuantiser eighths(9, 12, 19, true), whole(5, 11, 24, false);
    for (int i = 0; i < 3000; ++i) {
        const VectorQuantiser& q = i % 2 ? eighths : whole;
        const float scale = float(1 << (rng() % 20));
        auto comp = [&] {
            const float g = std::round(std::uniform_real_distribution<float>(-1, 1)(rng) * scale);
            return i % 5 == 0 ? g + 0.3f : (i % 2 ? g / 8 : g);
        };
        const vec3 v{comp(), comp(), comp()};
        Bytes b(16, std::uint8_t(rng()));
        std::uint8_t* p = b.data();
        int offset = int(rng() % 8);
        const int start = offset;
        q.write(v, &p, &offset);
        EXPECT_EQ((p - b.data()) * 8 + offset - start, q.encodedBits(v));
        const std::uint8_t* r = b.data();
        int ro = start;
        vec3 back;
        ASSERT_TRUE(q.read(back, &r, &ro, b.data() + b.size()));
        ASSERT_EQ(back, v) << i;
        EXPECT_EQ(r, p);
        EXPECT_EQ(ro, offset);
    }
}

TEST(PackedQuaternion, EncodingsOfTheFormat) {
    const float h = std::sqrt(0.5f);
    PackedQuaternion about(2);
    EXPECT_EQ(about.size(), 2);
    about.set(Quaternion{0, 0, h, h});
    EXPECT_EQ(about.buffer[0], 0x00);
    EXPECT_EQ(about.buffer[1], 0x08);
    EXPECT_NEAR(about.quaternion.w, 0.7071f, 1e-4f);
    EXPECT_NEAR(about.quaternion.z, 0.7071f, 1e-4f);
    EXPECT_EQ(about.quaternion.x, 0.0f);
    about.set(Quaternion{0, 0, -h, h});
    EXPECT_EQ(about.buffer[1], 0x88);
    EXPECT_NEAR(about.quaternion.z, -0.7071f, 1e-4f);
    // A w a rounding step above 1 has no angle: it codes as no turn.
    about.set(Quaternion{0, 0, 0, 1.0000001f});
    EXPECT_EQ(about.quaternion.w, 1.0f);

    PackedQuaternion bytes(3);
    EXPECT_EQ(bytes.size(), 4);
    bytes.set(Quaternion{0, 0, 0, 1});
    EXPECT_EQ((Bytes(bytes.buffer, bytes.buffer + 4)), (Bytes{0, 0, 0, 64}));
    bytes.set(Quaternion{-0.5f, 0.5f, -0.5f, 0.5f});
    EXPECT_EQ((Bytes(bytes.buffer, bytes.buffer + 4)), (Bytes{160, 32, 160, 32}));
    EXPECT_EQ(bytes.quaternion.x, -0.5f);

    PackedQuaternion fourteen(4);
    EXPECT_EQ(fourteen.size(), 7);
    fourteen.set(Quaternion{0, 0, 0, 1});
    EXPECT_EQ((Bytes(fourteen.buffer, fourteen.buffer + 7)), (Bytes{0, 0, 0, 0, 0, 0, 0x40}));
    fourteen.set(Quaternion{1, 0, 0, 0});
    EXPECT_EQ((Bytes(fourteen.buffer, fourteen.buffer + 7)), (Bytes{0x00, 0x10, 0, 0, 0, 0, 0}));

    PackedQuaternion raw(1);
    EXPECT_EQ(raw.size(), 16);
    raw.set(Quaternion{0, 0, 0, 1});
    EXPECT_EQ((Bytes(raw.buffer + 12, raw.buffer + 16)), (Bytes{0x00, 0x00, 0x80, 0x3F}));

    PackedQuaternion none(9);
    EXPECT_EQ(none.size(), 0);
    none.set(Quaternion{0, 0, 0, 2});  // normalised, kept unencoded
    EXPECT_EQ(none.quaternion.w, 1.0f);
    EXPECT_EQ((Bytes(none.buffer, none.buffer + 16)), Bytes(16, 0));
}

TEST(PackedQuaternion, StartsAsTheIdentityAndSenderMatchesReceiver) {
    PackedQuaternion p(4);
    EXPECT_EQ(p.quaternion.w, 1.0f);
    EXPECT_EQ((Bytes(p.buffer, p.buffer + 16)), Bytes(16, 0));
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-1, 1);
    for (int kind = 1; kind <= 4; ++kind) {
        PackedQuaternion sender(kind), receiver(kind);
        for (int i = 0; i < 200; ++i) {
            sender.set(Quaternion{u(rng), u(rng), u(rng), u(rng)});
            std::copy(sender.buffer, sender.buffer + sender.size(), receiver.buffer);
            receiver.decode();
            EXPECT_EQ(receiver.quaternion.x, sender.quaternion.x);
            EXPECT_EQ(receiver.quaternion.y, sender.quaternion.y);
            EXPECT_EQ(receiver.quaternion.z, sender.quaternion.z);
            EXPECT_EQ(receiver.quaternion.w, sender.quaternion.w);
        }
    }
}

}  // namespace
