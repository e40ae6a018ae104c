// The mixer against a reference renderer written here from the formulas
// (per frame, not per voice pass), the limiter, the master volume, channel
// bookkeeping and the channel choice.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/runtime/shared/god_reader.h"
#include "engine/sound/channel_choice.h"
#include "engine/sound/sound.h"
#include "engine/sound/sound_instance.h"
#include "engine/sound/sound_mixer.h"
#include "engine/sound/tests/sound_test_support.h"

using soundtest::GameFolder;
using soundtest::makeSound;
using soundtest::newInstance;

namespace {



// ---- The reference: one source played at its own rate from frame 0.
struct RefSource {
    std::vector<int> samples;
    int bits = 16;
    bool looping = false;
    float gain = 1, pan = 0;
};

int refDelay(float pan) {
    double a = std::fabs(pan) * 63;
    int i = a >= 63 ? 63 : int(a);
    float t = float((std::asin(i / 63.0) + i / 63.0) / (M_PI / 2 + 1));
    return int(t * 15.0f);
}

// The contribution of one ear at output frame t.
int32_t refEar(const RefSource& src, int64_t t, bool leftEar) {
    int s = int(src.gain * 1.0f * 1.0f * 256.0);
    int scale = s;
    int delay = 0;
    if (src.pan > 0 && leftEar) {
        scale = int(s - src.pan * float(s) * 0.35);
        delay = refDelay(src.pan);
    }
    if (src.pan < 0 && !leftEar) {
        scale = int((src.pan * 0.35 + 1.0) * s);
        delay = refDelay(src.pan);
    }
    if (t < delay) return 0;
    int64_t count = int64_t(src.samples.size());
    int64_t frame = t - delay;  // one source sample per frame
    if (!src.looping && frame >= count) return 0;
    int64_t i = frame % count;
    // At the source's own rate the fraction is always 0, so only the
    // sample itself counts.
    int shift = src.bits == 16 ? 12 : 4;
    return (src.samples[size_t(i)] * 16 * scale) >> shift;
}

std::vector<uint8_t> refRender(const std::vector<RefSource>& sources, int frames, uint32_t masterVolume,
                               float* finalGain = nullptr) {
    const float rise = float(std::pow(0.7071, 0.2)), fall = float(std::pow(0.7071, 0.25));
    const int hold = 110, block = 112;
    float gain = 1;
    int countdown = 0, peakAbove = 0, peakBelow = 0;
    int64_t factor = 0;
    std::vector<uint8_t> out;
    for (int t = 0; t < frames; ++t) {
        if (t % block == 0 || countdown == 0) {
            if (countdown == 0) {
                int peak = std::max(peakAbove, -peakBelow);
                double target = peak > 32768 ? 1.0 / (float(peak - 32768) * 100.0f * (1.0 / 32768) + 1.0) : 1.0;
                float c = target < gain ? fall : rise;
                gain = float(double(c * gain) + double(1.0f - c) * target);
                countdown = hold;
            }
            factor = int64_t(float(masterVolume) * gain);
            peakAbove = peakBelow = 0;
        }
        --countdown;
        for (bool leftEar : {true, false}) {
            int64_t sum = 0;
            for (const RefSource& s : sources) sum += refEar(s, t, leftEar);
            int64_t v = (sum * factor) >> 8;
            if (v > 32767) {
                peakAbove = std::max(peakAbove, int(v));
                v = 32767;
            } else if (v < -32768) {
                peakBelow = std::min(peakBelow, int(v));
                v = -32768;
            }
            out.push_back(uint8_t(v & 0xFF));
            out.push_back(uint8_t((v >> 8) & 0xFF));
        }
    }
    if (finalGain) *finalGain = gain;
    return out;
}

std::vector<int> wave(int n, int amplitude, int period) {
    std::vector<int> s;
    for (int i = 0; i < n; ++i) s.push_back(int(amplitude * std::sin(2 * M_PI * i / period)) + (i % 3));
    return s;
}

struct Scenario {
    const char* what;
    std::vector<RefSource> sources;
    uint32_t volume;  // 0..100
    int frames;
};

TEST(SoundMixerRender, MatchesTheReferenceByteForByte) {
    GameFolder folder;
    RefSource centred{wave(3000, 12000, 50), 16, false, 1, 0};
    RefSource left = centred, right = centred;
    left.pan = -1, right.pan = 1;
    RefSource loop{wave(37, 100, 37), 8, true, 0.7f, 0.25f};
    RefSource loud{std::vector<int>(2000, 0), 16, false, 1, 0};
    for (size_t i = 0; i < loud.samples.size(); ++i) loud.samples[i] = (i / 40) % 2 ? 32767 : -32767;
    Scenario scenarios[] = {
        {"centred", {centred}, 50, 3300},
        {"full left", {left}, 50, 3300},
        {"full right", {right}, 50, 3300},
        {"looping crossover", {loop}, 80, 500},
        {"two loud channels", {loud, loud}, 100, 2500},
        {"master volume 0", {loud, loud}, 0, 1000},
    };
    int n = 0;
    for (const Scenario& sc : scenarios) {
        SCOPED_TRACE(sc.what);
        SoundMixer mixer(16);
        mixer.setFormat(22050, 16);
        mixer.setVolume(sc.volume);
        std::vector<qx_Sound*> sounds;
        std::vector<qx_SoundInstance*> instances;
        for (const RefSource& src : sc.sources) {
            std::string file = "s" + std::to_string(n++) + ".wav";
            sounds.push_back(makeSound(folder, file.c_str(), src.samples, src.bits, src.looping ? "looping = 1" : ""));
            instances.push_back(newInstance(sounds.back(), src.gain, src.pan));
            ASSERT_TRUE(mixer.start(instances.back(), int32_t(instances.size() - 1), true));
        }
        std::vector<uint8_t> got(size_t(sc.frames) * 4, 0xAA);
        mixer.render(got.data(), uint32_t(got.size()));
        float refGain = 0;
        std::vector<uint8_t> want = refRender(sc.sources, sc.frames, sc.volume * 768 / 400, &refGain);
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << "byte " << i;
        EXPECT_EQ(mixer.limiterGain(), refGain);
        if (std::string(sc.what) == "two loud channels") {
            EXPECT_LT(refGain, 0.9f);
        }
        if (sc.volume == 0) {
            EXPECT_EQ(refGain, 1.0f);
        }
        for (qx_SoundInstance* i : instances) i->deref();
        for (qx_Sound* s : sounds) s->deref();
    }
}

TEST(SoundMixerRender, FormatLimitsAndEdgesOfTheLimiter) {
    SoundMixer mixer(16);
    std::vector<qx_SoundInstance*> list;
    EXPECT_EQ(mixer.getChannels(list), 0);  // no slots before a format
    EXPECT_EQ(mixer.getChannel(0), nullptr);
    mixer.setFormat(22050, 16);
    EXPECT_EQ(mixer.blockLength(), 112);
    EXPECT_EQ(mixer.holdLength(), 110);
    EXPECT_EQ(mixer.masterVolume(), 96u);
    mixer.setVolume(100);
    EXPECT_EQ(mixer.masterVolume(), 192u);
    EXPECT_EQ(mixer.getChannels(list), 16);
    // Other widths fill the accumulators but leave the output as it was.
    mixer.setFormat(22050, 8);
    std::vector<uint8_t> out(64, 0x5A);
    mixer.render(out.data(), 64);
    EXPECT_EQ(out, std::vector<uint8_t>(64, 0x5A));
}

TEST(SoundMixerRender, ExactLimitsAreNotPeaks) {
    GameFolder folder;
    // Two channels at master volume 192: out = (a + b) * 192 >> 8. Sums that
    // scale to exactly 32767 or -32768 pass unchanged; 32768 is clamped but
    // is no peak above 32768; 32769 makes the limiter engage.
    struct {
        int a, b;
        int written;
        bool engages;
    } cases[] = {{21845, 21845, 32767, false},
                 {-21845, -21845, -32768, false},
                 {21845, 21846, 32767, false},
                 {21846, 21846, 32767, true},
                 {-21846, -21846, -32768, true}};
    int n = 0;
    for (auto c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + " " + std::to_string(c.b));
        std::string fa = "a" + std::to_string(n) + ".wav", fb = "b" + std::to_string(n++) + ".wav";
        qx_Sound* sa = makeSound(folder, fa.c_str(), std::vector<int>(500, c.a), 16);
        qx_Sound* sb = makeSound(folder, fb.c_str(), std::vector<int>(500, c.b), 16);
        SoundMixer mixer(16);
        mixer.setFormat(22050, 16);
        mixer.setVolume(100);
        qx_SoundInstance* a = newInstance(sa);
        qx_SoundInstance* b = newInstance(sb);
        mixer.start(a, 0, true);
        mixer.start(b, 1, true);
        std::vector<uint8_t> out(400 * 4);
        mixer.render(out.data(), uint32_t(out.size()));
        EXPECT_EQ(int16_t(uint16_t(out[0] | out[1] << 8)), c.written);
        EXPECT_EQ(int16_t(uint16_t(out[2] | out[3] << 8)), c.written);
        EXPECT_EQ(mixer.limiterGain() < 1.0f, c.engages);
        a->deref();
        b->deref();
        sa->deref();
        sb->deref();
    }
}

TEST(SoundMixerChannels, InstancesComeAndGoWithTheirCounts) {
    GameFolder folder;
    qx_Sound* sound = makeSound(folder, "c.wav", wave(5000, 1000, 30), 16, "looping = 1");
    SoundMixer mixer(16);
    mixer.setFormat(22050, 16);
    qx_SoundInstance* a = newInstance(sound);
    qx_SoundInstance* b = newInstance(sound);
    EXPECT_FALSE(mixer.start(a, 16, true));  // beyond the channels
    EXPECT_FALSE(mixer.start(a, -1, true));
    ASSERT_TRUE(mixer.start(a, 3, true));
    EXPECT_TRUE(a->onChannel);
    EXPECT_EQ(a->channel, 3);
    EXPECT_EQ(sound->onChannel, 1);
    // A newcomer on the same channel puts the old one off it.
    ASSERT_TRUE(mixer.start(b, 3, true));
    EXPECT_FALSE(a->onChannel);
    EXPECT_EQ(a->channel, -1);
    EXPECT_EQ(sound->onChannel, 1);
    // Moving to another channel leaves the first one free.
    ASSERT_TRUE(mixer.start(b, 5, false));
    EXPECT_EQ(mixer.getChannel(3), nullptr);
    qx_SoundInstance* on5 = mixer.getChannel(5);
    EXPECT_EQ(on5, b);
    on5->dropWeak();
    EXPECT_EQ(sound->onChannel, 1);
    EXPECT_TRUE(mixer.remove(b));
    EXPECT_EQ(sound->onChannel, 0);
    EXPECT_TRUE(mixer.remove(b));  // not on a channel: already off

    // An instance that dies on its channel is emptied by the next render,
    // and its sound's count is not taken twice.
    ASSERT_TRUE(mixer.start(a, 0, true));
    ASSERT_TRUE(mixer.start(b, 1, true));
    EXPECT_EQ(sound->onChannel, 2);
    b->deref();
    EXPECT_EQ(sound->onChannel, 1);
    std::vector<uint8_t> out(448);
    mixer.render(out.data(), uint32_t(out.size()));
    EXPECT_EQ(mixer.getChannel(1), nullptr);
    EXPECT_EQ(sound->onChannel, 1);

    // A second format takes every instance off and frees the first storage.
    EXPECT_EQ(a->refs(), 2);  // the caller's and the slot's
    mixer.setFormat(22050, 16);
    EXPECT_FALSE(a->onChannel);
    EXPECT_EQ(sound->onChannel, 0);
    EXPECT_EQ(a->refs(), 1);
    a->deref();
    sound->deref();
}

TEST(SoundMixerChannels, AnInstanceWithoutDataIsNotStarted) {
    GameFolder folder;
    auto* sound = new qx_Sound("none", 1);
    sound->ref();
    SoundMixer mixer(16);
    mixer.setFormat(22050, 16);
    qx_SoundInstance* inst = newInstance(sound);
    EXPECT_FALSE(mixer.start(inst, 0, true));
    EXPECT_FALSE(inst->onChannel);
    EXPECT_EQ(sound->onChannel, 0);
    inst->deref();
    sound->deref();
}

TEST(SoundMixerChannels, ChannelChoice) {
    GameFolder folder;
    qx_Sound* shot = makeSound(folder, "shot.wav", wave(100, 1000, 20), 16, "max_channels = 3");
    qx_Sound* step = makeSound(folder, "step.wav", wave(100, 1000, 20), 16, "max_channels = 20");
    SoundMixer mixer(16);
    qx_SoundInstance* probe = newInstance(step);
    probe->priority = 300;
    EXPECT_EQ(chooseChannel(mixer, *probe), -1);  // no slots before a format
    mixer.setFormat(22050, 16);
    EXPECT_EQ(chooseChannel(mixer, *probe), 0);

    // Fill every channel: priorities 400, 200, 200, 400 ... of "step".
    std::vector<qx_SoundInstance*> held;
    for (int32_t c = 0; c < 16; ++c) {
        held.push_back(newInstance(step));
        held.back()->priority = (c == 1 || c == 2) ? 200 : 400;
        mixer.start(held.back(), c, true);
    }
    struct {
        uint32_t priority;
        int32_t channel;
    } free16[] = {{300, 1}, {200, -1}, {100, -1}, {500, 1}, {0x7FFF, 1}, {0x10000, 1}};
    for (auto c : free16) {
        probe->priority = c.priority;
        EXPECT_EQ(chooseChannel(mixer, *probe), c.channel) << c.priority;
    }
    // A lower occupant at 150 on a later channel wins over 200.
    held[9]->priority = 150;
    probe->priority = 300;
    EXPECT_EQ(chooseChannel(mixer, *probe), 9);
    // A dead occupant's channel is taken at once, even after a lower one.
    held[12]->deref();
    held[12] = nullptr;
    EXPECT_EQ(chooseChannel(mixer, *probe), 12);
    probe->priority = 1;
    EXPECT_EQ(chooseChannel(mixer, *probe), 12);
    // Occupants at 0x7FFF or above are never displaced.
    for (qx_SoundInstance* i : held)
        if (i) i->priority = 0x7FFF;
    mixer.remove(held[0]);
    held[0]->deref();
    held[0] = newInstance(step);
    held[0]->priority = 0x7FFF;
    mixer.start(held[0], 0, true);
    qx_SoundInstance* filler = newInstance(step);
    filler->priority = 0x7FFF;
    mixer.start(filler, 12, true);
    probe->priority = 0xFFFFFFFF;
    EXPECT_EQ(chooseChannel(mixer, *probe), -1);
    filler->deref();

    // A sound at its channel limit may only displace its own lower ones,
    // and never takes an empty channel.
    mixer.clearChannels();
    std::vector<qx_SoundInstance*> shots;
    uint32_t shotPriorities[] = {250, 100, 180};
    for (int32_t c = 0; c < 3; ++c) {
        shots.push_back(newInstance(shot));
        shots.back()->priority = shotPriorities[c];
        mixer.start(shots.back(), c + 4, true);
    }
    EXPECT_EQ(shot->onChannel, 3);
    qx_SoundInstance* another = newInstance(shot);
    another->priority = 200;
    EXPECT_EQ(chooseChannel(mixer, *another), 5);
    another->priority = 90;
    EXPECT_EQ(chooseChannel(mixer, *another), -1);
    shots[1]->deref();  // a dead one of its own is skipped; the count fell
    shots[1] = nullptr;
    EXPECT_EQ(chooseChannel(mixer, *another), 0);

    for (qx_SoundInstance* i : held)
        if (i) i->deref();
    for (qx_SoundInstance* i : shots)
        if (i) i->deref();
    another->deref();
    probe->deref();
    shot->deref();
    step->deref();
}

}  // namespace
