#pragma once
// Rigid 3x4 transforms: a row-major 3x3 rotation r0..r8 followed by the
// translation t0..t2, mapping p to R·p + t.

// out = T(p); out may be p.
void transformPoint(const float* t, const float* p, float* out);
// out = R·v (rotation only); out may be v.
void rotateVector(const float* t, const float* v, float* out);
// out = a ∘ b, the transform that applies b first, then a.
void composeTransforms(const float* a, const float* b, float* out);
// The inverse of a rigid transform: transposed rotation, -Rᵀ·t.
void invertRigidTransform(const float* t, float* out);
void setIdentityTransform(float* t);
