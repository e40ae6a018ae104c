#pragma once
// Row-major 3x3 matrices.

struct mat3 {
    float m[9];

    void setAxisAngle(const double* axis, double angle);
    void setAxisAngleSinCos(const double* axis, double s, double c);
    void transformInPlace(float* v) const;
    void transform(float* out, const float* v) const;
    void transpose();
};

// out = a·b; out may be a or b.
void mat3Multiply(float* out, const float* a, const float* b);
