/*
 * Synthesises a short sound from text and wraps it as a WAV. buildSound checks each line into a
 * Layer, and once the whole text has passed, mix adds the layers one after another into a shared
 * buffer of doubles. Its length comes from the layer that ends last, so no sample can be made
 * before all lines are read. Clipping waits until the final conversion to 16 bits, so the order of
 * the layers hardly matters.
 */
#include "tools/levelkit/sound_wave.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>

#include "tools/levelkit/description_line.h"
#include "tools/levelkit/file_output.h"

namespace levelkit {
namespace {

constexpr double kLongest = 10.0;

bool fault(std::string& error, int number, const std::string& what) {
    error = "line " + std::to_string(number) + ": " + what;
    return false;
}

struct Layer {
    bool noise = false;
    // A sweep of -1 and a decay of 0 mean the option was not given; valid values are above 0,
    // which is what mix tests for.
    double freq = 0, sweep = -1, seconds = 0, level = 0, at = 0, decay = 0;
    uint32_t seed = 1;
};

// The options after a layer's values; false on an unknown or bad one.
bool options(Line& line, Layer& l) {
    // l.noise must be set before the call, as it decides whether sweep or seed is accepted. The
    // ranges are written as !(in range) so that a NaN, which fails every comparison, is refused
    // too.
    while (!line.done()) {
        if (line.take("at")) {
            if (!line.number(l.at) || !(l.at >= 0 && l.at < kLongest)) return false;
        } else if (line.take("decay")) {
            if (!line.number(l.decay) || !(l.decay > 0 && l.decay <= kLongest)) return false;
        } else if (!l.noise && line.take("sweep")) {
            if (!line.number(l.sweep) || !(l.sweep > 0 && l.sweep <= 20000)) return false;
        } else if (l.noise && line.take("seed")) {
            int64_t seed;
            if (!line.intIn(seed, 0, 0x7fffffff)) return false;
            // The generator in mix would stay at 0 forever if it started there, so the lowest bit
            // is forced on. Seeds 6 and 7 therefore give the same noise.
            l.seed = uint32_t(seed) | 1u;
        } else {
            return false;
        }
    }
    return true;
}

void mix(std::vector<double>& samples, const Layer& l, int rate) {
    const size_t first = size_t(std::lround(l.at * rate));
    const size_t count = size_t(std::lround(l.seconds * rate));
    uint32_t state = l.seed;
    double phase = 0;
    // Start and length are rounded separately and can together pass the buffer by a sample: half a
    // sample each rounds to 1 + 1, while their sum rounds to 1.
    for (size_t i = 0; i < count && first + i < samples.size(); ++i) {
        const double t = double(i) / rate;
        const double fade = l.decay > 0 ? std::exp(-t / l.decay) : 1.0;
        double v;
        if (l.noise) {
            // A xorshift step; a state other than 0 never becomes 0, so v stays above -1 and
            // reaches at most 1.
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            v = double(state) / double(UINT32_MAX) * 2.0 - 1.0;
        } else {
            // The pitch moves linearly, 400 to 800 Hz over 2 s being 600 Hz at 1 s. Summing the
            // phase step by step keeps the wave continuous while the frequency changes.
            const double f = l.sweep > 0 ? l.freq + (l.sweep - l.freq) * t / l.seconds : l.freq;
            phase += 2.0 * std::numbers::pi * f / rate;
            v = std::sin(phase);
        }
        samples[first + i] += v * l.level * fade;
    }
}

// Low byte first, as WAV needs: 0x1234 becomes 34 12. Bits above the sixteenth are dropped.
void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
// Copies exactly four characters, so "fmt " needs its trailing space.
void tag(std::vector<uint8_t>& out, const char* t) { out.insert(out.end(), t, t + 4); }

}  // namespace

bool isSoundDescription(const std::string& text) {
    std::istringstream in(text);
    std::string raw;
    while (std::getline(in, raw)) {
        Line line(raw);
        if (!line.empty()) return line.take("sound");
    }
    return false;
}

bool buildSound(const std::string& text, std::vector<uint8_t>& out, std::string& error) {
    std::istringstream in(text);
    std::string raw;
    int number = 0, rate = 0;
    bool header = false;
    std::vector<Layer> layers;
    while (std::getline(in, raw)) {
        ++number;
        Line line(raw);
        if (line.empty()) continue;
        if (!header) {
            if (!line.take("sound") || !line.done()) return fault(error, number, "expected \"sound\"");
            header = true;
            continue;
        }
        std::string key;
        line.word(key);
        if (key == "rate") {
            if (rate) return fault(error, number, "a second rate");
            if (!line.intIn(rate, 8000, 48000) || !line.done()) return fault(error, number, "a rate is 8000..48000");
            continue;
        }
        if (!rate) return fault(error, number, "the rate comes first");
        Layer l;
        l.noise = key == "noise";
        if (!l.noise && key != "tone") return fault(error, number, "unknown key \"" + key + "\"");
        if (!l.noise && (!line.number(l.freq) || !(l.freq > 0 && l.freq <= 20000)))
            return fault(error, number, "a tone's frequency is above 0 and at most 20000");
        if (!line.number(l.seconds) || !(l.seconds > 0 && l.seconds <= kLongest) || !line.number(l.level) ||
            !(l.level >= 0 && l.level <= 1) || !options(line, l))
            return fault(error, number, "bad value for \"" + key + "\"");
        // Start and length can each be in range and still add up to too much, such as 6 s + 5 s.
        if (l.at + l.seconds > kLongest) return fault(error, number, "the sound would pass 10 seconds");
        layers.push_back(l);
    }
    if (!header) return fault(error, number, "expected \"sound\"");
    if (layers.empty()) return fault(error, number, "a sound needs a layer");
    double seconds = 0;
    for (const Layer& l : layers) seconds = std::max(seconds, l.at + l.seconds);
    std::vector<double> samples(size_t(std::lround(seconds * rate)), 0.0);
    for (const Layer& l : layers) mix(samples, l, rate);
    const uint32_t bytes = uint32_t(samples.size() * 2);
    out.clear();
    tag(out, "RIFF");
    // The size counts what follows this field: 4 bytes for "WAVE", 24 for the format chunk, 8 for
    // the data chunk's head, then the samples. One second at 8000 Hz gives 36 + 16000 = 16036.
    put32(out, 36 + bytes);
    tag(out, "WAVE");
    tag(out, "fmt ");
    put32(out, 16);
    put16(out, 1);
    put16(out, 1);
    put32(out, uint32_t(rate));
    put32(out, uint32_t(rate) * 2);
    put16(out, 2);
    put16(out, 16);
    tag(out, "data");
    put32(out, bytes);
    // Overlapping layers can sum past full scale, and without the clamp they would wrap round to
    // the opposite sign. Full scale is 32767 both ways, and a negative value keeps its two's
    // complement low half, so -1 becomes 0xFFFF.
    for (double s : samples) put16(out, uint32_t(int32_t(std::lround(std::clamp(s, -1.0, 1.0) * 32767.0))) & 0xFFFF);
    return true;
}

bool buildSoundFile(const std::string& text, const char* path, std::string& error) {
    std::vector<uint8_t> bytes;
    return buildSound(text, bytes, error) && writeFile(path, bytes, error);
}

}  // namespace levelkit
