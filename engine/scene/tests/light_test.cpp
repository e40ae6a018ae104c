// Light records: defaults, the file record, waveforms and flicker, bounding
// planes and the script type.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/runtime/array_io.h"
#include "engine/runtime/shared/script_value.h"
#include "engine/scene/entry_bytes.h"
#include "engine/scene/shared/light.h"
#include "engine/scene/tests/level_fixture.h"

namespace {

// A readable stream holding the bytes.
void fill(ArrayIO& io, const uint8_t* bytes, int32_t n) {
    io.write(bytes, n);
    // Writing leaves the position behind the last byte; without the rewind a read would start at
    // the end of the data.
    io.Seek(0, 0);
}

// The plane equation at a point. Normals point outwards, so a negative result is inside and a
// positive one outside; with a unit normal it is the distance.
float side(const float* plane, float x, float y, float z) {
    return plane[0] * x + plane[1] * y + plane[2] * z + plane[3];
}

TEST(Light, DefaultsAndCopy) {
    Light l;
    EXPECT_EQ(l.flags, 2);
    EXPECT_EQ(l.radius, 256.0f);
    EXPECT_EQ(l.red + l.green + l.blue, 3.0f);
    EXPECT_EQ(l.intensity, 1.0f);
    EXPECT_EQ(l.baseIntensity, 1.0f);
    EXPECT_EQ(l.waveform, 0u);
    EXPECT_STREQ(l.name, "");
    EXPECT_EQ(l.visibleIndex, -1);

    // The release lambda captures nothing, so the counter it raises has to be static.
    static int released = 0;
    static LightAttachment record{[](LightAttachment*) { ++released; }};
    l.setCallback(&record);
    l.visibleIndex = 3;
    l.firstWord = 9;
    l.cycleStamp = 1234;
    l.setName("lamp");
    Light copy(l);
    // What ties a light to its surroundings starts afresh in the copy: no attachment, index -1,
    // first word 0. The cycle stamp and the name go along.
    EXPECT_EQ(copy.attachment, nullptr);
    EXPECT_EQ(copy.visibleIndex, -1);
    EXPECT_EQ(copy.firstWord, 0u);
    EXPECT_EQ(copy.cycleStamp, 1234u) << "a copy goes on with the other's cycle";
    EXPECT_STREQ(copy.name, "lamp");

    l.setCallback(nullptr);
    EXPECT_EQ(released, 1) << "the old attachment is released when another takes its place";
    // Nothing is attached any more, so releasing again must not run the old hook a second time:
    // the count stays 1.
    l.releaseCallback();
    EXPECT_EQ(released, 1);
}

TEST(Light, ReadWithStatusOrShortRecordLeavesTheLight) {
    std::vector<uint8_t> record(Light::kRecordSize, 0);
    ArrayIO in;
    fill(in, record.data(), int32_t(record.size()));
    Light l;
    // A status other than 0 comes straight back and the stream is not touched, as the position 0
    // below shows.
    EXPECT_EQ(l.read(in, 5), 5u);
    EXPECT_EQ(in.Tell(), 0);
    EXPECT_EQ(l.radius, 256.0f);

    ArrayIO cut;
    // The name field alone starts at byte 188, so 100 bytes cannot hold a record. The record's
    // radius is 0; a light still at 256 has taken nothing from it.
    fill(cut, record.data(), 100);
    EXPECT_EQ(l.read(cut, 0), 0u);
    EXPECT_EQ(l.radius, 256.0f) << "a record cut short changes nothing";
}

TEST(Light, NameFieldOfFortyEightCharacters) {
    std::vector<uint8_t> record(Light::kRecordSize, 0);
    // The name fills its 48 bytes in the record with no terminating zero, so the light needs a
    // 49th byte for its own. Longer names given to setName are cut to the same 48, and null gives
    // an empty name.
    std::memset(record.data() + 188, 'n', 48);
    ArrayIO in;
    fill(in, record.data(), int32_t(record.size()));
    Light l;
    l.read(in, 0);
    EXPECT_EQ(std::strlen(l.name), 48u);
    l.setName(std::string(60, 'x').c_str());
    EXPECT_EQ(std::strlen(l.name), 48u);
    l.setName(nullptr);
    EXPECT_STREQ(l.name, "");
}

TEST(Light, WaveformsAndFlicker) {
    // With base 2 and period 2, a saw at 0.5 is a quarter through its cycle: 2 * 0.25 = 0.5, and
    // the inverse saw gives 2 - 0.5 = 1.5. The square is 0 in the first half and the base in the
    // second. The triangle climbs to the base at mid-cycle and falls again, so 0.5 and 1.5 both
    // give 1. The sine starts from 0 and peaks at the base after half a period.
    struct Case {
        uint32_t waveform;
        float period, t, expected;
    } cases[] = {
        {Light::kConstant, 2.0f, 0.5f, 2.0f},  {Light::kSaw, 2.0f, 0.5f, 0.5f},
        {Light::kInverseSaw, 2.0f, 0.5f, 1.5f}, {Light::kSquare, 2.0f, 0.5f, 0.0f},
        {Light::kSquare, 2.0f, 1.5f, 2.0f},     {Light::kTriangle, 2.0f, 1.5f, 1.0f},
        {Light::kTriangle, 2.0f, 0.5f, 1.0f},   {Light::kSine, 1.0f, 0.0f, 0.0f},
        {Light::kSine, 1.0f, 0.25f, 1.0f},      {Light::kSine, 1.0f, 0.5f, 2.0f},
        {Light::kSaw, 2.0f, -0.5f, -0.5f},  // fmod keeps the sign of the time
        // No cycle without a positive period: the base intensity holds.
        {Light::kSaw, 0.0f, 0.5f, 2.0f},        {Light::kSine, 0.0f, 3.0f, 2.0f},
        {Light::kSquare, -1.0f, 0.5f, 2.0f},
    };
    for (const Case& c : cases) {
        Light l;
        // updateAt works from the base intensity and overwrites intensity, so the base is what a
        // case has to set.
        l.baseIntensity = 2.0f;
        l.waveform = c.waveform;
        l.period = c.period;
        l.updateAt(c.t);
        EXPECT_TRUE(std::isfinite(l.intensity));
        EXPECT_NEAR(l.intensity, c.expected, 1e-5) << "waveform " << c.waveform << " t " << c.t;
    }

    Light unknown;
    unknown.intensity = 0.7f;
    unknown.waveform = 9;
    unknown.updateAt(1.0f);
    EXPECT_EQ(unknown.intensity, 0.7f) << "an unknown waveform leaves the intensity";

    // The expected entries follow from 20 steps a second round a table of 32, which repeats after
    // 1.6 seconds. 0.26 gives 5.2, entry 5; 1.6 gives 32, back to entry 0. -0.26 gives -5.2, cut
    // towards zero to -5 and wrapped to 27. A time too large for an integer index must still land
    // inside the table, on entry 0.
    struct Flicker {
        float t;
        uint8_t index;
    } flickers[] = {{0.26f, 5}, {0.0f, 0}, {1.6f, 0}, {1.56f, 31}, {-0.26f, 27}, {1e30f, 0}};
    for (const Flicker& f : flickers) {
        Light l;
        l.flicker = 1.0f;
        l.updateAt(f.t);
        EXPECT_EQ(l.flickerIndex, f.index) << f.t;
        EXPECT_NEAR(l.intensity, 1.0f - Light::kFlicker[f.index], 1e-6) << f.t;
    }
    Light half;
    half.flicker = 0.5f;
    half.waveform = Light::kSaw;
    half.period = 2.0f;
    half.updateAt(0.26f);
    // The saw comes first: 0.26 / 2 = 0.13 of the base 1. Flicker then takes away its share of
    // table entry 5, here half of 0.993127.
    EXPECT_NEAR(half.intensity, 0.13f * (1.0f - 0.5f * 0.993127f), 1e-6);
}

TEST(Light, UpdateRunsFromTheCycleStart) {
    // A slow saw: a second of clock drift moves it by 0.001.
    Light l;
    l.intensity = 2.0f;
    // This has to follow the intensity, which it takes as the base of the new cycle. A quarter of
    // the way through the saw the light is then at 2 * 250 / 1000 = 0.5; the default base of 1
    // would give 0.25.
    l.resetCycle();
    l.waveform = Light::kSaw;
    l.period = 1000.0f;
    l.phase = 250.0f;
    l.update();
    EXPECT_NEAR(l.intensity, 0.5f, 0.002f) << "time since the cycle stamp plus the phase";
}

TEST(Light, PointLightBoundingPlanes) {
    Light l;
    l.forward[9] = 10.0f;
    l.radius = 5.0f;
    // The orientation does not matter to a point light.
    const float turned[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    std::memcpy(l.reverse, turned, sizeof turned);
    float p[24];
    l.getBoundingPlanes(p, nullptr);
    // A cube around the light, as outward planes in the order -x, +x, -y, +y, -z, +z. The centre
    // is at x = 10 with radius 5, so the x faces are at 5 and 15: -x + 5 and x - 15.
    const float expected[24] = {-1, 0, 0, 5, 1, 0, 0, -15, 0, -1, 0, -5, 0, 1, 0, -5, 0, 0, -1, -5, 0, 0, 1, -5};
    for (int i = 0; i < 24; ++i) EXPECT_EQ(p[i], expected[i]) << i;
    EXPECT_EQ(side(p, 4, 0, 0), 1.0f);
    EXPECT_EQ(side(p, 6, 0, 0), -1.0f);

    // In the local space of a pair whose origin is at (10, 0, 0).
    const float pair[24] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 10, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, -10, 0, 0};
    // The pair holds local to world, then world to local, 12 floats apiece. The second half moves
    // the light from x = 10 to 0, so the six planes end up one radius from the origin, with
    // distance term -5.
    l.getBoundingPlanes(p, pair);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(p[4 * i + 3], -5.0f) << i;

    // A radius of 0 shrinks the cube to a point; the planes must still come out without infinities
    // or NaNs.
    l.radius = 0.0f;
    l.getBoundingPlanes(p, nullptr);
    for (float v : p) EXPECT_TRUE(std::isfinite(v));
}

TEST(Light, SpotLightBoundingPlanes) {
    // A spot at (1, 2, 3) shining along world +x (its local +z), 90 degrees.
    Light l;
    // Nine rotation numbers, then the position. Elements 2, 5 and 8 are the image of local +z,
    // here (1, 0, 0).
    const float fwd[12] = {0, 0, 1, 0, 1, 0, -1, 0, 0, 1, 2, 3};
    std::memcpy(l.forward, fwd, sizeof fwd);
    // The offset stays zero although the true inverse has (3, -2, -1). The points below expect
    // planes around (1, 2, 3), so these must be placed by the forward transform.
    const float rev[12] = {0, 0, -1, 0, 1, 0, 1, 0, 0, 0, 0, 0};
    std::memcpy(l.reverse, rev, sizeof rev);
    l.coneAngle = float(M_PI / 2);
    l.radius = 10.0f;
    float p[24];
    l.getBoundingPlanes(p, nullptr);
    // Planes 0 to 3 are the sides of the cone, 4 closes it behind the light and 5 at the radius.
    // (12, 2, 3) is 11 ahead of the light, past the radius of 10; (2, 2, 5) is 1 ahead but 2 off
    // the axis, outside a 45 degree side.
    struct Point {
        float x, y, z;
        int outsidePlane;  // -1 inside all six
    } points[] = {
        {5, 2, 3, -1},   {1.5f, 2, 3, -1}, {12, 2, 3, 5},  {0, 2, 3, 4},
        {2, 2, 5, 0},    {2, 2, 1, 1},     {2, 4, 3, 2},   {2, 0, 3, 3},
    };
    for (const Point& pt : points) {
        for (int i = 0; i < 6; ++i) {
            const float s = side(p + 4 * i, pt.x, pt.y, pt.z);
            // For a point outside, the named plane alone is checked, since others may reject it
            // too: (0, 2, 3), behind the light, is also on the outer side of the four leaning
            // planes.
            if (i == pt.outsidePlane) {
                EXPECT_GT(s, 0.0f) << pt.x << "," << pt.y << "," << pt.z << " plane " << i;
            } else if (pt.outsidePlane < 0) {
                EXPECT_LT(s, 0.0f) << pt.x << "," << pt.y << "," << pt.z << " plane " << i;
            }
        }
    }
    // Side planes lean by half the cone from the axis.
    EXPECT_NEAR(p[0] * p[0] + p[1] * p[1] + p[2] * p[2], 1.0f, 1e-6);
    // p[8] is the x part of plane 2's normal. The axis is world +x, so it equals the cosine of the
    // angle between them: cos 135 degrees = -0.7071.
    EXPECT_NEAR(p[8], -std::sqrt(0.5f), 1e-6) << "the normal makes 90 + 45 degrees with the axis";

    // In the space of a pair moved by (1, 2, 3) the spot sits at the origin.
    const float pair[24] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 2, 3, 1, 0, 0, 0, 1, 0, 0, 0, 1, -1, -2, -3};
    float local[24];
    l.getBoundingPlanes(local, pair);
    // The side planes meet at the light itself, so their distance terms vanish once it is at the
    // origin. Plane 5 then passes through (10, 0, 0), one radius along the axis.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(local[4 * i + 3], 0.0f, 1e-6) << i;
    EXPECT_NEAR(side(local + 20, 10, 0, 0), 0.0f, 1e-5);
}

TEST(Light, RecordsOfTheLevelBuilderRoundTrip) {
    BuiltLevel level(
        "light lamp at 10 20 30 colour 1 0.5 0.25 0.75 intensity 2 radius 300 flags 6 attenuation 3\n"
        "light spot transforms 0 0 1 0 1 0 -1 0 0 1 2 3  0 0 -1 0 1 0 1 0 0 3 -2 -1 cone 0.5 extra 7 "
        "waveform 4 period 2.5 phase 0.25 flicker 0.5 absolute\n"
        "light " + std::string(48, 'L') + "\n");
    ASSERT_TRUE(level.ok());
    GenericIO* entry = level.archive().openEntry("LIGHTS2.BIN");
    ASSERT_NE(entry, nullptr);
    // The header: its own length, the format word and the light count.
    const int32_t size = 12 + 3 * Light::kRecordSize;
    std::vector<uint8_t> bytes(size_t(size), 0);
    int32_t got = 0;
    entry->read(bytes.data(), size, &got);
    level.archive().closeEntry(entry);
    ASSERT_EQ(got, size);
    EXPECT_EQ(loadU32(bytes.data()), 12u);
    EXPECT_EQ(loadU32(bytes.data() + 4), 0u);
    EXPECT_EQ(loadU32(bytes.data() + 8), 3u);

    ArrayIO in;
    fill(in, bytes.data() + 12, size - 12);
    ArrayIO out;
    std::vector<Light> lights(3);
    // The records are read back to back from one stream, so a read that consumed too much or too
    // little would spoil the next light. Writing them out again must give the same bytes, which
    // shows that nothing stored is lost on the way.
    for (Light& l : lights) {
        l.read(in, 0);
        EXPECT_EQ(l.write(out), 0);
    }
    ASSERT_EQ(out.Size(), size - 12);
    EXPECT_EQ(std::memcmp(out.buffer(), bytes.data() + 12, size_t(size - 12)), 0);

    EXPECT_STREQ(lights[0].name, "lamp");
    EXPECT_EQ(lights[0].flags, 6);
    EXPECT_EQ(lights[0].position()[1], 20.0f);
    // A light placed with "at" is not turned, so its world-to-light offset is just the negated
    // position.
    EXPECT_EQ(lights[0].reverse[11], -30.0f);
    EXPECT_EQ(lights[0].colour4, 0.75f);
    // Each field from its own place, with values that differ from each
    // other and from the defaults.
    EXPECT_EQ(lights[0].red, 1.0f);
    EXPECT_EQ(lights[0].green, 0.5f);
    EXPECT_EQ(lights[0].blue, 0.25f);
    EXPECT_EQ(lights[0].intensity, 2.0f);
    EXPECT_EQ(lights[0].radius, 300.0f);
    EXPECT_EQ(lights[0].attenuation, 3);
    EXPECT_EQ(lights[0].position()[0], 10.0f);
    EXPECT_EQ(lights[0].position()[2], 30.0f);
    EXPECT_EQ(lights[1].coneAngle, 0.5f);
    EXPECT_EQ(lights[1].period, 2.5f);
    EXPECT_EQ(lights[1].phase, 0.25f);
    const float spotForward[12] = {0, 0, 1, 0, 1, 0, -1, 0, 0, 1, 2, 3};
    const float spotReverse[12] = {0, 0, -1, 0, 1, 0, 1, 0, 0, 3, -2, -1};
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(lights[1].forward[i], spotForward[i]) << i;
        EXPECT_EQ(lights[1].reverse[i], spotReverse[i]) << i;
    }
    // The stored layout of the first record.
    const uint8_t* lamp = bytes.data() + 12;
    // Fixed offsets catch a layout mistake shared by reading and writing, which the round trip
    // above would let through.
    EXPECT_EQ(lamp[4], 3) << "attenuation";
    EXPECT_EQ(loadF32(lamp + 108), 1.0f);
    EXPECT_EQ(loadF32(lamp + 112), 0.5f);
    EXPECT_EQ(loadF32(lamp + 116), 0.25f);
    EXPECT_EQ(loadF32(lamp + 124), 2.0f) << "intensity";
    EXPECT_EQ(loadF32(lamp + 136), 300.0f) << "radius";
    const uint8_t* spot = lamp + Light::kRecordSize;
    // The waveform takes one byte in the record but is a 32-bit number in the light; 4 is
    // kTriangle, checked below.
    EXPECT_EQ(spot[5], 4) << "waveform";
    EXPECT_EQ(spot[6], 1) << "absolute time";
    EXPECT_EQ(loadF32(spot + 128), 0.5f) << "cone";
    EXPECT_EQ(loadF32(spot + 140), 2.5f) << "period";
    EXPECT_EQ(loadF32(spot + 144), 0.25f) << "phase";
    EXPECT_EQ(lights[0].baseIntensity, 2.0f) << "a read starts a new cycle from the intensity";
    EXPECT_EQ(lights[1].waveform, uint32_t(Light::kTriangle));
    EXPECT_EQ(lights[1].absoluteTime, 1);
    EXPECT_EQ(lights[1].extra, 7.0f);
    EXPECT_EQ(lights[1].flicker, 0.5f);
    EXPECT_EQ(std::strlen(lights[2].name), 48u);
}

// The probe is called with no arguments to report through, so it leaves its mark in a global.
bool gGlobalCalled = false;
bool probe(int, v_ScriptValue*, v_ScriptThread**) {
    gGlobalCalled = true;
    return true;
}

TEST(Light, ScriptType) {
    Light l;
    v_ScriptObject* o = &l.script;
    // Scripts deal with the object embedded in the light; fromScript leads from that back to the
    // light around it.
    EXPECT_EQ(Light::fromScript(o), &l);
    EXPECT_TRUE(o->table->isType(o, "Light"));
    EXPECT_FALSE(o->table->isType(o, "light"));
    EXPECT_FALSE(o->table->isDead(o));
    v_ScriptValue v;
    // A script cannot assign the radius this way, although the light has a field of that name.
    EXPECT_FALSE(o->table->setValue(o, "radius", &v));
    v_ScriptObject_registerGlobalFunction("lightTestProbe", probe);
    EXPECT_TRUE(o->table->callMethod(o, "lightTestProbe", 0, nullptr, nullptr));
    EXPECT_TRUE(gGlobalCalled) << "without a Light:: method the plain global one answers";
    EXPECT_FALSE(o->table->callMethod(o, "lightTestNothing", 0, nullptr, nullptr));
}

}  // namespace
