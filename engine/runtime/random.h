#pragma once
// The minimal-standard generator of Park and Miller, in the form with an
// XOR mask: one 32-bit word of state.
#include <cstdint>

class qx_Random {
public:
    explicit qx_Random(int32_t seed = 0) : state(seed) {}
    int32_t next() { return next(state); }
    // The next number from `state`, which it advances.
    static int32_t next(int32_t& state);

    int32_t state;
};
