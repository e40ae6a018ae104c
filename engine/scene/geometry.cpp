/*
 * Keeps the forward and reverse transforms as a pair, starting at identity and replaced together.
 */
#include "engine/scene/geometry.h"

#include <cstring>

#include "engine/scene/transform.h"

Geometry::Geometry() {
    setIdentityTransform(forward);
    setIdentityTransform(reverse);
}

Geometry::~Geometry() = default;

void Geometry::ResetTransform() {
    setIdentityTransform(forward);
    setIdentityTransform(reverse);
}

void Geometry::SetTransform(const float* fwd, const float* rev) {
    std::memcpy(forward, fwd, sizeof forward);
    std::memcpy(reverse, rev, sizeof reverse);
    // kTransformSet is 0x3, so two bits are raised at once.
    flags |= kTransformSet;
}
