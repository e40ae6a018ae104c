/*
 * Reads archive entries whole into byte vectors and takes floats out of raw bytes; an EntryReader
 * keeps its entry open for its own lifetime, so the archive must outlive it.
 */
#include "engine/scene/entry_bytes.h"

#include <cstring>

#include "engine/runtime/multi_file.h"

void readRest(GenericIO& stream, std::vector<uint8_t>& out) {
    out.clear();
    constexpr int32_t kChunk = 16384;
    for (;;) {
        const size_t at = out.size();
        out.resize(at + kChunk);
        int32_t got = 0;
        stream.read(out.data() + at, kChunk, &got);
        out.resize(at + size_t(got > 0 ? got : 0));
        // A short read is taken as the end. With 20000 bytes left the reads give 16384 and then
        // 3616, which stops the loop; an exact multiple of the chunk takes one more read that
        // gives 0.
        if (got < kChunk) return;
    }
}

EntryReader::EntryReader(MultiFile& archive, const char* name) : archive_(archive), stream_(archive.openEntry(name)) {}

EntryReader::~EntryReader() {
    if (stream_) archive_.closeEntry(stream_);
}

bool EntryReader::readAll(std::vector<uint8_t>& out) {
    out.clear();
    if (!stream_) return false;
    readRest(*stream_, out);
    return true;
}

float loadF32(const uint8_t* p) {
    const uint32_t bits = loadU32(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

double loadF64(const uint8_t* p) {
    // The low word comes first in memory.
    const uint64_t bits = uint64_t(loadU32(p)) | uint64_t(loadU32(p + 4)) << 32;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}
