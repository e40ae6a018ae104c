#include "tvx/framework/mat3.h"

#include <cmath>

const mat3 mat3::kIdentity{{1, 0, 0, 0, 1, 0, 0, 0, 1}};

void (*mat3MultiplyRoutine)(mat3& out, const mat3& a, const mat3& b) = mat3MultiplyRowMajor;

EulerSinCos::EulerSinCos(double a0, double a1, double a2)
    : s0(std::sin(a0)), s1(std::sin(a1)), s2(std::sin(a2)), c0(std::cos(a0)), c1(std::cos(a1)), c2(std::cos(a2)) {}

EulerSinCos::EulerSinCos(float a0, float a1, float a2) : EulerSinCos(double(a0), double(a1), double(a2)) {}

float mat3::determinant() const {
    return float(double(m[0]) * (double(m[4]) * m[8] - double(m[5]) * m[7]) -
                 double(m[1]) * (double(m[3]) * m[8] - double(m[5]) * m[6]) +
                 double(m[2]) * (double(m[3]) * m[7] - double(m[4]) * m[6]));
}

bool mat3::hasNegativeDeterminant() const {
    const double d = double(m[6]) * (double(m[1]) * m[5] - double(m[2]) * m[4]) -
                     double(m[7]) * (double(m[0]) * m[5] - double(m[2]) * m[3]) +
                     double(m[8]) * (double(m[0]) * m[4] - double(m[1]) * m[3]);
    return d < 0;
}

void mat3::getAdjoint(mat3& out) const {
    mat3 r;
    for (int row = 0; row < 3; ++row) {
        const int r0 = row == 0 ? 1 : 0, r1 = row == 2 ? 1 : 2;
        for (int col = 0; col < 3; ++col) {
            const int c0 = col == 0 ? 1 : 0, c1 = col == 2 ? 1 : 2;
            const double minor = double(at(r0, c0)) * at(r1, c1) - double(at(r0, c1)) * at(r1, c0);
            r.at(row, col) = float(((row + col) & 1) ? -minor : minor);
        }
    }
    out = r;
}

mat3& mat3::operator+=(const mat3& b) {
    for (int i = 0; i < 9; ++i) m[i] += b.m[i];
    return *this;
}

mat3& mat3::operator-=(const mat3& b) {
    for (int i = 0; i < 9; ++i) m[i] -= b.m[i];
    return *this;
}

void mat3::transpose() {
    for (int r = 0; r < 3; ++r)
        for (int c = r + 1; c < 3; ++c) {
            const float t = at(r, c);
            at(r, c) = at(c, r);
            at(c, r) = t;
        }
}

bool mat3::isIdentity() const { return equals(kIdentity); }

bool mat3::equals(const mat3& b) const {
    for (int i = 0; i < 9; ++i)
        if (m[i] != b.m[i]) return false;
    return true;
}

bool mat3::nearlyEquals(const mat3& b, float tolerance) const {
    for (int i = 0; i < 9; ++i)
        if (std::fabs(double(m[i]) - double(b.m[i])) > tolerance) return false;
    return true;
}

void mat3::setRotationX(double a) { setRotationXSinCos(std::sin(a), std::cos(a)); }
void mat3::setRotationY(double a) { setRotationYSinCos(std::sin(a), std::cos(a)); }
void mat3::setRotationZ(double a) { setRotationZSinCos(std::sin(a), std::cos(a)); }

void mat3::setRotationXSinCos(double s, double c) {
    const float fs = float(s), fc = float(c);
    *this = mat3{{1, 0, 0, 0, fc, -fs, 0, fs, fc}};
}

void mat3::setRotationYSinCos(double s, double c) {
    const float fs = float(s), fc = float(c);
    *this = mat3{{fc, 0, fs, 0, 1, 0, -fs, 0, fc}};
}

void mat3::setRotationZSinCos(double s, double c) {
    const float fs = float(s), fc = float(c);
    *this = mat3{{fc, -fs, 0, fs, fc, 0, 0, 0, 1}};
}

void mat3::setAxisAngle(const vec3& axis, double a) { setAxisAngleSinCos(axis, std::sin(a), std::cos(a)); }

void mat3::setAxisAngleSinCos(const vec3& u, double s, double c) {
    const double x = u.x, y = u.y, z = u.z, t = 1.0 - c;
    m[0] = float(c + t * x * x);
    m[1] = float(t * x * y - s * z);
    m[2] = float(t * x * z + s * y);
    m[3] = float(t * x * y + s * z);
    m[4] = float(c + t * y * y);
    m[5] = float(t * y * z - s * x);
    m[6] = float(t * x * z - s * y);
    m[7] = float(t * y * z + s * x);
    m[8] = float(c + t * z * z);
}

void mat3::setEuler(const EulerSinCos& e) {
    mat3 z1, y2, z0;
    z1.setRotationZSinCos(e.s1, e.c1);
    y2.setRotationYSinCos(-e.s2, e.c2);
    z0.setRotationZSinCos(e.s0, e.c0);
    mat3Multiply(*this, z1, y2);
    mat3Multiply(*this, *this, z0);
}

void mat3::setEulerTransposed(const EulerSinCos& e) {
    setEuler(e);
    transpose();
}

std::uint32_t invertRotationSequence(std::uint32_t code) {
    std::uint32_t groups[6];
    int n = 0;
    for (; n < 6 && (code & 3); ++n, code >>= 6) groups[n] = code & 0x3F;
    std::uint32_t out = 0;
    for (int i = 0; i < n; ++i) out |= (groups[n - 1 - i] ^ 0x10) << (6 * i);
    return out;
}

void mat3::setRotationSequence(std::uint32_t code, const EulerSinCos& e) {
    setIdentity();
    for (int g = 0; g < 6; ++g, code >>= 6) {
        const int axis = int(code & 3);
        if (axis == 0) break;
        const int angle = int((code >> 2) & 3);
        // An index of 3 names no angle: such a group rotates by nothing.
        if (angle > 2) continue;
        const double c = e.cosine(angle);
        if (c >= 0.999999) continue;
        const double s = (code & 0x10) ? -e.sine(angle) : e.sine(angle);
        mat3 r;
        if (code & 0x20) {
            r.setAxisAngleSinCos(row(axis - 1), s, c);
        } else if (axis == 1) {
            r.setRotationXSinCos(s, c);
        } else if (axis == 2) {
            r.setRotationYSinCos(s, c);
        } else {
            r.setRotationZSinCos(s, c);
        }
        mat3Multiply(*this, *this, r);
    }
}

void mat3::setRotationSequenceInverse(std::uint32_t code, const EulerSinCos& e) {
    setRotationSequence(invertRotationSequence(code), e);
}

void mat3::setAxisDirection(const vec3& d, int axis) {
    if (axis < 0 || axis > 2) {
        *this = mat3{{0, 0, 0, 0, 0, 0, 0, 0, 0}};
        return;
    }
    const double h = std::sqrt(double(d.x) * d.x + double(d.y) * d.y);
    const bool vertical = h < 1e-6;
    setColumn(axis, d);
    if (axis == 0) {
        const vec3 y = vertical ? vec3{0, 1, 0} : vec3::make(-d.y / h, d.x / h, 0);
        setColumn(1, y);
        setColumn(2, d.cross(y));
        return;
    }
    const vec3 x = vertical ? vec3{1, 0, 0} : vec3::make(d.y / h, -d.x / h, 0);
    setColumn(0, x);
    if (axis == 1)
        setColumn(2, x.cross(d));
    else
        setColumn(1, d.cross(x));
}

void mat3::transformD(vec3d& out, const vec3d& v) const {
    const double vx = v.x, vy = v.y, vz = v.z;
    out.x = m[0] * vx + m[1] * vy + m[2] * vz;
    out.y = m[3] * vx + m[4] * vy + m[5] * vz;
    out.z = m[6] * vx + m[7] * vy + m[8] * vz;
}

void mat3::transform2D(vec3& out, const vec3& v) const {
    const float vx = v.x, vy = v.y;
    out.x = m[0] * vx + m[1] * vy;
    out.y = m[3] * vx + m[4] * vy;
}

void mat3::transform2D(vec3d& out, const vec3d& v) const {
    const double vx = v.x, vy = v.y;
    out.x = m[0] * vx + m[1] * vy;
    out.y = m[3] * vx + m[4] * vy;
}

void mat3::transformPairInPlace(segment3& pair) const {
    transformInPlace(pair.start);
    transformInPlace(pair.end);
}

void mat3::transformPairInPlace(segment3d& pair) const {
    transformInPlaceD(pair.start);
    transformInPlaceD(pair.end);
}

void mat3::rotateUnitDirection(vec3& out, const vec3& dir) const {
    if (dir.isZero()) {
        out.set(0, 0, 1);
        return;
    }
    vec3d d{dir.x, dir.y, dir.z};
    d.normalize();
    transformInPlaceD(d);
    d.z = d.z < -1 ? -1 : d.z > 1 ? 1 : d.z;
    const double xy = d.x * d.x + d.y * d.y;
    if (xy > 0) {
        const double k = std::sqrt((1 - d.z * d.z) / xy);
        d.x *= k;
        d.y *= k;
    }
    auto unit = [](double v) { return float(v < -1 ? -1 : v > 1 ? 1 : v); };
    out.set(unit(d.x), unit(d.y), float(d.z));
}

void mat3::getColumnLengths(vec3& out) const { out.set(column(0).length(), column(1).length(), column(2).length()); }

void mat3::getRowLengths(vec3& out) const { out.set(row(0).length(), row(1).length(), row(2).length()); }
