#pragma once
// The loose records a player type writes after its saved record (gibs and
// damage maps): a varint length, then the record's bytes, built in memory
// first so that the length is known.
#include <cstdint>
#include <string>
#include <vector>

#include "tvx/effects/save_chunks.h"
#include "tvx/framework/wire_bytes.h"

struct SavedBytes {
    std::vector<char> b;
    void var(uint32_t v) {
        char buf[5], *c = buf;
        writeVarUint(&c, v);
        b.insert(b.end(), buf, c);
    }
    void svar(int32_t v) {
        char buf[5], *c = buf;
        writeSignedVarint32(&c, v);
        b.insert(b.end(), buf, c);
    }
    void f32(float v) {
        char buf[4], *c = buf;
        writeFloat(&c, v);
        b.insert(b.end(), buf, c);
    }
    void text(const std::string& s) {
        var(uint32_t(s.size()));
        b.insert(b.end(), s.begin(), s.end());
    }
    void texts(const std::vector<std::string>& list) {
        var(uint32_t(list.size()));
        for (const std::string& s : list) text(s);
    }
    // The length, then the bytes.
    void writeRecord(SaveChunkWriter& out) const {
        SavedBytes length;
        length.var(uint32_t(b.size()));
        out.write(length.b.data(), int32_t(length.b.size()));
        if (!b.empty()) out.write(b.data(), int32_t(b.size()));
    }
};

// A record's length, read a byte at a time, then its bytes; a length past
// what is left of the saved game does not read.
inline bool readSavedRecord(SaveChunkReader& in, std::vector<char>& bytes) {
    uint32_t length = 0;
    for (int shift = 0;; shift += 7) {
        uint8_t b = 0;
        if (shift > 28 || !in.read(&b, 1)) return false;
        length |= uint32_t(b & 0x7F) << shift;
        if (!(b & 0x80)) break;
    }
    if (int64_t(length) > in.remaining()) return false;
    bytes.resize(length);
    return length == 0 || in.read(bytes.data(), int32_t(length));
}
