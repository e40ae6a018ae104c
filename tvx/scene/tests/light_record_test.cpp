/*
 * Checks how a Light is stored in a fixed-size record and read back, how a second,
 * attenuation-based form is turned into a light, and how equality, placement, level, waveforms and
 * the script side behave. recordOf turns a light into bytes and readInto turns bytes into a light,
 * both through memory streams, so a test can alter or shorten the bytes in between. The
 * attenuation form is put together by hand, value by value. Failed reads are checked against the
 * values of a new light, such as its radius of 256, to show that nothing was stored halfway.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tvx/scene/light_record.h"
#include "vorn2/streams.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A memory stream holding `bytes`, positioned at the start.
GenericIORef* streamOf(const Bytes& bytes) {
    // The caller receives the stream and has to delete it. An empty input skips the write but
    // still gives a valid stream of length 0.
    GenericIORef* io = new_ArrayIO(true, 64);
    if (!bytes.empty()) GenericOI_write(io, bytes.data(), int32_t(bytes.size()));
    GenericOI_Seek(io, 0, 0);
    return io;
}

Bytes recordOf(const Light& light) {
    GenericIORef* io = new_ArrayIO(true, 64);
    EXPECT_TRUE(LightRecord::write(light, io));
    const int32_t size = GenericOI_Size(io);
    // The buffer belongs to the stream, so its bytes are copied out before the stream is deleted.
    Bytes out(ArrayIO_buffer(io), ArrayIO_buffer(io) + size);
    delete_GenericIO(io);
    return out;
}

bool readInto(Light& light, const Bytes& bytes, uint32_t format = 0) {
    GenericIORef* io = streamOf(bytes);
    const bool ok = LightRecord::read(light, io, format);
    delete_GenericIO(io);
    return ok;
}

// Appends the float's bit pattern with the low byte first, whatever the machine's own order is:
// 1.0 is 0x3F800000 and becomes 00 00 80 3F.
void putFloat(Bytes& b, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(bits >> (8 * i)));
}

void putInt(Bytes& b, int32_t v) {
    // The value is made unsigned before it is shifted, so a negative number gives its two's
    // complement bytes: -1 becomes FF FF FF FF.
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
}

// An attenuation-form record: position, three unused floats, a0 a1 a2,
// colour, parameter 1, the sign word, parameter 2.
Bytes attenuationForm(const float pos[3], const float a[3], const float colour[3], int32_t sign,
                      float p1 = 0.25f, float p2 = 0.5f) {
    Bytes b;
    for (int i = 0; i < 3; ++i) putFloat(b, pos[i]);
    // The reader has to skip these three. The value 99 occurs nowhere in the expected results, so
    // a reader that took one by mistake would be noticed.
    for (int i = 0; i < 3; ++i) putFloat(b, 99.0f);
    for (int i = 0; i < 3; ++i) putFloat(b, a[i]);
    for (int i = 0; i < 3; ++i) putFloat(b, colour[i]);
    putFloat(b, p1);
    putInt(b, sign);
    putFloat(b, p2);
    return b;
}

Light& sampleLight(Light& l) {
    // A quarter turn about the z axis. The loop below stores its transpose as the reverse
    // rotation, which for a pure rotation is the inverse.
    const float rotation[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    std::memcpy(l.forward, rotation, sizeof rotation);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) l.reverse[3 * r + c] = rotation[3 * c + r];
    const float at[3] = {10.0f, -20.5f, 3.125f};
    // Comes after both rotations are filled in, because the inverse translation is worked out from
    // the reverse rotation.
    LightRecord::setPosition(l, at);
    l.red = 0.5f;
    l.green = 0.25f;
    l.blue = 1.0f;
    l.colour4 = 0.75f;
    l.intensity = 2.0f;
    l.coneAngle = 0.5f;
    l.extra = -1.5f;
    l.radius = 300.0f;
    l.period = 2.5f;
    l.phase = 0.125f;
    l.flicker = 0.3f;
    l.waveform = Light::kSquare;
    l.absoluteTime = 1;
    l.attenuation = 3;
    l.flags = 0x8006;
    l.setName("hall lamp");
    return l;
}

TEST(LightRecord, RecordRoundTripKeepsEverythingItCarries) {
    Light a;
    sampleLight(a);
    const Bytes bytes = recordOf(a);
    ASSERT_EQ(bytes.size(), size_t(Light::kRecordSize));
    // The flag word 0x8006 is stored with the low byte first. Byte 5 holds 5 for the square
    // waveform, and the name begins at byte 188, where its 48 bytes run to the end of the 236-byte
    // record.
    EXPECT_EQ(bytes[0], 0x06);
    EXPECT_EQ(bytes[1], 0x80);
    EXPECT_EQ(bytes[4], 3);
    EXPECT_EQ(bytes[5], 5);
    EXPECT_EQ(bytes[6], 1);
    for (int i : {7, 8, 9, 10, 11, 152, 170, 187}) EXPECT_EQ(bytes[size_t(i)], 0) << i;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[188])), "hall lamp");

    Light b;
    // A value unlike the stored 2, so the later check shows that the base intensity comes from the
    // record and not from what the light held before.
    b.intensity = 7.0f;
    ASSERT_TRUE(readInto(b, bytes));
    EXPECT_TRUE(LightRecord::equals(a, b));
    EXPECT_STREQ(b.name, "hall lamp");
    EXPECT_EQ(b.waveform, uint32_t(Light::kSquare));
    EXPECT_EQ(b.absoluteTime, 1);
    EXPECT_EQ(b.period, 2.5f);
    EXPECT_EQ(b.phase, 0.125f);
    EXPECT_EQ(b.flicker, 0.3f);
    // A read restarts the cycle from the stored brightness.
    EXPECT_EQ(b.baseIntensity, 2.0f);
    // Compared separately, because equals() does not look at the inverse transform.
    EXPECT_EQ(std::memcmp(a.reverse, b.reverse, sizeof a.reverse), 0);
}

TEST(LightRecord, StoredBytesReadAsTheFormatSays) {
    struct Case {
        const char* what;
        size_t offset;
        std::vector<uint8_t> bytes;
        uint16_t flags;
        uint32_t waveform;
        uint8_t clock;
    } cases[] = {
        {"only the low 16 bits of the flag word", 0, {2, 0, 1, 0}, 2, 0, 0},
        {"wave-type byte 5", 5, {5}, 0, Light::kSquare, 0},
        {"any non-zero clock byte", 6, {7}, 0, 0, 1},
    };
    for (const Case& c : cases) {
        // All other bytes are zero, so each case shows the effect of its own bytes alone.
        Bytes record(Light::kRecordSize, 0);
        std::memcpy(&record[c.offset], c.bytes.data(), c.bytes.size());
        Light l;
        ASSERT_TRUE(readInto(l, record)) << c.what;
        EXPECT_EQ(l.flags, c.flags) << c.what;
        EXPECT_EQ(l.waveform, c.waveform) << c.what;
        EXPECT_EQ(l.absoluteTime, c.clock) << c.what;
        // The clock byte is normalised on reading: a stored 7 becomes 1, and writing the light
        // again gives 1, not 7.
        EXPECT_EQ(recordOf(l)[6], c.clock) << c.what;
    }
}

TEST(LightRecord, NamesOfFortyEightCharactersAndMore) {
    const std::string exact(48, 'n');
    struct Case {
        std::string name, stored;
    } cases[] = {{exact, exact}, {exact + "tail", exact}, {"", ""}};
    for (const Case& c : cases) {
        Light a;
        a.setName(c.name.c_str());
        const Bytes bytes = recordOf(a);
        ASSERT_EQ(bytes.size(), size_t(Light::kRecordSize));
        // A name of 48 characters fills its field and leaves no room for a terminating zero, so
        // the string is built with a given length. In the light itself the name is terminated
        // again, as the last check needs.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[188]), c.stored.size()), c.stored);
        Light b;
        ASSERT_TRUE(readInto(b, bytes));
        EXPECT_EQ(std::string(b.name), c.stored);
    }
}

TEST(LightRecord, OtherFormatsAndShortRecordsLeaveTheLight) {
    Light a;
    sampleLight(a);
    const Bytes bytes = recordOf(a);
    struct Case {
        const char* what;
        size_t size;
        uint32_t format;
    } cases[] = {{"format 1", bytes.size(), 1}, {"cut inside", 100, 0}, {"one byte short", 235, 0}, {"empty", 0, 0}};
    // The whole record must be there: 235 bytes, one fewer than its size, are refused like an
    // empty stream. Format 1 is refused even with all the bytes present.
    for (const Case& c : cases) {
        Light l;
        EXPECT_FALSE(readInto(l, Bytes(bytes.begin(), bytes.begin() + long(c.size)), c.format)) << c.what;
        EXPECT_EQ(l.radius, 256.0f) << c.what;
        EXPECT_EQ(l.flags, 2) << c.what;
        EXPECT_STREQ(l.name, "") << c.what;
    }
    Light l;
    EXPECT_FALSE(LightRecord::read(l, nullptr, 0));
}

TEST(LightRecord, EqualityComparesPlacementColourAndReachOnly) {
    Light base;
    sampleLight(base);
    struct Case {
        const char* what;
        void (*change)(Light&);
        bool equal;
    } cases[] = {
        {"name", [](Light& l) { l.setName("other"); }, true},
        {"waveform", [](Light& l) { l.waveform = Light::kSine; l.period = 9; l.phase = 1; l.flicker = 0; }, true},
        {"global clock", [](Light& l) { l.absoluteTime = 0; }, true},
        {"inverse transform", [](Light& l) { l.reverse[0] = 5; }, true},
        {"other flag bits", [](Light& l) { l.flags ^= 0x8004; }, true},
        {"position", [](Light& l) { l.forward[11] += 0.5f; }, false},
        {"rotation", [](Light& l) { l.forward[4] = 0.5f; }, false},
        {"intensity", [](Light& l) { l.intensity = 1; }, false},
        {"parameter 1", [](Light& l) { l.coneAngle = 0; }, false},
        {"parameter 2", [](Light& l) { l.extra = 0; }, false},
        {"range", [](Light& l) { l.radius = 1; }, false},
        {"red", [](Light& l) { l.red = 1; }, false},
        {"fourth colour value", [](Light& l) { l.colour4 = 1; }, false},
        {"shadow bit", [](Light& l) { l.flags ^= Light::kCastsShadows; }, false},
        {"falloff mode", [](Light& l) { l.attenuation = 0; }, false},
    };
    for (const Case& c : cases) {
        Light other(base);
        c.change(other);
        EXPECT_EQ(LightRecord::equals(base, other), c.equal) << c.what;
        // Asked both ways round, so that a field looked at on one side alone would be found.
        EXPECT_EQ(LightRecord::equals(other, base), c.equal) << c.what;
    }
}

TEST(LightRecord, PlacingKeepsTheInverseTransform) {
    Light l;
    sampleLight(l);
    const float at[3] = {4.0f, 5.0f, -6.0f};
    LightRecord::setPosition(l, at);
    EXPECT_EQ(l.position()[0], 4.0f);
    EXPECT_EQ(l.position()[2], -6.0f);
    // The inverse takes the light's position back to the origin.
    for (int r = 0; r < 3; ++r) {
        const float* row = l.reverse + 3 * r;
        EXPECT_FLOAT_EQ(row[0] * at[0] + row[1] * at[1] + row[2] * at[2] + l.reverse[9 + r], 0.0f) << r;
    }
    // The reverse rotation takes (4, 5, -6) to (-5, 4, -6), and the translation is the negative of
    // that.
    EXPECT_EQ(l.reverse[9], 5.0f);
    EXPECT_EQ(l.reverse[10], -4.0f);
}

TEST(LightRecord, AttenuationFormCases) {
    const float origin[3] = {1, 2, 3};
    // The range solves a0 + a1*r + a2*r*r = 32 times the largest colour component. For the
    // quadratic case r*r = 64 gives 8, for the linear one 2r = 32 gives 16, and 12r + r*r = 64 has
    // the roots 4 and -16. Where no distance solves it, the range is kUnboundedRange. The colour
    // is divided by its largest component; without a positive one, colour and range are 0.
    struct Case {
        const char* what;
        float a[3];
        float colour[3];
        int32_t sign;
        float red, green, blue, range;
        uint16_t bit0;
    } cases[] = {
        {"quadratic", {0, 0, 1}, {2, 1, 1}, 0, 1.0f, 0.5f, 0.5f, 8.0f, 0},
        {"linear", {0, 2, 0}, {1, 0, 0}, -1, 1.0f, 0.0f, 0.0f, 16.0f, 1},
        {"constant above 1/32", {1, 0, 0}, {0, 0, 4}, 5, 0.0f, 0.0f, 1.0f, LightRecord::kUnboundedRange, 0},
        {"no real root", {200, 0, 1}, {1, 1, 1}, 0, 1.0f, 1.0f, 1.0f, LightRecord::kUnboundedRange, 0},
        {"larger of two roots", {0, 12, 1}, {2, 2, 2}, 0, 1.0f, 1.0f, 1.0f, 4.0f, 0},
        {"all-zero colour", {0, 0, 1}, {0, 0, 0}, 0, 0.0f, 0.0f, 0.0f, 0.0f, 0},
        {"no positive component", {0, 0, 1}, {-1, -2, 0}, 0, 0.0f, 0.0f, 0.0f, 0.0f, 0},
    };
    for (const Case& c : cases) {
        Light l;
        // Both low bits start out set. A negative sign word sets bit 0, while zero or a positive
        // one clears it; bit 1 must survive in all the cases.
        l.flags = 0x0003;
        GenericIORef* io = streamOf(attenuationForm(origin, c.a, c.colour, c.sign));
        const bool read = LightRecord::readAttenuationForm(l, io);
        delete_GenericIO(io);
        ASSERT_TRUE(read) << c.what;
        EXPECT_EQ(l.red, c.red) << c.what;
        EXPECT_EQ(l.green, c.green) << c.what;
        EXPECT_EQ(l.blue, c.blue) << c.what;
        EXPECT_FLOAT_EQ(l.radius, c.range) << c.what;
        EXPECT_EQ(l.flags, uint16_t(0x0002 | c.bit0)) << c.what;
        EXPECT_EQ(l.colour4, 1.0f) << c.what;
        EXPECT_EQ(l.intensity, 1.0f) << c.what;
        EXPECT_EQ(l.baseIntensity, 1.0f) << c.what;
        EXPECT_EQ(l.coneAngle, 0.25f) << c.what;
        EXPECT_EQ(l.extra, 0.5f) << c.what;
        EXPECT_EQ(l.position()[1], 2.0f) << c.what;
    }
}

TEST(LightRecord, AttenuationFormCutShortLeavesTheLight) {
    const float p[3] = {1, 2, 3}, a[3] = {0, 0, 1}, colour[3] = {2, 1, 1};
    Bytes bytes = attenuationForm(p, a, colour, 0);
    ASSERT_EQ(bytes.size(), size_t(LightRecord::kAttenuationFormSize));
    // The form has 15 values of 4 bytes, 60 in all. Stopping at 56 takes away just the last
    // parameter, and the values already read must still not reach the light.
    bytes.resize(56);
    Light l;
    GenericIORef* io = streamOf(bytes);
    EXPECT_FALSE(LightRecord::readAttenuationForm(l, io));
    delete_GenericIO(io);
    EXPECT_EQ(l.radius, 256.0f);
    EXPECT_EQ(l.position()[0], 0.0f);
    EXPECT_EQ(l.red, 1.0f);
}

TEST(LightRecord, LevelIsCappedAtFifteen) {
    const struct {
        uint8_t in, stored;
    } cases[] = {{0, 0}, {7, 7}, {15, 15}, {16, 15}, {200, 15}, {255, 15}};
    // The level is limited, not masked: 16 becomes 15, where keeping the low four bits would give
    // 0.
    for (const auto& c : cases) {
        Light l;
        LightRecord::setLevel(l, c.in);
        EXPECT_EQ(LightRecord::level(l), c.stored) << int(c.in);
        // The level is not part of the stored record.
        EXPECT_TRUE(LightRecord::equals(l, Light()));
    }
}

TEST(LightRecord, TriangleWaveforms) {
    const struct {
        float period, x, triangle, inverse;
    } cases[] = {
        {2.0f, 0.0f, 0.0f, 4.0f},  {2.0f, 0.5f, 2.0f, 2.0f}, {2.0f, 1.0f, 4.0f, 0.0f},
        {2.0f, 1.5f, 2.0f, 2.0f},  {4.0f, 3.0f, 2.0f, 2.0f}, {4.0f, 1.0f, 2.0f, 2.0f},
        {0.0f, 1.0f, 4.0f, 4.0f},  {-1.0f, 0.5f, 4.0f, 4.0f},
    };
    // The triangle rises from 0 to the base at half the period and falls back: with period 2 and
    // base 4, x = 0.5 gives 2 and x = 1 gives 4. The inverse is the base less that value. A period
    // of zero or below leaves both at the base.
    for (const auto& c : cases) {
        Light l;
        l.period = c.period;
        l.baseIntensity = 4.0f;
        LightRecord::evaluateTriangle(l, c.x);
        EXPECT_FLOAT_EQ(l.intensity, c.triangle) << c.period << " at " << c.x;
        // Evaluated on the same light right after the other waveform. This works because both
        // start from baseIntensity and not from the intensity the previous call wrote.
        LightRecord::evaluateInverseTriangle(l, c.x);
        EXPECT_FLOAT_EQ(l.intensity, c.inverse) << c.period << " at " << c.x;
    }
}

TEST(LightRecord, ScriptsSeeALightOfTypeLightOnly) {
    Light l;
    const v_ScriptObjectTable* t = l.script.table;
    EXPECT_FALSE(t->isDead(&l.script));
    EXPECT_TRUE(t->isType(&l.script, "Light"));
    EXPECT_FALSE(t->isType(&l.script, "light"));
    EXPECT_FALSE(t->isType(&l.script, "MapEntity"));
    v_ScriptValue value{};
    // Scripts cannot set a light's intensity by name through this table; the call is refused.
    EXPECT_FALSE(t->setValue(&l.script, "intensity", &value));
    // The script object is a member of the light, and fromScript leads from its address back to
    // the light that contains it.
    EXPECT_EQ(Light::fromScript(&l.script), &l);
}

}  // namespace
