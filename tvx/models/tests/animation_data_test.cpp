// Animation files built by the content tool, read, sampled and written.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/scratch_folder.h"
#include "tvx/framework/tests/content_tool.h"
#include "tvx/framework/tests/log_file.h"
#include "tvx/models/anim_table.h"
#include "tvx/models/animation.h"

namespace {

std::vector<uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Builds a ".dan" file with the content tool; its bytes.
std::vector<uint8_t> buildDan(const ScratchFolder& scratch, const std::string& description,
                              const std::string& name = "a.dan") {
    const std::string text = scratch.file(name + ".txt");
    std::ofstream(text) << description;
    EXPECT_EQ(runLevelbuild(text, scratch.file(name)), 0) << text;
    return fileBytes(scratch.file(name));
}

GenericIORef* streamOf(const std::vector<uint8_t>& bytes) {
    GenericIORef* io = new_ArrayIO(true, 64);
    if (!bytes.empty()) GenericOI_write(io, bytes.data(), int32_t(bytes.size()));
    GenericOI_Seek(io, 0, 0);
    return io;
}

bool readAnimation(Animation& animation, const std::vector<uint8_t>& bytes) {
    GenericIORef* io = streamOf(bytes);
    const bool ok = animation.read(io, "test.dan");
    delete_GenericIO(io);
    return ok;
}

std::vector<uint8_t> written(const Animation& animation) {
    GenericIORef* io = new_ArrayIO(true, 64);
    animation.write(io);
    std::vector<uint8_t> bytes(ArrayIO_buffer(io), ArrayIO_buffer(io) + GenericOI_Size(io));
    delete_GenericIO(io);
    return bytes;
}

const char* const kTracks =
    "track root duration 1000 loop 1 weight 0.5\n"
    "key 0    0 0 0   0 0 0\n"
    "key 500  1 2 3   0.1 0.2 0.3 scale 2 2 2 tag 7 event 4\n"
    "track arm duration 1500 loop 1\n"
    "key 0    0 0 1   0 0 0\n";

struct VersionCase {
    const char* header;
    float weight;      // of the first track
    double blendIn, blendOut, speed;
    uint32_t cls, group;
    int32_t event;     // of the second key
};

TEST(AnimationFile, ReadsEveryVersionAndWritesTheCurrentOneBack) {
    const VersionCase cases[] = {
        {"animation version 0x1000000", 1.0f, 0.25, 0.25, 0, 0, 0, 0},
        {"animation version 0x1000001\nblend 300\nclass 2\ngroup 1\nspeed 2", 1.0f, 0.3, 0.3, 2, 2, 1, 4},
        {"animation\nblend 300 400\nclass 3\ngroup 5\nspeed 1.5", 0.5f, 0.3, 0.4, 1.5, 3, 5, 4},
        {"animation gpos\nblend 100 200", 0.5f, 0.1, 0.2, 1.0, 0, 0, 4},
        {"animation version 0x1000001 gpos", 1.0f, 0.25, 0.25, 1.0, 0, 0, 4},
    };
    ScratchFolder scratch("anim");
    for (const VersionCase& c : cases) {
        SCOPED_TRACE(c.header);
        Animation animation;
        ASSERT_TRUE(readAnimation(animation, buildDan(scratch, std::string(c.header) + "\n" + kTracks)));
        ASSERT_EQ(animation.tracks.size(), 2u);
        const AnimTrack& root = *animation.tracks[0];
        EXPECT_STREQ(root.name.c_str(), "root");
        EXPECT_FLOAT_EQ(root.weight, c.weight);
        EXPECT_DOUBLE_EQ(root.duration, 1.0);
        ASSERT_EQ(root.keys.size(), 2u);
        EXPECT_DOUBLE_EQ(root.keys[1].time, 0.5);
        EXPECT_FLOAT_EQ(root.keys[1].position.z, 3);
        EXPECT_FLOAT_EQ(root.keys[1].angles.y, 0.2f);
        EXPECT_FLOAT_EQ(root.keys[1].scale.x, 2);
        EXPECT_EQ(root.keys[1].tag, 7u);
        EXPECT_EQ(root.keys[1].event, c.event);
        EXPECT_DOUBLE_EQ(animation.blendIn, c.blendIn);
        EXPECT_DOUBLE_EQ(animation.blendOut, c.blendOut);
        EXPECT_DOUBLE_EQ(animation.speed, c.speed);
        EXPECT_EQ(animation.animClass, c.cls);
        EXPECT_EQ(animation.group, c.group);
        EXPECT_TRUE(animation.loops);
        EXPECT_DOUBLE_EQ(animation.length, 3.0);

        const std::vector<uint8_t> once = written(animation);
        Animation again;
        ASSERT_TRUE(readAnimation(again, once));
        EXPECT_EQ(written(again), once);
        EXPECT_EQ(again.tracks[0]->keys[1].event, c.event);
        EXPECT_DOUBLE_EQ(again.blendOut, c.blendOut);
    }
}

TEST(AnimationFile, TheGameWritesWhatTheContentToolWrites) {
    ScratchFolder scratch("anim");
    // The current version as the content tool writes it is what the game
    // writes, times that truncating would shorten by a millisecond included.
    Animation current;
    const std::vector<uint8_t> tool = buildDan(
        scratch, std::string("animation\nblend 300 4015\n") + kTracks + "track x duration 4015 loop 0\nkey 4007 0 0 0 0 0 0\n");
    ASSERT_TRUE(readAnimation(current, tool));
    EXPECT_EQ(written(current), tool);
}

TEST(AnimationFile, LengthsOfLoopingAndPlainAnimations) {
    struct Case {
        const char* tracks;
        double length;
        bool loops;
        size_t count;
    } cases[] = {
        {"track a duration 1000 loop 1\nkey 0 0 0 0 0 0 0\ntrack b duration 1500 loop 1\nkey 0 0 0 0 0 0 0\n", 3.0, true, 2},
        {"track a duration 1000 loop 0\nkey 0 0 0 0 0 0 0\ntrack b duration 1500 loop 0\nkey 0 0 0 0 0 0 0\n", 1.5, false, 2},
        // A track of no duration is dropped.
        {"track a duration 0 loop 1\nkey 0 0 0 0 0 0 0\ntrack b duration 700 loop 1\nkey 0 0 0 0 0 0 0\n", 0.7, true, 1},
        // Whole milliseconds read back whole: none is lost to the seconds'
        // binary fractions.
        {"track a duration 4007 loop 1\nkey 0 0 0 0 0 0 0\n", 4.007, true, 1},
        {"track a duration 4007 loop 1\nkey 0 0 0 0 0 0 0\ntrack b duration 1000 loop 1\nkey 0 0 0 0 0 0 0\n", 4007.0,
         true, 2},
        // No common multiple within 2^31 ms: the longest track loops.
        {"track a duration 100003 loop 1\ntrack b duration 99991 loop 1\ntrack c duration 99989 loop 1\n", 100.003,
         true, 3},
    };
    ScratchFolder scratch("anim");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tracks);
        Animation animation;
        ASSERT_TRUE(readAnimation(animation, buildDan(scratch, std::string("animation\n") + c.tracks)));
        EXPECT_EQ(animation.tracks.size(), c.count);
        EXPECT_EQ(animation.loops, c.loops);
        EXPECT_DOUBLE_EQ(animation.length, c.length);
    }
}

TEST(AnimationFile, OldTracksAreTrimmed) {
    ScratchFolder scratch("anim");
    Animation animation;
    ASSERT_TRUE(readAnimation(animation, buildDan(scratch,
                                                  "animation version 0x1000000\n"
                                                  "track a duration 2000 loop 1 trim 200 300\n"
                                                  "key 100  9 9 9 0 0 0\n"    // before the start trim: dropped
                                                  "key 200  1 0 0 0 0 0\n"
                                                  "key 1000 2 0 0 0 0 0\n"
                                                  "key 1800 9 9 9 0 0 0\n"    // after duration - end trim
                                                  "track b duration 1000 loop 1\n"
                                                  "key 0    1 0 0 0 0 0\n"
                                                  "key 500  2 0 0 0 0 0\n"
                                                  "key 1000 1 0 0 0 0 0\n")));  // repeats the first
    ASSERT_EQ(animation.tracks.size(), 2u);
    const AnimTrack& a = *animation.tracks[0];
    EXPECT_DOUBLE_EQ(a.duration, 1.5);
    ASSERT_EQ(a.keys.size(), 2u);
    EXPECT_DOUBLE_EQ(a.keys[0].time, 0.0);
    EXPECT_DOUBLE_EQ(a.keys[1].time, 0.8);
    EXPECT_EQ(animation.tracks[1]->keys.size(), 2u);
    EXPECT_DOUBLE_EQ(animation.blendIn, 0.2);
    EXPECT_DOUBLE_EQ(animation.blendOut, 0.0);
}

TEST(AnimationFile, KeysOutOfTimeOrderAreSortedWithALogLine) {
    ScratchFolder scratch("anim");
    LogFile log("anim_key_order");
    Animation animation;
    ASSERT_TRUE(readAnimation(animation, buildDan(scratch,
                                                  "animation\n"
                                                  "track a duration 2000 loop 0\n"
                                                  "key 0    0 0 0 0 0 0\n"
                                                  "key 1500 3 0 0 0 0 0\n"
                                                  "key 500  1 0 0 0 0 0\n"
                                                  "track b duration 2000 loop 0\n"
                                                  "key 0    0 0 0 0 0 0\n"
                                                  "key 500  1 0 0 0 0 0\n")));
    ASSERT_EQ(animation.tracks.size(), 2u);
    const AnimTrack& a = *animation.tracks[0];
    ASSERT_EQ(a.keys.size(), 3u);
    EXPECT_DOUBLE_EQ(a.keys[1].time, 0.5);
    EXPECT_DOUBLE_EQ(a.keys[2].time, 1.5);
    AnimKey out;
    EXPECT_EQ(a.evaluate(1.0, out), 1);
    EXPECT_FLOAT_EQ(out.position.x, 2.0f);
    EXPECT_EQ(log.count("keys out of time order"), 1);  // only the first track's
}

TEST(AnimationFile, DamagedFilesFailWithoutTracks) {
    ScratchFolder scratch("anim");
    const std::vector<uint8_t> good = buildDan(scratch, std::string("animation gpos\n") + kTracks);
    // Cut anywhere after the magic: refused, never read past the end.
    for (size_t n = 8; n < good.size(); ++n) {
        Animation animation;
        EXPECT_FALSE(readAnimation(animation, std::vector<uint8_t>(good.begin(), good.begin() + long(n)))) << n;
        EXPECT_TRUE(animation.tracks.empty());
    }
    // A key count far beyond the bytes present.
    std::vector<uint8_t> bytes = buildDan(scratch, std::string("animation\n") + kTracks);
    bytes[8 + 8 + 16] = 0xFF;
    bytes[8 + 8 + 19] = 0x7F;
    Animation huge;
    EXPECT_FALSE(readAnimation(huge, bytes));
    // Trims longer than the track.
    Animation negative;
    EXPECT_FALSE(readAnimation(negative, buildDan(scratch, "animation version 0x1000000\n"
                                                           "track a duration 100 loop 0 trim 80 80\n")));
    // Another kind of file: an animation without tracks.
    Animation other;
    EXPECT_TRUE(readAnimation(other, {'N', 'O', 'T', 'A', 'N', 'I', 'M', '!', 1, 2}));
    EXPECT_TRUE(other.tracks.empty());
    EXPECT_EQ(other.length, 0);
}

TEST(AnimTrack, Evaluates) {
    AnimTrack plain;
    plain.loop = 0;
    plain.duration = 2.0;
    AnimKey k;
    k.time = 0.5;
    k.position = vec3{1, 0, 0};
    plain.keys.push_back(k);
    k.time = 1.5;
    k.position = vec3{3, 0, 0};
    k.event = 5;
    plain.keys.push_back(k);
    AnimKey out;
    EXPECT_EQ(plain.evaluate(0.1, out), 0);  // before the first key
    EXPECT_FLOAT_EQ(out.position.x, 1);
    EXPECT_EQ(plain.evaluate(1.9, out), 1);  // after the last
    EXPECT_FLOAT_EQ(out.position.x, 3);
    EXPECT_EQ(plain.evaluate(1.0, out), 0);
    EXPECT_FLOAT_EQ(out.position.x, 2);
    EXPECT_EQ(out.event, 0);
    EXPECT_DOUBLE_EQ(out.time, 1.0);

    AnimTrack looping = plain;
    looping.loop = 1;
    AnimKey at1, at5;
    EXPECT_EQ(looping.evaluate(1.0, at1), looping.evaluate(5.0, at5));
    EXPECT_FLOAT_EQ(at1.position.x, at5.position.x);
    // Between the last key and the first one a duration later.
    looping.evaluate(1.75, out);
    EXPECT_FLOAT_EQ(out.position.x, 2.5f);
    looping.evaluate(0.25, out);
    EXPECT_FLOAT_EQ(out.position.x, 1.5f);

    AnimTrack empty;
    EXPECT_EQ(empty.evaluate(1.0, out), -1);
}

// Stepping between cached poses takes each neighbouring pair's arc from the
// cache; every pair, the last to the first included, and any other pair
// must interpolate to the bits of the plain slerp of the two poses.
TEST(AnimTrack, CachedPosesInterpolateAsTheirPlainSlerp) {
    AnimTrack track;
    track.duration = 1.0;
    const vec3 angles[] = {{0, 0, 0}, {0.3f, -0.2f, 1.4f}, {0.3f, -0.2f, 1.4f}, {3.0f, 1.0f, -2.5f}, {0.8f, 0.4f, -0.6f}};
    for (size_t i = 0; i < std::size(angles); ++i) {
        AnimKey k;
        k.time = 0.2 * double(i);
        k.angles = angles[i];
        k.position = vec3{float(i), 0, 1};
        k.scale = vec3{1 + 0.5f * float(i), 1, 1};
        track.keys.push_back(k);
    }
    for (int round = 0; round < 2; ++round) {
        track.buildPoseCache(0xB181);
        const size_t n = track.keys.size();
        ASSERT_EQ(track.poseCache.size(), n);
        for (size_t k = 0; k < n; ++k)
            for (const size_t next : {k + 1 < n ? k + 1 : 0, (k + 2) % n})
                for (const float f : {0.0f, 0.3f, 0.5f, 0.999f, 1.0f}) {
                    JointPose got, want;
                    track.interpolate(got, k, f, next);
                    jointpose::slerp(want, track.poseCache[k], f, track.poseCache[next]);
                    EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << k << " to " << next << " at " << f;
                    ScaledJointPose scaledGot, scaledWant;
                    track.interpolate(scaledGot, k, f, next);
                    jointpose::slerp(scaledWant, track.poseCache[k], f, track.poseCache[next]);
                    EXPECT_EQ(std::memcmp(&scaledGot, &scaledWant, sizeof scaledGot), 0)
                        << k << " to " << next << " at " << f;
                }
        // Changed keys: the cache and its arcs are made again together.
        AnimKey k;
        k.time = 1.0;
        k.angles = vec3{-1.0f, 2.0f, 0.5f};
        track.keys.insert(track.keys.begin() + 2, k);
        track.validPoses = 0;
    }
}

TEST(AnimKey, AnglesBlendAlongTheShorterArc) {
    AnimKey a, b;
    a.angles = vec3{0.1f, 1.0f, 6.2f};
    b.angles = vec3{6.2f, 2.0f, 0.1f};
    const AnimKey m = AnimKey::blend(a, b, 0.5);
    const double around = 6.3 / 2 - 3.14159265;  // the midpoint of 0.1 and 6.2 across 0
    EXPECT_NEAR(std::remainder(m.angles.x, 6.283185307), around, 1e-4);
    EXPECT_NEAR(m.angles.y, 1.5, 1e-6);
    EXPECT_NEAR(std::remainder(m.angles.z, 6.283185307), around, 1e-4);
    EXPECT_FLOAT_EQ(AnimKey::blend(a, b, 1.0).angles.x, 6.2f);
}

TEST(AnimTable, LoadsFoldersFindsWithoutCaseAndReadsAliases) {
    ScratchFolder scratch("anim");
    const std::string sub = scratch.file("Models");
    ASSERT_EQ(std::system(("mkdir -p '" + sub + "'").c_str()), 0);
    buildDan(scratch, "animation\ntrack a duration 500 loop 0\nkey 0 0 0 0 0 0 0\n", "walk.dan");
    buildDan(scratch, "animation\ntrack a duration 900 loop 1\nkey 0 0 0 0 0 0 0\n", "Models/RUN.DAN");
    buildDan(scratch, "animation\ntrack a duration 0 loop 1\n", "Models/Sub.dan");
    std::ofstream(scratch.file("note.txt")) << "not an animation";

    AnimTable list(true);
    list.loadFolder(scratch.path().c_str());
    ASSERT_EQ(list.count(), 3);
    EXPECT_STREQ(list.nameAt(0).c_str(), "RUN.DAN");
    EXPECT_STREQ(list.nameAt(1).c_str(), "Sub.dan");
    EXPECT_STREQ(list.nameAt(2).c_str(), "walk.dan");
    Animation* run = list.get(list.find("run.dan", true));
    ASSERT_NE(run, nullptr);
    EXPECT_DOUBLE_EQ(run->length, 0.9);
    EXPECT_EQ(list.get(list.find("Sub.DAN", true))->tracks.size(), 0u);
    EXPECT_EQ(list.find("jump.dan", true), -1);
    EXPECT_EQ(list.find("jump.dan", false), 0);
    EXPECT_EQ(list.find(nullptr, false), -1);
    EXPECT_EQ(list.get(3), nullptr);

    // Loading a present name again changes nothing; a missing file adds nothing.
    list.load((scratch.path() + "/walk.dan").c_str(), "walk.dan", true);
    list.load((scratch.path() + "/gone").c_str(), "gone.dan", true);
    EXPECT_EQ(list.count(), 3);

    const std::string aliases = "walk.dan walk\nrun.dan\n\nmissing.dan x\n";
    GenericIORef* io = streamOf(std::vector<uint8_t>(aliases.begin(), aliases.end()));
    AnimTable type(false);
    EXPECT_EQ(type.readAliases(io, list), 4);
    delete_GenericIO(io);
    ASSERT_EQ(type.count(), 2);
    EXPECT_STREQ(type.nameAt(0).c_str(), "run.dan");
    EXPECT_STREQ(type.nameAt(1).c_str(), "walk");
    EXPECT_EQ(type.get(type.find("WALK", true)), list.get(list.find("walk.dan", true)));
}

}  // namespace
