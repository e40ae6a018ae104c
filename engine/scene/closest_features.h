#pragma once
// Closest features of the convex hulls of two point sets by the simplex
// method on their Minkowski difference, warm-started from the caller's
// simplex.
#include <cstdint>

struct ClosestFeaturesStats {
    int32_t iterations = 0;  // simplex steps taken
};

// See findClosestFeatures in vorn2/geometry.h. Returns 0 (and logs) for
// point sets without points or a starting count outside 0..4; starting
// pairs outside the sets make the query start afresh.
int32_t closestFeatures(const float* a, int32_t aCount, const float* b, int32_t bCount, double* v, int32_t* n,
                        int32_t* ia, int32_t* ib, ClosestFeaturesStats* stats);
