#pragma once
// The compact encoding of every variable-length whole number of the
// replicated world: groups of 7 bits, lowest first, bit 7 set on every byte
// but the last. Writers always produce the shortest form. Compiled into both
// libraries.
//
// A cursor is the address of the caller's current position; every function
// moves it past what it reads or writes. Readers take the end of the data
// and never look at or beyond it.
#include <cstdint>

// Longest encodings the writers produce.
constexpr int kVarint32MaxBytes = 5;
constexpr int kVarint64MaxBytes = 10;

// Reads one varint. False, with the cursor and `value` untouched, when the
// varint is cut off by `end`, runs past 5 (10) bytes, or holds bits beyond
// 32 (64).
bool readVarint32(const uint8_t** cursor, const uint8_t* end, uint32_t& value);
bool readVarint64(const uint8_t** cursor, const uint8_t* end, uint64_t& value);

// Write the shortest form; the caller provides room for varint*Size bytes.
uint8_t* writeVarint32(uint8_t** cursor, uint32_t value);
void writeVarint64(uint8_t** cursor, uint64_t value);
int varint32Size(uint32_t value);
int varint64Size(uint64_t value);

// Signed values are folded so that small magnitudes stay short:
// 0 -> 0, -1 -> 1, 1 -> 2, -2 -> 3 ...
inline uint32_t foldSigned32(int32_t v) {
    uint32_t twice = uint32_t(v) << 1;
    return v < 0 ? ~twice : twice;
}
inline int32_t unfoldSigned32(uint32_t u) {
    return (u & 1) ? int32_t(~(u >> 1)) : int32_t(u >> 1);
}
uint8_t* writeSignedVarint32(uint8_t** cursor, int32_t value);
int signedVarint32Size(int32_t value);
