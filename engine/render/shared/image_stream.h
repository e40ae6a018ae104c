#pragma once
// Byte reads for the image readers. Only the stream's virtual operations
// are used, so the same code serves both libraries.
#include <cstdint>

#include "engine/runtime/generic_io.h"

namespace image_io {

// Exactly n bytes, or false.
inline bool readExact(GenericIO& stream, void* buffer, int64_t n) {
    if (n < 0 || n > INT32_MAX) return false;
    int32_t got = 0;
    stream.read(buffer, int32_t(n), &got);
    return got == n;
}

inline int64_t bytesLeft(GenericIO& stream) { return int64_t(stream.Size()) - stream.Tell(); }

inline uint16_t u16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t u32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void put32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

}  // namespace image_io
