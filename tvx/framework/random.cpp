/*
 * Each draw updates the masked state, and a float is built from the bits of a draw.
 */
#include "tvx/framework/random.h"

#include <bit>

int32_t qx_Random::next() {
    int32_t s = state_ ^ kMask;
    int32_t k = s / 127773;
    s = 16807 * (s - k * 127773) - 2836 * k;
    if (s < 0) s += 2147483647;
    state_ = s ^ kMask;
    return s;
}

qx_Random& qx_Random::shared() {
    static qx_Random random;
    return random;
}

qx_Random& qx_Random::second() {
    static qx_Random random;
    return random;
}

float randomUnitFloat(qx_Random& random) {
    int32_t n = random.next();
    // With the exponent bits of 1.0 the value lies in [1, 2).
    uint32_t bits = uint32_t(n >> 8) | 0x3F800000u;
    return std::bit_cast<float>(bits) - 1.0f;
}
