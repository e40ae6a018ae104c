/*
 * Builds rotations and applies, transposes and multiplies row-major matrices that act on column
 * vectors. An angle is turned into sine and cosine and passed on to the shared builder. The
 * rotation is computed in double and rounded to float once, on storing.
 */
#include "engine/scene/mat3.h"

#include <cmath>

void mat3::setAxisAngle(const double* axis, double angle) { setAxisAngleSinCos(axis, std::sin(angle), std::cos(angle)); }

// The axis must have unit length, as it isn't normalized here. With axis (0, 0, 1), s = 1 and c =
// 0, the vector (1, 0, 0) turns to (0, 1, 0).
void mat3::setAxisAngleSinCos(const double* a, double s, double c) {
    const double t = 1.0 - c;
    const double x = a[0], y = a[1], z = a[2];
    const double r[9] = {x * x * t + c,     x * y * t - z * s, x * z * t + y * s,
                         x * y * t + z * s, y * y * t + c,     y * z * t - x * s,
                         x * z * t - y * s, y * z * t + x * s, z * z * t + c};
    for (int i = 0; i < 9; ++i) m[i] = float(r[i]);
}

void mat3::transform(float* out, const float* v) const {
    // Copied first so that out may be v, which transformInPlace relies on.
    const float x = v[0], y = v[1], z = v[2];
    out[0] = m[0] * x + m[1] * y + m[2] * z;
    out[1] = m[3] * x + m[4] * y + m[5] * z;
    out[2] = m[6] * x + m[7] * y + m[8] * z;
}

void mat3::transformInPlace(float* v) const { transform(v, v); }

void mat3::transpose() {
    for (int i = 0; i < 3; ++i)
        for (int j = i + 1; j < 3; ++j) {
            const float t = m[3 * i + j];
            m[3 * i + j] = m[3 * j + i];
            m[3 * j + i] = t;
        }
}

void mat3Multiply(float* out, const float* a, const float* b) {
    // The product is finished here before out is written, since out may share storage with a or b.
    float r[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[3 * i + j] = a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j] + a[3 * i + 2] * b[6 + j];
    for (int i = 0; i < 9; ++i) out[i] = r[i];
}
