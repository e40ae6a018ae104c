#pragma once
// Reading the mono PCM WAV files of the sound table: the RIFF header, the
// chunk search, the format and the sample data turned into signed samples
// with one guard sample after them.
#include <cstdint>
#include <cstdlib>
#include <memory>

class GenericIO;

struct FreeDeleter {
    void operator()(const void* p) const { std::free(const_cast<void*>(p)); }
};
using SampleBuffer = std::unique_ptr<uint8_t[], FreeDeleter>;

struct WaveSamples {
    uint32_t rate = 0;
    uint32_t bits = 0;   // 8 or 16
    uint32_t count = 0;  // without the guard sample
    SampleBuffer data;   // count + 1 samples; null when only the header was read
};

struct WaveReadOptions {
    bool headerOnly = false;  // stop after the format and the sample count
    bool looping = false;     // the guard sample repeats the first sample
    bool reduceTo8Bits = false;
};

// Reads a WAV file from the stream's position. False, with the reason in
// `why` (a static text), for anything that is not 8- or 16-bit mono PCM
// with at least one sample.
bool readWave(GenericIO& in, const WaveReadOptions& options, WaveSamples& out, const char*& why);

// The high byte of every 16-bit sample, guard included; the 16-bit buffer
// is freed. Null when memory runs out.
SampleBuffer reduceTo8Bits(SampleBuffer data16, uint32_t count);
