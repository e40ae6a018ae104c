#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "tvx/models/packed_vector.h"
#include "tvx/models/script_value_bytes.h"
#include "tvx/models/transform_record.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes packed(const vec3& v, std::uint8_t fill = 0) {
    Bytes b(16, fill);
    const std::uint8_t* end = writePackedVector(v, b.data());
    b.resize(size_t(end - b.data()));
    return b;
}

TEST(PackedVector, GoldenBytes) {
    EXPECT_EQ(packed(vec3{1.5f, -2.0f, 0.125f}), (Bytes{0x31, 0x00, 0xE0, 0xFF, 0x01, 0x00}));
    // The bit above the value in the sixth byte keeps what the buffer held.
    EXPECT_EQ(packed(vec3{1.5f, -2.0f, 0.125f}, 0xFF), (Bytes{0x31, 0x00, 0xE0, 0xFF, 0x01, 0x80}));
    EXPECT_EQ(packed(vec3{0, -0.0f, 0}, 0xFF), (Bytes{0x00}));
    EXPECT_EQ(packed(vec3{0.1f, 0, 0}),
              (Bytes{0x03, 0xCD, 0xCC, 0xCC, 0x3D, 0, 0, 0, 0, 0, 0, 0, 0}));
    // x = 16383.875 is 131071 eighths: 17 ones from bit 2, then y and z zero.
    EXPECT_EQ(packed(vec3{16383.875f, 0, 0}), (Bytes{0xFE, 0xFF, 0x07, 0x00, 0x00, 0x00, 0x00}));
}

TEST(PackedVector, ModesAtTheRangeBounds) {
    struct Case {
        vec3 v;
        int size;
    } cases[] = {
        {{0, 0, 0}, 1},          {{2047.875f, -2048, 0}, 6}, {{2048, 0, 0}, 7},         {{0, 0, -16384}, 7},
        {{16383.875f, 0, 0}, 7}, {{16384, 0, 0}, 13},        {{0.1f, 0, 0}, 13},        {{-2048.125f, 0, 0}, 7},
        {{NAN, 0, 0}, 13},       {{INFINITY, 0, 0}, 13},     {{0, 0, 1e30f}, 13},       {{0.125f, 0, 0}, 6},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(packedVectorSize(c.v), c.size) << c.v.x << "," << c.v.y << "," << c.v.z;
        EXPECT_EQ(packed(c.v).size(), size_t(c.size));
        const Bytes b = packed(c.v);
        const std::uint8_t* r = b.data();
        vec3 back;
        ASSERT_TRUE(readPackedVector(back, &r, b.data() + b.size()));
        EXPECT_EQ(r, b.data() + b.size());
        if (std::isnan(c.v.x))
            EXPECT_TRUE(std::isnan(back.x));
        else
            EXPECT_EQ(back, c.v);
    }
}

TEST(PackedVector, ReadsCheckTheEnd) {
    const Bytes b = packed(vec3{1.5f, -2.0f, 0.125f});
    const std::uint8_t* r = b.data();
    vec3 v;
    EXPECT_FALSE(readPackedVector(v, &r, b.data() + 5));
    EXPECT_EQ(r, b.data());
    EXPECT_FALSE(readPackedVector(v, &r, b.data()));
    const Bytes raw{0x03, 1, 2, 3};
    r = raw.data();
    EXPECT_FALSE(readPackedVector(v, &r, raw.data() + raw.size()));
    // Bits above the mode in a zero vector's byte are ignored.
    const Bytes zero{0xFC};
    r = zero.data();
    ASSERT_TRUE(readPackedVector(v, &r, zero.data() + 1));
    EXPECT_EQ(v, (vec3{0, 0, 0}));
}

TEST(PackedVector, RandomGridVectorsRoundTrip) {
    std::mt19937 rng(11);
    for (int i = 0; i < 5000; ++i) {
        const int range = 1 << (rng() % 18);
        auto comp = [&] { return float(int(rng() % (2 * range + 1)) - range) / 8; };
        const vec3 v{comp(), comp(), comp()};
        Bytes b(16, std::uint8_t(rng()));
        std::uint8_t* end = writePackedVector(v, b.data());
        ASSERT_EQ(end - b.data(), packedVectorSize(v));
        const std::uint8_t* r = b.data();
        vec3 back;
        ASSERT_TRUE(readPackedVector(back, &r, end));
        ASSERT_EQ(back, v);
        EXPECT_EQ(r, end);
    }
}

TEST(TransformRecord, BytesAndBounds) {
    const TransformRecord t{{0, 0, 0, 1}, {1, -2, 0.5f}};
    Bytes b(32, 0xEE);
    std::uint8_t* p = b.data();
    writeTransformRecord(t, &p);
    ASSERT_EQ(p, b.data() + 28);
    EXPECT_EQ((Bytes(b.begin() + 12, b.begin() + 28)),
              (Bytes{0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x3F}));
    EXPECT_EQ(b[28], 0xEE);

    TransformRecord back{};
    const std::uint8_t* r = b.data();
    EXPECT_FALSE(readTransformRecord(back, &r, b.data() + 27));
    EXPECT_EQ(r, b.data());
    ASSERT_TRUE(readTransformRecord(back, &r, b.data() + 28));
    EXPECT_EQ(r, b.data() + 28);
    EXPECT_EQ(back.rotation.w, 1.0f);
    EXPECT_EQ(back.position, (vec3{1, -2, 0.5f}));
}

TEST(TransformRecord, Difference) {
    const TransformRecord a{{0, 0, 0, 1}, {0, 0, 0}};
    const TransformRecord b{{0, 0, 0, 1}, {0, 10, 0}};
    EXPECT_DOUBLE_EQ(transformDifference(a, b), 1.0);
    const TransformRecord flipped{{0, 0, 0, -1}, {0, 0, 0}};
    EXPECT_DOUBLE_EQ(transformDifference(a, flipped), M_PI);
    const float h = std::sqrt(0.5f);
    const TransformRecord quarter{{0, 0, h, h}, {0, 0, 0}};
    EXPECT_NEAR(transformDifference(a, quarter), std::acos(double(h)), 1e-12);
}

Bytes serialized(const v_ScriptValue& v) {
    Bytes b(size_t(scriptValueSerializeLength(v)) + 4, 0xEE);
    std::uint8_t* p = b.data();
    scriptValueSerialize(v, &p);
    EXPECT_EQ(p - b.data(), scriptValueSerializeLength(v));
    b.resize(size_t(p - b.data()));
    return b;
}

TEST(ScriptValueBytes, FormsAndSizes) {
    v_ScriptValue number;
    number.setNumber(2.0f);
    EXPECT_EQ(serialized(number), (Bytes{0x01, 0x00, 0x00, 0x00, 0x40}));
    v_ScriptValue text;
    text.setString("abc");
    EXPECT_EQ(serialized(text), (Bytes{0x04, 0x03, 'a', 'b', 'c'}));
    v_ScriptValue vector;
    vector.setVector4(1, 0, 0, -2);
    EXPECT_EQ(serialized(vector), (Bytes{0x06, 0, 0, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0}));
    v_ScriptValue handle;
    handle.type = v_ScriptValue::Handle;
    EXPECT_EQ(serialized(handle), (Bytes{0x05}));
    v_ScriptValue empty;
    empty.type = v_ScriptValue::String;  // a null text is the empty text
    EXPECT_EQ(serialized(empty), (Bytes{0x04, 0x00}));
    v_ScriptValue longText;
    longText.setString(std::string(200, 'x').c_str());
    EXPECT_EQ(scriptValueSerializeLength(longText), 1 + 2 + 200);
}

TEST(ScriptValueBytes, ReadingBackAndCutShort) {
    v_ScriptValue text;
    text.setString("hello");
    const Bytes b = serialized(text);
    v_ScriptValue back;
    back.setNumber(5);
    const std::uint8_t* r = b.data();
    ASSERT_TRUE(scriptValueUnserialize(back, &r, b.data() + b.size()));
    EXPECT_EQ(r, b.data() + b.size());
    EXPECT_EQ(back.type, v_ScriptValue::String);
    EXPECT_STREQ(back.payload.text, "hello");
    EXPECT_EQ(scriptValueDifference(back, text), 0.0);

    // A stated length running past the end fails and leaves the value.
    for (size_t cut = 0; cut < b.size(); ++cut) {
        v_ScriptValue v;
        v.setNumber(7);
        r = b.data();
        EXPECT_FALSE(scriptValueUnserialize(v, &r, b.data() + cut)) << cut;
        EXPECT_EQ(r, b.data());
        EXPECT_EQ(v.payload.number, 7.0f);
    }

    v_ScriptValue vector;
    vector.setVector4(1, 2, 3, 4);
    const Bytes vb = serialized(vector);
    r = vb.data();
    ASSERT_TRUE(scriptValueUnserialize(back, &r, vb.data() + vb.size()));
    EXPECT_EQ(back.type, v_ScriptValue::Vector);
    EXPECT_EQ(back.payload.v[3], 4.0f);
    EXPECT_EQ(scriptValueDifference(back, vector), 0.0);
    EXPECT_EQ(scriptValueDifference(back, text), 1.0);

    // Another type is its byte alone and leaves the value as it was.
    const Bytes other{0x05, 0x99};
    r = other.data();
    ASSERT_TRUE(scriptValueUnserialize(back, &r, other.data() + other.size()));
    EXPECT_EQ(r, other.data() + 1);
    EXPECT_EQ(back.type, v_ScriptValue::Vector);
}

}  // namespace
