/*
 * Turns a RIFF WAVE stream into a buffer of signed samples plus one guard sample. readWave works
 * strictly forward: it checks the 12-byte file header, finds and checks the format chunk, then
 * finds the data chunk, so the format must come before the data. The helpers share the stream's
 * position, and each leaves it where the next step starts reading. Failures pass up as false with
 * a static text in why. The sample buffer has a single owner throughout and reaches the result
 * only once it is complete.
 */
#include "engine/sound/wave_file.h"

#include <cstring>

#include "engine/runtime/generic_io.h"

namespace {

// Assembling from single bytes works at any alignment and on any host byte order. The bytes 44 AC
// 00 00 give 0xAC44, which is 44100.
uint32_t le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t le32(const uint8_t* p) { return le16(p) | le16(p + 2) << 16; }

int64_t remaining(GenericIO& in) { return int64_t(in.Size()) - int64_t(in.Tell()); }

// A short read counts as failure, so callers never use a partly filled buffer.
bool readExactly(GenericIO& in, void* buffer, int32_t size) {
    int32_t got = 0;
    in.read(buffer, size, &got);
    return got == size;
}

// Skips `size` bytes of a chunk and the pad byte that follows an odd size
// (RIFF keeps chunks at even offsets); a pad missing at the end of the file
// is not needed.
bool skipChunk(GenericIO& in, uint32_t size) {
    // The sum is made in 64 bits because an odd size of 0xFFFFFFFF plus its pad would wrap to 0 in
    // 32. A size of 5 skips 6 bytes.
    int64_t skip = int64_t(size) + (size & 1);
    if (skip > remaining(in)) skip = remaining(in);
    return in.Seek(int32_t(skip), 1) == 0 && in.Status() == 0;
}

// On success the stream stands at the first byte of the chunk's body and size holds the declared
// size. Chunks before the match are passed over, and the search does not go back.
bool findChunk(GenericIO& in, const char id[4], uint32_t& size, const char*& why) {
    for (;;) {
        uint8_t header[8];
        if (!readExactly(in, header, 8) || in.Status() != 0) {
            why = "chunk not found";
            return false;
        }
        size = le32(header + 4);
        // A match returns before the bounds check below, which leaves an oversized data chunk for
        // readWave to shorten.
        if (std::memcmp(header, id, 4) == 0) return true;
        if (int64_t(size) > remaining(in)) {
            why = "chunk runs past the end of the file";
            return false;
        }
        if (!skipChunk(in, size)) {
            why = "chunk cannot be skipped";
            return false;
        }
    }
}

}  // namespace

bool readWave(GenericIO& in, const WaveReadOptions& options, WaveSamples& out, const char*& why) {
    // Clearing first means that a failure leaves no values from an earlier read.
    out = WaveSamples{};
    uint8_t riff[12];
    if (in.Status() != 0) {
        why = "file cannot be opened";
        return false;
    }
    // The size in bytes 4 to 7 is ignored; later checks go by the stream's real length.
    if (!readExactly(in, riff, 12) || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0) {
        why = "not a RIFF WAVE file";
        return false;
    }
    uint32_t fmtSize = 0;
    if (!findChunk(in, "fmt ", fmtSize, why)) return false;
    uint8_t fmt[16];
    if (fmtSize < 16 || !readExactly(in, fmt, 16)) {
        why = "format chunk too short";
        return false;
    }
    uint32_t tag = le16(fmt), channels = le16(fmt + 2), rate = le32(fmt + 4);
    uint32_t align = le16(fmt + 12), bits = le16(fmt + 14);
    if (tag != 1) {
        why = "not PCM";
        return false;
    }
    if (channels != 1 || (align != 1 && align != 2) || (bits != 8 && bits != 16)) {
        why = "not 8- or 16-bit mono";
        return false;
    }
    if (rate == 0) {
        why = "sample rate 0";
        return false;
    }
    // Longer format chunks carry extra fields that are not needed here. As 16 is even, the rest is
    // odd exactly when the whole is: a size of 17 leaves 1, and skipChunk passes that byte and the
    // pad.
    if (fmtSize > 16) {
        if (int64_t(fmtSize - 16) > remaining(in)) {
            why = "format chunk runs past the end of the file";
            return false;
        }
        if (!skipChunk(in, fmtSize - 16)) {
            why = "format chunk cannot be skipped";
            return false;
        }
    }
    uint32_t dataSize = 0;
    if (!findChunk(in, "data", dataSize, why)) return false;
    uint32_t width = bits / 8;
    // A size beyond the file is cut to what the file holds, so that a
    // damaged header neither allocates for data that is not there nor
    // leaves samples unread.
    int64_t available = remaining(in);
    uint64_t bytes = dataSize;
    if (int64_t(bytes) > available) bytes = uint64_t(available < 0 ? 0 : available);
    // The division drops an incomplete last sample: 301 bytes at 16 bits give 150 samples.
    uint64_t count = bytes / width;
    if (count == 0) {
        why = "no samples";
        return false;
    }
    out.rate = rate;
    out.bits = bits;
    out.count = uint32_t(count);
    // No memory has been allocated yet, so data stays null; bits is the width in the file even if
    // a reduction was asked for.
    if (options.headerOnly) return true;

    // The extra sample is the guard: three 16-bit samples take 8 bytes.
    size_t total = size_t(count + 1) * width;
    SampleBuffer data(static_cast<uint8_t*>(std::malloc(total)));
    if (!data) {
        why = "out of memory";
        out = WaveSamples{};
        return false;
    }
    if (!readExactly(in, data.get(), int32_t(count * width))) {
        why = "sample data cannot be read";
        out = WaveSamples{};
        return false;
    }
    // A reader that looks one sample past the end finds the start of a loop, or the last sample
    // held. count is at least 1 here, so the subtraction cannot wrap.
    uint32_t guardFrom = options.looping ? 0 : out.count - 1;
    if (bits == 8) {
        // 8-bit WAV samples are unsigned around 128. Flipping the top bit makes them signed: 128
        // becomes 0, 255 becomes 127 and 0 becomes -128. The guard is copied afterwards, so it is
        // converted already.
        for (uint64_t i = 0; i < count; ++i) data[i] ^= 0x80;
        data[count] = data[guardFrom];
    } else {
        std::memcpy(&data[count * 2], &data[size_t(guardFrom) * 2], 2);
        if (options.reduceTo8Bits) {
            // The guard is already in place and is reduced with the rest.
            data = reduceTo8Bits(std::move(data), out.count);
            if (!data) {
                why = "out of memory";
                out = WaveSamples{};
                return false;
            }
            out.bits = 8;
        }
    }
    out.data = std::move(data);
    return true;
}

SampleBuffer reduceTo8Bits(SampleBuffer data16, uint32_t count) {
    SampleBuffer data8(static_cast<uint8_t*>(std::malloc(size_t(count) + 1)));
    if (!data8) return data8;
    // The bound includes the guard at index count. With the low byte first, the odd byte is the
    // high one: 900 is 0x0384 and becomes 3.
    for (size_t i = 0; i <= count; ++i) data8[i] = data16[i * 2 + 1];
    return data8;
}
