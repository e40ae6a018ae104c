/*
 * Mixes one resampled voice into a 32-bit buffer and derives the numbers that drive it: step,
 * volume scales and ear delay. renderVoice moves the voice's position on by one step a frame and
 * counts a pass off at the end of the data. A negative position is a lead-in: its frames are used
 * up without adding sound. The encoded record holds all of this state, so a loaded voice goes on
 * from the same fraction of a sample.
 */
#include "engine/sound/sound_voice.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace {

void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void put64(uint8_t* p, uint64_t v) {
    put32(p, uint32_t(v));
    put32(p + 4, uint32_t(v >> 32));
}
uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint64_t get64(const uint8_t* p) { return uint64_t(get32(p)) | uint64_t(get32(p + 4)) << 32; }

// Maps x in 0..1 to asin(x) + x, an angle plus its sine, scaled so that entry 0 is 0 and entry 63
// is 1.
struct DelayTable {
    float entry[64];
    DelayTable() {
        const double scale = M_PI / 2 + 1;
        for (int i = 0; i < 64; ++i) entry[i] = float((std::asin(i / 63.0) + i / 63.0) / scale);
    }
};
const DelayTable kDelayTable;

// Saturating float-to-integer truncation: NaN and values out of range give
// the nearest bound instead of undefined behaviour.
int64_t truncate(double x, int64_t low, int64_t high) {
    // Written as a negated comparison so that NaN, which compares false with everything, ends up
    // at the low bound.
    if (!(x > double(low))) return low;
    if (x >= double(high)) return high;
    return int64_t(x);
}

}  // namespace

void encodeVoice(const SoundVoice& voice, uint8_t* out) {
    put32(out, voice.volume);
    put32(out + 4, 0);
    put64(out + 8, uint64_t(voice.position));
    put64(out + 16, uint64_t(voice.step));
    put32(out + 24, voice.passes);
    put32(out + 28, 0);
}

// Skips the words at offsets 4 and 28, which encodeVoice fills with 0.
SoundVoice decodeVoice(const uint8_t* in) {
    SoundVoice v;
    v.volume = get32(in);
    v.position = int64_t(get64(in + 8));
    v.step = int64_t(get64(in + 16));
    v.passes = get32(in + 24);
    return v;
}

int32_t interauralDelay(float pan) {
    // The sign of pan is dropped; which ear lags is up to the caller. Pan 0.5 picks entry 31,
    // about 0.39, and 0.39 * 15 is cut to 5 samples.
    int64_t index = truncate(63.0f * std::fabs(pan), 0, 63);
    return int32_t(kDelayTable.entry[index] * 15.0f);
}

int64_t voiceStep(int32_t playbackRate, int32_t baseRate) {
    if (playbackRate <= 0 || baseRate <= 0) return 0;
    // Shifting before the division keeps the fraction: 11025 against 22050 gives 2^31, half a
    // source sample a frame. A 31-bit rate shifted by 32 still fits 64 bits.
    int64_t step = (int64_t(playbackRate) << 32) / baseRate;
    return step > kMaxStep ? kMaxStep : step;
}

void volumeTargets(float gain, float volume, float soundVolume, float pan, uint32_t& left,
                   uint32_t& right) {
    // Full volume gives 256. With pan 1 the left ear drops to 256 - 89.6, cut to 166, and the
    // right stays at 256; pan -1 mirrors this.
    int64_t s = truncate(gain * volume * soundVolume * 256.0, 0, kMaxVolumeScale);
    left = right = uint32_t(s);
    if (pan > 0)
        left = uint32_t(truncate(double(s) - double(pan * float(s)) * 0.35, 0, kMaxVolumeScale));
    else if (pan < 0)
        right = uint32_t(truncate((pan * 0.35 + 1.0) * double(s), 0, kMaxVolumeScale));
}

int renderVoice(SoundVoice& voice, const uint8_t* data, uint32_t bits, uint32_t count, int32_t* out,
                int n) {
    if (voice.passes == 0 || n <= 0) return 0;
    int skipped = 0;
    const int64_t step = voice.step;
    if (voice.position < 0) {
        // Without a positive step the lead-in would never end, so the block passes in silence.
        if (step <= 0) return n;
        // The number of steps to reach 0 or beyond, rounded up: 2.5 steps short gives 2, then 3,
        // and the voice starts half a step in.
        int64_t k = -(voice.position / step);
        if (voice.position + k * step < 0) ++k;
        if (k >= n) {
            voice.position += n * step;
            return n;
        }
        voice.position += k * step;
        out += k;
        n -= int(k);
        skipped = int(k);
    }
    const int64_t end = int64_t(count) << 32;
    if (voice.position >= end) {
        n = 0;
    } else if (step > 0 && voice.position + n * step > end) {
        // Counts the frames that begin before the end, rounded up: 1.5 samples left at a step of 1
        // make 2 frames.
        int64_t below = (end - voice.position + step - 1) / step;
        if (below < n) n = int(below);
    }
    int32_t w[17];
    // The two weights of a frame add up to 16 * volume, 4096 at full volume. Shifting by 12 thus
    // keeps 16-bit samples at their level, and shifting by 4 lifts 8-bit ones to 16-bit range. At
    // kMaxVolumeScale the products just fit 32 bits.
    for (int i = 0; i <= 16; ++i) w[i] = i * int32_t(voice.volume);
    int64_t pos = voice.position;
    if (bits == 16) {
        // The data are little-endian 16-bit samples, as this host holds them.
        static_assert(std::endian::native == std::endian::little);
        const auto sample = [data](uint32_t i) {
            int16_t v;
            std::memcpy(&v, data + 2 * size_t(i), 2);
            return int32_t(v);
        };
        if (step == kSampleOne) {
            // One source sample a frame: the phase stays, the samples are
            // consecutive.
            uint32_t i0 = uint32_t(uint64_t(pos) >> 32), f = uint32_t(pos) >> 28;
            const int32_t wa = w[f], wb = w[16 - f];
            for (int j = 0; j < n; ++j)
                out[j] += ((sample(i0 + uint32_t(j) + 1) * wa) >> 12) + ((sample(i0 + uint32_t(j)) * wb) >> 12);
            pos += n * step;
        } else {
            for (int j = 0; j < n; ++j) {
                // The top four fraction bits choose between sample i and the next; on the last
                // sample the next one is the guard sample.
                uint32_t i = uint32_t(uint64_t(pos) >> 32), f = uint32_t(pos) >> 28;
                out[j] += ((sample(i + 1) * w[f]) >> 12) + ((sample(i) * w[16 - f]) >> 12);
                pos += step;
            }
        }
    } else {
        const auto* s8 = reinterpret_cast<const int8_t*>(data);
        if (step == kSampleOne) {
            uint32_t i0 = uint32_t(uint64_t(pos) >> 32), f = uint32_t(pos) >> 28;
            const int32_t wa = w[f], wb = w[16 - f];
            for (int j = 0; j < n; ++j)
                out[j] += ((s8[i0 + uint32_t(j) + 1] * wa) >> 4) + ((s8[i0 + uint32_t(j)] * wb) >> 4);
            pos += n * step;
        } else {
            for (int j = 0; j < n; ++j) {
                uint32_t i = uint32_t(uint64_t(pos) >> 32), f = uint32_t(pos) >> 28;
                out[j] += ((s8[i + 1] * w[f]) >> 4) + ((s8[i] * w[16 - f]) >> 4);
                pos += step;
            }
        }
    }
    voice.position = pos;
    if (voice.position >= end) {
        // Keeps the overshoot, so a loop goes on without a jump in phase. A call ends at the end
        // of a pass, so the caller must call again for the remaining frames.
        voice.position -= end;
        --voice.passes;
    }
    return skipped + n;
}
