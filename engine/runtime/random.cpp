#include "engine/runtime/random.h"

namespace {
constexpr int32_t kMask = 123459876;
constexpr int64_t kModulus = 2147483647;  // 2^31 - 1
}  // namespace

int32_t qx_Random::next(int32_t& state) {
    // 64 bits hold 16807 * x for every 32-bit x.
    int64_t x = (16807 * int64_t(state ^ kMask)) % kModulus;
    if (x < 0) x += kModulus;
    state = int32_t(x) ^ kMask;
    return int32_t(x);
}
