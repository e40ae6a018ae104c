#pragma once
// A stream of bits over bytes: each byte fills from its least significant
// bit up and a value's least significant bit comes first. A position is a
// byte cursor and a bit offset 0-7 in that byte. Writers change only the
// bits they write and keep the rest of the bytes they touch; readers take
// the end of the data, never look at or beyond it, and on failure leave
// cursor and offset where they were. A wire and save format.
#include <cstdint>

// Writes `count` values of `n` bits (1-32) each, the low n bits of each.
void writeBits(std::uint8_t** cursor, const std::uint32_t* values, int n, int count, int* bitOffset);
// Reads `count` values of `n` bits, sign-extended from bit n−1 when
// `signExtend` is set and n ≥ 2.
bool readBits(const std::uint8_t** cursor, std::uint32_t* out, int n, int count, bool signExtend, int* bitOffset,
              const std::uint8_t* end);

// Whole bytes at a bit offset: a byte takes its low bits from the current
// byte and its high bits from the next; the offset stays, the cursor moves
// by `count`.
void writeBitBytes(std::uint8_t** cursor, const std::uint8_t* bytes, int count, int bitOffset);
bool readBitBytes(std::uint8_t* out, int count, const std::uint8_t** cursor, int bitOffset,
                  const std::uint8_t* end);

// A 32-bit value as 7-bit groups, lowest first, bit 7 set while more
// follow, written as bytes at the current offset. Readers refuse a form
// longer than 5 bytes or holding bits beyond 32.
void writeBitVarUint(std::uint8_t** cursor, std::uint32_t value, int bitOffset);
bool readBitVarUint(std::uint32_t* out, const std::uint8_t** cursor, int bitOffset, const std::uint8_t* end);
// Signed values folded: 0, −1, 1, −2 become 0, 1, 2, 3.
void writeBitVarInt(std::uint8_t** cursor, std::int32_t value, int bitOffset);
bool readBitVarInt(std::int32_t* out, const std::uint8_t** cursor, int bitOffset, const std::uint8_t* end);
