#pragma once
// Fixtures of the sound tests: a private game folder made the working
// directory for a test, WAV files built byte by byte, and the WAVs that
// Python's wave module writes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/runtime/shared/god_reader.h"
#include "engine/sound/sound.h"
#include "engine/sound/sound_instance.h"
#include "engine/sound/sound_system.h"

namespace soundtest {

// A client sound system, referenced, started on a polled device of the
// form selected now, its table loaded from the working directory. The
// caller activates it where it is to play, and lets go of it.
inline qx_SoundSystem* startedClient() {
    static int window = 0;  // a window token for the device; never read
    auto* system = new qx_SoundSystem(true, false);
    system->ref();
    system->start(&window, false, false, true);
    system->load();
    return system;
}

// A fresh folder with a "sounds" folder inside, the working directory while
// the object lives.
class GameFolder {
public:
    GameFolder() : previous_(std::filesystem::current_path()) {
        std::random_device random;
        std::filesystem::path base = ::testing::TempDir();
        do {
            path_ = base / ("sound-test-" + std::to_string(random()) + std::to_string(random()));
        } while (!std::filesystem::create_directory(path_));
        std::filesystem::create_directory(path_ / "sounds");
        std::filesystem::current_path(path_);
    }
    ~GameFolder() {
        std::filesystem::current_path(previous_);
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path sounds() const { return path_ / "sounds"; }

    void write(const std::string& relative, const std::vector<uint8_t>& bytes) const {
        std::ofstream out(path_ / relative, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    void write(const std::string& relative, const std::string& text) const {
        std::ofstream out(path_ / relative, std::ios::binary);
        out << text;
    }
    // The fixtures of data/write_wavs.py in sounds/.
    void writePythonWaves() const {
        std::string command = "python3 \"" VORN_SOURCE_DIR "/engine/sound/tests/data/write_wavs.py\" \"" +
                              sounds().string() + "\"";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

private:
    std::filesystem::path previous_;
    std::filesystem::path path_;
};

// Little-endian byte builder of RIFF files.
struct Bytes {
    std::vector<uint8_t> b;
    Bytes& u8(uint32_t v) {
        b.push_back(uint8_t(v));
        return *this;
    }
    Bytes& u16(uint32_t v) { return u8(v).u8(v >> 8); }
    Bytes& u32(uint32_t v) { return u16(v).u16(v >> 16); }
    Bytes& tag(const char* t) {
        for (int i = 0; i < 4; ++i) u8(uint8_t(t[i]));
        return *this;
    }
    Bytes& raw(const std::vector<uint8_t>& more) {
        b.insert(b.end(), more.begin(), more.end());
        return *this;
    }
};

struct WaveSpec {
    uint32_t tag = 1, channels = 1, rate = 22050, align = 1, bits = 8;
    uint32_t fmtSize = 16;     // bytes of the "fmt " chunk as declared
    uint32_t fmtWritten = 16;  // bytes actually written
    std::vector<uint8_t> before;  // a chunk between "fmt " and "data"
    std::vector<uint8_t> samples;
    int64_t dataSize = -1;  // declared size; -1: the samples' size
};

inline std::vector<uint8_t> waveFile(const WaveSpec& s) {
    Bytes fmt;
    fmt.u16(s.tag).u16(s.channels).u32(s.rate).u32(s.rate * s.align).u16(s.align).u16(s.bits);
    fmt.b.resize(s.fmtWritten, 0);
    Bytes body;
    body.tag("WAVE").tag("fmt ").u32(s.fmtSize).raw(fmt.b).raw(s.before);
    body.tag("data").u32(s.dataSize < 0 ? uint32_t(s.samples.size()) : uint32_t(s.dataSize)).raw(s.samples);
    Bytes file;
    file.tag("RIFF").u32(uint32_t(body.b.size())).raw(body.b);
    return file.b;
}

}  // namespace soundtest

namespace soundtest {

// An 8-bit mono WAV of the given signed samples at `rate`.
inline std::vector<uint8_t> wave8(const std::vector<int>& samples, uint32_t rate = 22050) {
    WaveSpec spec;
    spec.rate = rate;
    for (int s : samples) spec.samples.push_back(uint8_t(s + 128));
    return waveFile(spec);
}

// A 16-bit mono WAV of the given samples.
inline std::vector<uint8_t> wave16(const std::vector<int>& samples, uint32_t rate = 22050) {
    WaveSpec spec;
    spec.rate = rate;
    spec.bits = 16;
    spec.align = 2;
    for (int s : samples) {
        spec.samples.push_back(uint8_t(s));
        spec.samples.push_back(uint8_t(uint32_t(s) >> 8));
    }
    return waveFile(spec);
}

}  // namespace soundtest

namespace soundtest {

// The frames of 16-bit stereo bytes that are not silent, as 32-bit words:
// a device's output without the silence it plays before the start and
// whenever its queue runs dry.
inline std::vector<uint32_t> soundingFrames(const std::vector<uint8_t>& bytes) {
    std::vector<uint32_t> frames;
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        uint32_t f = uint32_t(bytes[i]) | uint32_t(bytes[i + 1]) << 8 | uint32_t(bytes[i + 2]) << 16 |
                     uint32_t(bytes[i + 3]) << 24;
        if (f != 0) frames.push_back(f);
    }
    return frames;
}

}  // namespace soundtest

namespace soundtest {

// A sound of the table's kind over a WAV of the samples (8 or 16 bits) in
// sounds/, with further description items; the caller releases it.
inline qx_Sound* makeSound(const GameFolder& folder, const char* file, const std::vector<int>& samples, int bits,
                           const std::string& items = "") {
    folder.write(std::string("sounds/") + file, bits == 8 ? wave8(samples) : wave16(samples));
    auto* sound = new qx_Sound(file, 1);
    sound->ref();
    std::string text = std::string("filename = \"") + file + "\" " + items;
    GodFileReader().readBuffer(sound, text.data(), int32_t(text.size()));
    return sound;
}

// An instance the caller owns, with its gain and pan.
inline qx_SoundInstance* newInstance(qx_Sound* sound, float gain = 1, float pan = 0) {
    auto* inst = new qx_SoundInstance(sound);
    inst->ref();
    inst->setGainPan(gain, pan);
    return inst;
}

}  // namespace soundtest
