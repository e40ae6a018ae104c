/*
 * Maps points and vectors through 12-float transforms and builds new ones by composition,
 * inversion or reset to identity; inputs are copied to locals, or results built in a local array,
 * before the output is written, so it may overlap an input.
 */
#include "engine/scene/transform.h"

void transformPoint(const float* t, const float* p, float* out) {
    const float x = p[0], y = p[1], z = p[2];
    out[0] = t[0] * x + t[1] * y + t[2] * z + t[9];
    out[1] = t[3] * x + t[4] * y + t[5] * z + t[10];
    out[2] = t[6] * x + t[7] * y + t[8] * z + t[11];
}

void rotateVector(const float* t, const float* v, float* out) {
    const float x = v[0], y = v[1], z = v[2];
    out[0] = t[0] * x + t[1] * y + t[2] * z;
    out[1] = t[3] * x + t[4] * y + t[5] * z;
    out[2] = t[6] * x + t[7] * y + t[8] * z;
}

void composeTransforms(const float* a, const float* b, float* out) {
    float r[12];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            r[3 * i + j] = a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j] + a[3 * i + 2] * b[6 + j];
        // The translation of b is turned by a's rotation before a's own translation is added.
        r[9 + i] = a[3 * i] * b[9] + a[3 * i + 1] * b[10] + a[3 * i + 2] * b[11] + a[9 + i];
    }
    for (int i = 0; i < 12; ++i) out[i] = r[i];
}

void invertRigidTransform(const float* t, float* out) {
    float r[12];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[3 * i + j] = t[3 * j + i];
    // Uses the rotation already transposed into r; with no rotation, a translation of (5, 0, 0)
    // becomes (-5, 0, 0).
    for (int i = 0; i < 3; ++i) r[9 + i] = -(r[3 * i] * t[9] + r[3 * i + 1] * t[10] + r[3 * i + 2] * t[11]);
    for (int i = 0; i < 12; ++i) out[i] = r[i];
}

void setIdentityTransform(float* t) {
    for (int i = 0; i < 12; ++i) t[i] = 0.0f;
    t[0] = t[4] = t[8] = 1.0f;
}
