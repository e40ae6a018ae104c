#pragma once
// The byte form of a vector of three floats in replicated state: the two
// low bits of the first byte give the mode. 0: the zero vector, 1 byte.
// 1: x·8, y·8, z·8 as three 15-bit fields from bit 2, 6 bytes. 2: the same
// in 18-bit fields, 7 bytes. 3: the byte 3 and the three raw floats, 13
// bytes. Values on the 1/8 grid take the short forms. A wire and save
// format.
#include <cstdint>

#include "tvx/framework/vec3.h"

// The bytes writePackedVector writes for v: 1, 6, 7 or 13.
int packedVectorSize(const vec3& v);
// Returns the new cursor. The bit of a 6-byte form's last byte above the
// value keeps what the buffer held.
std::uint8_t* writePackedVector(const vec3& v, std::uint8_t* cursor);
// False, with the cursor unchanged, when the form needs bytes beyond `end`.
bool readPackedVector(vec3& v, const std::uint8_t** cursor, const std::uint8_t* end);
