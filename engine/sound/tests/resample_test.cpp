// The resampler at steps off one sample a frame and at phases off zero,
// against samples worked out by hand for 8- and 16-bit data: the
// interpolation weights, the shift of each width and where a pass ends.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/sound/sound_voice.h"

namespace {

// Uneven data, so that a swapped pair of weights or a sample read from the
// wrong side changes every frame; the last sample repeats as the guard.
const std::vector<int> k16 = {1000, -3000, 8000, 2000, -16001};
const std::vector<int> k8 = {10, -30, 80, 20, -101};

std::vector<uint8_t> sampleBytes(const std::vector<int>& s, uint32_t bits) {
    std::vector<uint8_t> b;
    auto put = [&](int v) {
        b.push_back(uint8_t(v));
        if (bits == 16) b.push_back(uint8_t(uint32_t(v) >> 8));
    };
    for (int v : s) put(v);
    put(s.back());
    return b;
}

TEST(SoundResampling, FractionalStepsAndPhasesGiveTheExactSamples) {
    constexpr int64_t kQuarter = int64_t(1) << 30;
    struct Case {
        const char* name;
        uint32_t bits;
        int64_t step, start;
        uint32_t volume;
        std::vector<int32_t> frames;
        int64_t endPosition;  // after the pass, with the fraction carried over
    } cases[] = {
        // Three quarters of a sample a frame: phases 0, 12, 8, 4 of 16, and
        // the last frame reaching into the guard (each product shifted on
        // its own, so -8000.5 twice gives -16002).
        {"16-bit at 0.75", 16, 3 * kQuarter, 0, 256, {1000, -2000, 2500, 6500, 2000, -11501, -16002}, kQuarter},
        {"16-bit at 1.25", 16, 5 * kQuarter, 0, 100, {390, -98, 1952, -4493}, 0},
        {"16-bit at 1 from a quarter", 16, 4 * kQuarter, kQuarter, 200, {-1, -196, 5077, -1955, -12502}, kQuarter},
        {"8-bit at 0.75", 8, 3 * kQuarter, 0, 256, {2560, -5120, 6400, 16640, 5120, -18112, -25856}, kQuarter},
        {"8-bit at 1.25", 8, 5 * kQuarter, 0, 100, {1000, -250, 5000, -7075}, 0},
        {"8-bit at 1 from three quarters", 8, 4 * kQuarter, 3 * kQuarter, 77, {-1541, 4042, 2695, -5448, -7778},
         3 * kQuarter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> data = sampleBytes(c.bits == 16 ? k16 : k8, c.bits);
        SoundVoice voice{c.volume, c.start, c.step, 1};
        std::vector<int32_t> out(12, 7);  // the voice adds to what is there
        int frames = renderVoice(voice, data.data(), c.bits, 5, out.data(), 12);
        ASSERT_EQ(frames, int(c.frames.size()));
        for (size_t j = 0; j < c.frames.size(); ++j) EXPECT_EQ(out[j], c.frames[j] + 7) << j;
        for (size_t j = c.frames.size(); j < out.size(); ++j) EXPECT_EQ(out[j], 7) << j;
        EXPECT_EQ(voice.passes, 0u);
        EXPECT_EQ(voice.position, c.endPosition);
    }
}

TEST(SoundResampling, ARunCutShortContinuesOnTheSamePhase) {
    // Two frames, then the rest: the second call picks up at position 1.5.
    std::vector<uint8_t> data = sampleBytes(k16, 16);
    SoundVoice voice{256, 0, 3 * (int64_t(1) << 30), 1};
    int32_t out[7] = {};
    EXPECT_EQ(renderVoice(voice, data.data(), 16, 5, out, 2), 2);
    EXPECT_EQ(voice.position, 3 * (int64_t(1) << 31));
    EXPECT_EQ(renderVoice(voice, data.data(), 16, 5, out + 2, 5), 5);
    const int32_t expected[7] = {1000, -2000, 2500, 6500, 2000, -11501, -16002};
    for (int j = 0; j < 7; ++j) EXPECT_EQ(out[j], expected[j]) << j;
}

}  // namespace
