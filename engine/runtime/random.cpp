#include "engine/runtime/random.h"

namespace {
constexpr int32_t kMask = 123459876;
constexpr int64_t kModulus = 2147483647;  // 2^31 - 1
}  // namespace

int32_t qx_Random::next(int32_t& state) {
    // An unmasked value of 0 (or a multiple of the modulus) would give 0
    // for ever; it goes on as 1 does.
    int64_t unmasked = int64_t(state ^ kMask);
    if (unmasked % kModulus == 0) unmasked = 1;
    // 64 bits hold 16807 * x for every 32-bit x.
    int64_t x = (16807 * unmasked) % kModulus;
    if (x < 0) x += kModulus;
    state = int32_t(x) ^ kMask;
    return int32_t(x);
}
