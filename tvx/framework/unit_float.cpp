/*
 * Packs a float into n bits and back through its own bit pattern: adding 2 fixes the exponent, so
 * a mantissa shift does the scaling, and both directions must use the same shift.
 */
#include "tvx/framework/unit_float.h"

#include <bit>
#include <cmath>

#include "vorn2/runtime.h"

namespace {
constexpr std::uint32_t kTwoBits = 0x40000000u;  // 2.0f
constexpr std::uint32_t kMantissa = 0x007FFFFFu;
}  // namespace

std::uint32_t packunitfloat(float x, int n) {
    if (x < -1.0f || x > 1.0f || std::isnan(x)) {
        slog("packunitfloat: %.9f is out of bounds", double(x));
        if (std::isnan(x)) return 0;
        x = x < 0 ? -1.0f : 1.0f;
    }
    // |x| + 2 lies in [2, 3]: its mantissa is |x|/2 in 23 bits.
    const float biased = std::fabs(x) + 2.0f;
    // For n = 8, 0.5 is biased to 2.5 with mantissa 0x200000, which shifts by 16 to 32; unpacking
    // 32 rebuilds 2.5 and subtracts 2.
    std::uint32_t code = (std::bit_cast<std::uint32_t>(biased) & kMantissa) >> (24 - n);
    // signbit also sees the sign of −0.0, which x < 0 would miss.
    if (std::signbit(x)) code |= 1u << (n - 1);
    return code;
}

float unpackunitfloat(std::uint32_t code, int n) {
    const std::uint32_t magnitude = code & ((1u << (n - 1)) - 1u);
    float value = std::bit_cast<float>((magnitude << (24 - n)) | kTwoBits) - 2.0f;
    if (code & (1u << (n - 1))) value = std::bit_cast<float>(std::bit_cast<std::uint32_t>(value) | 0x80000000u);
    return value;
}
