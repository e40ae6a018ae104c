#pragma once
// The game's pseudo-random numbers: Park and Miller's minimal standard
// generator (16807 x mod 2^31 - 1, by Schrage's method), its state kept
// XOR-masked between draws so that a state of 0 is not the fixed point. The
// sequence follows from the state alone, so journaled runs repeat it.
#include <cstdint>

class qx_Random {
public:
    static constexpr int32_t kMask = 123459876;  // 0x75BD924

    // A value in 1 .. 2^31 - 2.
    int32_t next();
    // The stored (masked) state word.
    int32_t state() const { return state_; }
    void setState(int32_t state) { state_ = state; }

    // The framework's shared generator: random floats in a range and random
    // directions.
    static qx_Random& shared();
    // The second process-wide generator: picks from lists and the random
    // bits of new collision objects.
    static qx_Random& second();

private:
    int32_t state_ = 0;
};

// A float in [0, 1) from the upper 23 bits of one draw.
float randomUnitFloat(qx_Random& random);
