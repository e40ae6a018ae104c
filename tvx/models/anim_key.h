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
