#pragma once
// One key of an animation track: a joint's translation, rotation angles
// (combined by the joint's rotation-sequence code) and scale at a time.
#include <cstdint>

#include "tvx/framework/vec3.h"

struct AnimKey {
    double time = 0;  // seconds from the track's start
    uint32_t tag = 1;
    int32_t event = 0;  // carried into the poses made from the key; 0 none
    vec3 position{0, 0, 0};
    vec3 angles{0, 0, 0};  // radians
    vec3 scale{1, 1, 1};

    // Positions, angles and scales within 1e-3 of each other (squared
    // distances below 1e-6), tags and events equal.
    bool equals(const AnimKey& other) const;
    // k1 at f = 0, k2 at f = 1 exactly; otherwise linear in position and
    // scale, angles along the shorter arc. The tag is k1's, the event 0.
    static AnimKey blend(const AnimKey& k1, const AnimKey& k2, double f);
};

// Key times within a millisecond are the same time.
inline bool sameKeyTime(double a, double b) {
    const double d = a - b;
    return d > -0.001 && d < 0.001;
}
inline bool laterKeyTime(double a, double b) { return a - b >= 0.001; }

// Seconds (or a weight) as the file's whole thousandths: rounded to the
// nearest, so that what was read from whole thousandths writes back the
// same, and held to the 32-bit range (NaN is 0).
inline int32_t toThousandths(double value) {
    const double scaled = value * 1000;
    if (!(scaled == scaled)) return 0;
    if (scaled >= 2147483647.0) return 2147483647;
    if (scaled <= -2147483648.0) return -2147483647 - 1;
    return int32_t(scaled < 0 ? scaled - 0.5 : scaled + 0.5);
}
