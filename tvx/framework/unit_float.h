#pragma once
// Unit floats in n bits (2 to 24): bit n−1 the sign, the bits below the
// magnitude |x|/2 scaled by 2^(n−1) and truncated, so 1.0 codes as 2^(n−2)
// and the upper half of the magnitude codes stays unused. A wire and save
// format: the bit layout is fixed.
#include <cstdint>

// Values outside [−1, 1] are logged and clamped; NaN is logged and codes as 0.
std::uint32_t packunitfloat(float x, int n);
// A zero magnitude with the sign bit gives −0.0.
float unpackunitfloat(std::uint32_t code, int n);

// 1 when bit n differs between a and b, else 0.
inline std::uint32_t bitDiffers(std::uint32_t a, std::uint32_t b, int n) {
    return n >= 0 && n < 32 ? ((a ^ b) >> n) & 1u : 0u;
}
