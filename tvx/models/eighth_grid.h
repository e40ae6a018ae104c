#pragma once
// Positions that are replicated or collided lie on a grid of 1/8 unit.
#include "tvx/framework/vec3.h"

// Each component, in place, to the nearest multiple of 1/8, halves up:
// floor(x·8 + 0.5)·0.125 in double, so that no float rounding of the sum
// moves a value to the next eighth.
void snapToEighth(float v[3]);

inline void snapToEighth(vec3& v) {
    float p[3] = {v.x, v.y, v.z};
    snapToEighth(p);
    v.set(p[0], p[1], p[2]);
}
