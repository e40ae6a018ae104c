// Sound instances: steps, interaural delay and volume targets, the
// resampling voices, pan changes, looping and finishing, and the gain, pan
// and priority heard from the listener.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/runtime/shared/god_reader.h"
#include "engine/sound/sound.h"
#include "engine/sound/sound_3d.h"
#include "engine/sound/sound_instance.h"
#include "engine/sound/tests/sound_test_support.h"

using soundtest::GameFolder;
using soundtest::makeSound;
using soundtest::newInstance;

namespace {

// Signed 8-bit samples s[i] = (i * 37) % 200 - 100 as an unsigned WAV.
std::vector<int> rampSamples(int n) {
    std::vector<int> s;
    // The values stay within -100..99, so they fit 8 bits, and they do not repeat within 200
    // samples. Neighbours differ widely (-100, -63, -26), so reading one sample too early or too
    // late changes the sum.
    for (int i = 0; i < n; ++i) s.push_back((i * 37) % 200 - 100);
    return s;
}



TEST(SoundVoiceMath, StepsDelaysAndVolumeTargets) {
    // A step is the playback rate over the base rate in 32.32 fixed point: equal rates advance one
    // whole sample a frame, half the rate advances 0.5, which is 1 << 31. Ratios too large for a
    // voice are held at kMaxStep.
    EXPECT_EQ(voiceStep(22050, 22050), int64_t(1) << 32);
    EXPECT_EQ(voiceStep(11025, 22050), int64_t(1) << 31);
    EXPECT_EQ(voiceStep(22050, 0), 0);   // a base rate of 0 gives a still voice
    EXPECT_EQ(voiceStep(-5, 22050), 0);  // so does a negative rate
    EXPECT_EQ(voiceStep(INT32_MAX, 1), kMaxStep);

    struct {
        float pan;
        // The delay grows with the pan's size, whatever its sign, and is cut to whole frames. By
        // the formula of the mixer test's reference, 0.5 * 63 is cut to 31, (asin(31/63) + 31/63)
        // / (pi/2 + 1) is about 0.39, and 15 times that is 5.87, so 5. A pan beyond the range
        // counts as full, and NaN as centred.
        int32_t delay;
    } delays[] = {{0, 0}, {1, 15}, {-1, 15}, {0.5f, 5}, {-0.5f, 5}, {0.999f, 13}, {NAN, 0}, {7, 15}};
    for (auto c : delays) EXPECT_EQ(interauralDelay(c.pan), c.delay) << c.pan;

    struct {
        float gain, volume, soundVolume, pan;
        // The near ear gets gain * volume * soundVolume * 256, and the far ear loses up to 35
        // percent of that with the pan. In the 0.25 row the near ear has 64 and the far one 64 -
        // 0.5 * 64 * 0.35 = 52.8, cut to 52. A NaN gain has to end as silence.
        uint32_t left, right;
    } targets[] = {
        {1, 1, 1, 0, 256, 256},     {1, 1, 1, 1, 166, 256},        {1, 1, 1, -1, 256, 166},
        {0.25f, 1, 1, 0.5f, 52, 64}, {1, 0.5f, 1.5f, -0.5f, 192, 158}, {0, 1, 1, 1, 0, 0},
        {NAN, 1, 1, 0, 0, 0},
    };
    for (auto c : targets) {
        uint32_t l, r;
        volumeTargets(c.gain, c.volume, c.soundVolume, c.pan, l, r);
        EXPECT_EQ(l, c.left) << c.gain << " " << c.pan;
        EXPECT_EQ(r, c.right) << c.gain << " " << c.pan;
    }
}

TEST(SoundVoiceMath, VoiceRecordBytes) {
    // The four values differ in sign, fraction and size so that a swapped word or a wrong byte
    // order shows. The record is little-endian: volume at byte 0, position at 8, step at 16 and
    // passes at 24.
    SoundVoice v{256, -(int64_t(15) << 32) + 7, int64_t(3) << 31, kLoopForever};
    uint8_t b[32];
    encodeVoice(v, b);
    EXPECT_EQ(b[0], 0x00);
    EXPECT_EQ(b[1], 0x01);
    EXPECT_EQ(b[8], 0x07);
    EXPECT_EQ(b[12], 0xF1);  // high word -15
    EXPECT_EQ(b[15], 0xFF);
    EXPECT_EQ(b[19], 0x80);  // step 1.5: low word 0x80000000
    EXPECT_EQ(b[20], 0x01);
    EXPECT_EQ(b[24], 0xFF);
    // The buffer starts uninitialised, so the encoder has to write zeros into the two gaps itself.
    EXPECT_EQ(b[4] | b[5] | b[6] | b[7] | b[28] | b[29] | b[30] | b[31], 0);
    SoundVoice back = decodeVoice(b);
    EXPECT_EQ(back.volume, v.volume);
    EXPECT_EQ(back.position, v.position);
    EXPECT_EQ(back.step, v.step);
    EXPECT_EQ(back.passes, v.passes);
}

// The expected sum of one frame at a 32.32 position, from the formula.
int32_t expectedFrame(const std::vector<int>& s, int guard, int64_t pos, int scale) {
    size_t i = size_t(pos >> 32);
    // Only the top four bits of the fraction take part, giving 16 blending steps between
    // neighbouring samples.
    int f = int((uint32_t(pos) >> 28) & 15);
    int next = i + 1 < s.size() ? s[i + 1] : guard;
    // The two products are shifted separately, and so rounded separately; adding them first could
    // differ by one. Halfway between -100 and -63 at scale 256, f is 8 and the sum is -8064 -
    // 12800 = -20864, which is -81.5 * 256.
    return ((next * f * scale) >> 4) + ((s[i] * (16 - f) * scale) >> 4);
}

TEST(SoundInstanceVoices, NonLoopingEndsAfterItsSamplesAndReadsTheGuard) {
    GameFolder folder;
    std::vector<int> s = rampSamples(100);
    qx_Sound* sound = makeSound(folder, "ramp.wav", s, 8);
    qx_SoundInstance* inst = newInstance(sound);
    EXPECT_EQ(sound->liveInstances, 1);
    for (int32_t rate : {22050, 11025}) {
        SCOPED_TRACE(rate);
        inst->setPlaybackRate(rate);
        // Preparing again rewinds voices that ended in the first round, so one instance serves
        // both rates.
        inst->prepare();
        EXPECT_FALSE(inst->isLooping());
        std::vector<int32_t> left(300, 0), right(300, 0);
        int frames = inst->mix(left.data(), right.data(), 300);
        // At half the rate each sample lasts two frames. Frame 199 then stands at position 99.5,
        // past the last sample, where the guard repeats that sample instead of blending towards
        // something else.
        int expectedFrames = rate == 22050 ? 100 : 200;
        EXPECT_EQ(frames, expectedFrames);
        EXPECT_TRUE(inst->voicesEnded());
        int64_t step = voiceStep(rate, 22050);
        for (int j = 0; j < expectedFrames; ++j) {
            ASSERT_EQ(left[size_t(j)], expectedFrame(s, s.back(), j * step, 256)) << j;
            ASSERT_EQ(right[size_t(j)], left[size_t(j)]) << j;
        }
        // The buffers began at zero, so this shows that nothing was mixed past the end.
        EXPECT_EQ(left[size_t(expectedFrames)], 0);
        EXPECT_EQ(inst->mix(left.data(), right.data(), 10), 0);
    }
    inst->deref();
    EXPECT_EQ(sound->liveInstances, 0);
    sound->deref();
}

TEST(SoundInstanceVoices, LoopingCrossesTheEndWithTheFirstSampleAsGuard) {
    GameFolder folder;
    std::vector<int> s = rampSamples(10);
    qx_Sound* sound = makeSound(folder, "loop.wav", s, 8, "looping = 1");
    qx_SoundInstance* inst = newInstance(sound);
    inst->setPlaybackRate(16537);  // three quarters of a sample a frame, near enough
    inst->prepare();
    EXPECT_TRUE(inst->isLooping());
    std::vector<int32_t> left(40, 0), right(40, 0);
    EXPECT_EQ(inst->mix(left.data(), right.data(), 40), 40);
    int64_t step = voiceStep(16537, 22050), end = int64_t(10) << 32, pos = 0;
    for (int j = 0; j < 40; ++j) {
        ASSERT_EQ(left[size_t(j)], expectedFrame(s, s[0], pos, 256)) << j;
        pos += step;
        // Subtracting the length, rather than returning to 0, keeps the fraction, so the pitch
        // does not jump at the seam.
        if (pos >= end) pos -= end;
    }
    EXPECT_EQ(inst->leftVoice().position, pos);
    EXPECT_EQ(inst->leftVoice().passes, kLoopForever - 2);  // just under 30 samples: two ends crossed
    // Stopping the loop lets both voices end at the end of this pass.
    inst->stopLooping();
    EXPECT_EQ(inst->leftVoice().passes, 1u);
    EXPECT_FALSE(inst->isLooping());
    inst->deref();
    sound->deref();
}

TEST(SoundInstanceVoices, FullPanDelaysAndQuietensTheFarEar) {
    GameFolder folder;
    std::vector<int> s = rampSamples(60);
    qx_Sound* sound = makeSound(folder, "pan.wav", s, 8);
    for (float pan : {1.0f, -1.0f}) {
        SCOPED_TRACE(pan);
        // A fresh instance for each side keeps the delay and volumes of the first pan out of the
        // second.
        qx_SoundInstance* inst = newInstance(sound);
        inst->setGainPan(1, pan);
        inst->prepare();
        std::vector<int32_t> left(100, 0), right(100, 0);
        EXPECT_EQ(inst->mix(left.data(), right.data(), 100), 75);  // 60 frames, the far one 15 late
        const std::vector<int32_t>& nearEar = pan > 0 ? right : left;
        const std::vector<int32_t>& farEar = pan > 0 ? left : right;
        for (int j = 0; j < 75; ++j) {
            int64_t pos = int64_t(j) << 32;
            ASSERT_EQ(nearEar[size_t(j)], j < 60 ? expectedFrame(s, s.back(), pos, 256) : 0) << j;
            // The far voice starts 15 samples before the sound, so at frame 20 it reads sample 5.
            // Its scale is 256 less 35 percent, cut to 166.
            ASSERT_EQ(farEar[size_t(j)], j < 15 ? 0 : expectedFrame(s, s.back(), pos - (int64_t(15) << 32), 166))
                << j;
        }
        inst->deref();
    }
    sound->deref();
}

TEST(SoundInstanceVoices, APanChangeMovesTheDelayBySlowingOneVoice) {
    GameFolder folder;
    // The five mixes below add up to 560 frames, well short of 2000 samples. Neither voice wraps,
    // so their positions can be subtracted directly.
    qx_Sound* sound = makeSound(folder, "long.wav", rampSamples(2000), 8, "looping = 1");
    qx_SoundInstance* inst = newInstance(sound);
    inst->prepare();
    std::vector<int32_t> left(112), right(112);
    inst->mix(left.data(), right.data(), 112);
    // The voices are already running, so the new pan sets targets to approach over the next
    // passes; jumping there at once would break the waveform.
    inst->setGainPan(1, 1);
    const int64_t step = int64_t(1) << 32, wanted = 15 * step;
    inst->mix(left.data(), right.data(), 112);
    int64_t offset = inst->rightVoice().position - inst->leftVoice().position;
    // The 15 samples are spread over 112 frames in whole units of the step. The division can leave
    // a remainder below 112 of those units, which the second pass closes.
    EXPECT_GT(offset, wanted - 112);  // slowed by err / n for one pass
    EXPECT_LE(offset, wanted);
    inst->mix(left.data(), right.data(), 112);
    EXPECT_EQ(inst->rightVoice().position - inst->leftVoice().position, wanted);
    // The volume scales move by one per pass towards the new targets.
    EXPECT_EQ(inst->leftVoice().volume, 256u - 2);
    EXPECT_EQ(inst->rightVoice().volume, 256u);
    // Back to the centre: now the right voice falls back.
    inst->setGainPan(1, 0);
    inst->mix(left.data(), right.data(), 112);
    inst->mix(left.data(), right.data(), 112);
    EXPECT_EQ(inst->rightVoice().position, inst->leftVoice().position);
    inst->deref();
    sound->deref();
}

TEST(SoundInstanceState, FinishingStopLoopingAndVolume) {
    GameFolder folder;
    qx_Sound* sound = makeSound(folder, "f.wav", rampSamples(100), 8);
    qx_SoundInstance* inst = newInstance(sound);
    EXPECT_TRUE(inst->isFinished(1.0f));  // never had a channel
    inst->prepare();
    // The position decides only while this flag is set, as the checks after clearing it show. No
    // system plays the instance here, so the test sets the flag itself.
    inst->playing = true;
    std::vector<int32_t> left(100), right(100);
    inst->mix(left.data(), right.data(), 95);
    // The argument is the share of the sound that must have been played: 95 of 100 samples satisfy
    // 0.95 but not 1.
    EXPECT_TRUE(inst->isFinished(0.95f));
    EXPECT_FALSE(inst->isFinished(1.0f));
    inst->playing = false;
    EXPECT_TRUE(inst->isFinished(1.0f));
    inst->playing = true;
    inst->mix(left.data(), right.data(), 5);
    EXPECT_TRUE(inst->isFinished(1.0f));

    // Volumes are held to 0..1, and NaN becomes 0, so it cannot reach the mixing sums.
    inst->setVolume(-3);
    EXPECT_EQ(inst->volume, 0.0f);
    inst->setVolume(7);
    EXPECT_EQ(inst->volume, 1.0f);
    inst->setVolume(NAN);
    EXPECT_EQ(inst->volume, 0.0f);
    inst->deref();
    sound->deref();
}

TEST(SoundInstanceState, StopLoopingKeepsThePassDifference) {
    GameFolder folder;
    qx_Sound* sound = makeSound(folder, "l.wav", rampSamples(50), 8, "looping = 1");
    qx_SoundInstance* inst = newInstance(sound);
    // Pass counts are set through a whole pan-delayed loop: the left voice
    // is one pass behind the right one after the right crossed the end.
    inst->setGainPan(1, 1);
    inst->prepare();
    std::vector<int32_t> left(50), right(50);
    inst->mix(left.data(), right.data(), 50);
    EXPECT_EQ(inst->rightVoice().passes, kLoopForever - 1);
    EXPECT_EQ(inst->leftVoice().passes, kLoopForever);
    // The lower count drops to 1 and the other keeps its lead. The right voice has one full pass
    // of 50 samples left, the left one 15 + 50 = 65, so they still end 15 frames apart. A second
    // call must change nothing.
    inst->stopLooping();
    EXPECT_EQ(inst->rightVoice().passes, 1u);
    EXPECT_EQ(inst->leftVoice().passes, 2u);
    EXPECT_TRUE(inst->isLooping());  // the left voice still has a pass to go
    inst->stopLooping();
    EXPECT_EQ(inst->rightVoice().passes, 1u);
    EXPECT_EQ(inst->leftVoice().passes, 2u);
    inst->deref();
    sound->deref();
}

TEST(SoundInstance3D, GainPanAndPriorityFromTheListener) {
    GameFolder folder;
    qx_Sound* sound = makeSound(folder, "p.wav", rampSamples(10), 8, "importance = 7 max_distance = 100");
    SoundListenerPose listener;
    listener.orientation[3] = 1;  // facing along the identity: right is +x
    struct Case {
        const char* what;
        float at[3];
        int32_t minD, maxD;
        bool reverse;
        float quaternion[4];
        // Priority falls with the squared distance and then adds the importance: at 50 of 100 it
        // is 500 * (1 - 0.25) + 7 = 382. Gain is the square of the remaining range, 0.5 * 0.5 =
        // 0.25. At or beyond the maximum both are 0, and the importance is dropped too.
        uint32_t priority;
        float gain, pan;
    } cases[] = {
        {"at the listener", {0, 0, 0}, 0, 100, false, {0, 0, 0, 1}, 507, 1, 0},
        {"to the right, half way", {50, 0, 0}, 0, 100, false, {0, 0, 0, 1}, 382, 0.25f, 1},
        {"reversed", {50, 0, 0}, 0, 100, true, {0, 0, 0, 1}, 382, 0.25f, -1},
        // 900 / 10000 in single precision is a little above 0.09.
        {"ahead, inside the minimum", {0, 0, 30}, 40, 100, false, {0, 0, 0, 1}, 461, 1, 0},
        {"at the maximum", {100, 0, 0}, 0, 100, false, {0, 0, 0, 1}, 0, 0, 0},
        // The distance rounds to the limits, which leave no falloff range.
        {"no falloff range", {1199.99988f, 0.35355339f, 0}, 1200, 1200, false, {0, 0, 0, 1}, 7, 1, 1},
        {"beyond a maximum below the minimum", {0, 60, 0}, 50, 10, false, {0, 0, 0, 1}, 0, 0, 0},
        {"degenerate axis", {30, 0, 0}, 0, 100, false, {0, 0.5f, 0.5f, 0}, 461, 0.49f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qx_SoundInstance* inst = newInstance(sound);
        inst->setPosition(c.at);
        // Each case replaces the distances the instance has from its sound, so the table's
        // max_distance does not decide the results.
        inst->minDistance = c.minD;
        inst->maxDistance = c.maxD;
        // The last case's quaternion is not of unit length, and its right axis comes out as zero:
        // 1 - 2 * (0.25 + 0.25) = 0. The pan then has to be 0 and not the result of dividing by
        // that length.
        std::copy(c.quaternion, c.quaternion + 4, listener.orientation);
        update3D(*inst, listener, c.reverse);
        EXPECT_EQ(inst->priority, c.priority);
        EXPECT_NEAR(inst->gain, c.gain, 1e-5);
        EXPECT_NEAR(inst->pan, c.pan, 1e-5);
        inst->deref();
    }
    // Ambient sounds keep what they have.
    qx_Sound* ambient = makeSound(folder, "a.wav", rampSamples(10), 8, "ambient = 1");
    qx_SoundInstance* inst = newInstance(ambient);
    inst->setGainPan(0.5f, 0.25f);
    // At this distance a sound that is not ambient would drop to gain 0 and priority 0. Here the
    // gain set above and the starting priority of 500 must both survive.
    float far[3] = {1e6f, 0, 0};
    inst->setPosition(far);
    update3D(*inst, listener, false);
    EXPECT_EQ(inst->gain, 0.5f);
    EXPECT_EQ(inst->priority, 500u);
    inst->deref();
    ambient->deref();
    sound->deref();
}

}  // namespace
