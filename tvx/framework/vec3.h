#pragma once
// Three-component vectors of floats, doubles and 32-bit integers, with the
// segment and plane records built on them. Float arithmetic runs in double
// precision and is rounded when stored; integer arithmetic runs in 64 bits
// and is cut to 32 when stored, so that large coordinates wrap instead of
// overflowing.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <type_traits>

#include "tvx/framework/random.h"

template <class T>
struct Segment3T;
template <class T>
struct Plane3T;

template <class T>
struct Vec3T {
    // The type the arithmetic of this form runs in.
    using Wide = std::conditional_t<std::is_integral_v<T>, std::int64_t, double>;
    static constexpr bool kIntegral = std::is_integral_v<T>;

    T x, y, z;

    static const Vec3T unitX, unitY, unitZ, unitNegX, unitNegY, unitNegZ;

    void set(T ax, T ay, T az) {
        x = ax;
        y = ay;
        z = az;
    }
    template <class U = T, class = std::enable_if_t<std::is_same_v<U, double>>>
    void set(std::int32_t ax, std::int32_t ay, std::int32_t az) {
        set(double(ax), double(ay), double(az));
    }
    void setZero() { set(0, 0, 0); }

    bool isZero() const { return x == 0 && y == 0 && z == 0; }
    bool operator==(const Vec3T& b) const { return x == b.x && y == b.y && z == b.z; }
    bool operator!=(const Vec3T& b) const { return !(*this == b); }
    bool nearlyEquals(const Vec3T& b, T tolerance) const {
        return within(x, b.x, tolerance) && within(y, b.y, tolerance) && within(z, b.z, tolerance);
    }

    Vec3T add(const Vec3T& b) const { return make(Wide(x) + b.x, Wide(y) + b.y, Wide(z) + b.z); }
    Vec3T sub(const Vec3T& b) const { return make(Wide(x) - b.x, Wide(y) - b.y, Wide(z) - b.z); }
    Vec3T neg() const { return make(-Wide(x), -Wide(y), -Wide(z)); }
    void negate() { *this = neg(); }
    Vec3T mulScalar(T s) const { return make(Wide(x) * s, Wide(y) * s, Wide(z) * s); }
    // The floating forms multiply by the reciprocal, the float form rounding
    // it to float first; the integer form divides, truncating (a zero divisor
    // gives the zero vector).
    Vec3T divScalar(T s) const {
        if constexpr (kIntegral) {
            if (s == 0) return Vec3T{0, 0, 0};
            return make(Wide(x) / s, Wide(y) / s, Wide(z) / s);
        } else {
            const T inv = T(1.0 / double(s));
            return mulScalar(inv);
        }
    }
    void divByScalarInPlace(T s) { *this = divScalar(s); }
    Vec3T& operator+=(const Vec3T& b) { return *this = add(b); }
    Vec3T& operator-=(const Vec3T& b) { return *this = sub(b); }
    void mulComponents(const Vec3T& b) { *this = make(Wide(x) * b.x, Wide(y) * b.y, Wide(z) * b.z); }
    // A zero divisor component gives 0 in the integer form.
    void divComponents(const Vec3T& b) {
        *this = make(quotient(x, b.x), quotient(y, b.y), quotient(z, b.z));
    }

    void setSum(const Vec3T& a, const Vec3T& b) { *this = a.add(b); }
    void setDifference(const Vec3T& a, const Vec3T& b) { *this = a.sub(b); }
    // The projection of a onto b; the zero vector when b is zero.
    void setProjection(const Vec3T& a, const Vec3T& b) {
        const Wide bb = b.wideDot(b);
        if (bb == 0) {
            setZero();
            return;
        }
        const Wide factor = a.wideDot(b) / bb;
        *this = make(Wide(b.x) * factor, Wide(b.y) * factor, Wide(b.z) * factor);
    }

    T dot(const Vec3T& b) const { return T(wideDot(b)); }
    Vec3T cross(const Vec3T& b) const {
        return make(Wide(y) * b.z - Wide(z) * b.y, Wide(z) * b.x - Wide(x) * b.z, Wide(x) * b.y - Wide(y) * b.x);
    }
    void setCross(const Vec3T& a, const Vec3T& b) { *this = a.cross(b); }
    void setSegmentCross(const Segment3T<T>& s1, const Segment3T<T>& s2) {
        *this = s1.direction().cross(s2.direction());
    }
    void setCrossWithSegment(const Vec3T& v, const Segment3T<T>& s) { *this = v.cross(s.direction()); }

    // The integer form truncates the square root.
    T length() const { return root(wideDot(*this)); }
    T distance(const Vec3T& b) const { return sub(b).length(); }
    T lengthSquared() const { return T(wideDot(*this)); }
    T distanceSquared(const Vec3T& b) const { return sub(b).lengthSquared(); }

    // Unit length; unchanged when the length is 0.
    void normalize() {
        if constexpr (kIntegral) {
            const T len = length();
            if (len > 0) *this = make(Wide(x) / len, Wide(y) / len, Wide(z) / len);
        } else {
            const double len = std::sqrt(double(wideDot(*this)));
            if (len > 0) *this = make(x / len, y / len, z / len);
        }
    }
    // v times 1/|this|; v unchanged when |this| is not above 0.
    void scaleByInverseLength(Vec3T& v) const {
        if constexpr (kIntegral) {
            const T len = length();
            if (len > 0) v = v.divScalar(len);
        } else {
            const double len = std::sqrt(double(wideDot(*this)));
            if (len > 0) {
                const double inv = 1.0 / len;
                v = make(v.x * inv, v.y * inv, v.z * inv);
            }
        }
    }

    // Ties go to the later axis.
    int majorAxis() const {
        const Wide ax = magnitude(x), ay = magnitude(y), az = magnitude(z);
        if (ax > ay && ax > az) return 0;
        return ay > az ? 1 : 2;
    }
    int minorAxis() const {
        const Wide ax = magnitude(x), ay = magnitude(y), az = magnitude(z);
        if (ax < ay && ax < az) return 0;
        return ay < az ? 1 : 2;
    }
    T& component(int i) { return i == 0 ? x : i == 1 ? y : z; }
    const T& component(int i) const { return i == 0 ? x : i == 1 ? y : z; }
    T& majorComponent() { return component(majorAxis()); }
    T& minorComponent() { return component(minorAxis()); }

    // Two-dimensional use: x and y only.
    void set2D(T ax, T ay) { set(ax, ay, 0); }
    void setFrom2D(const Vec3T& v) { set(v.x, v.y, 0); }
    void mul2D(const Vec3T& b) { *this = make(Wide(x) * b.x, Wide(y) * b.y, 0); }
    void div2D(const Vec3T& b) { *this = make(quotient(x, b.x), quotient(y, b.y), 0); }
    void add2D(const Vec3T& b) {
        x = T(Wide(x) + b.x);
        y = T(Wide(y) + b.y);
    }
    void sub2D(const Vec3T& b) {
        x = T(Wide(x) - b.x);
        y = T(Wide(y) - b.y);
    }
    T lengthSquared2D() const { return T(Wide(x) * x + Wide(y) * y); }

    // A random unit direction from two draws of the generator: the first
    // turns about Z, the second sets the height (z = ±cos²). The constants
    // are π at float precision. The integer form truncates.
    void setRandomDirection(qx_Random& generator) {
        const double u1 = randomUnitFloat(generator);
        const double u2 = randomUnitFloat(generator);
        const double phi = u1 * 6.2831854820251465;
        const double c = std::cos(u2 * 3.1415927410125732);
        const double h = c > 0 ? c * c : -c * c;
        const double r = std::sqrt(1 - h * h);
        *this = make(Wide(std::cos(phi) * r), Wide(std::sin(phi) * r), Wide(h));
    }
    void setRandomDirectionShared() { setRandomDirection(qx_Random::shared()); }

    // The common point of three planes by Cramer's rule; false and the zero
    // vector when they have no single common point.
    bool intersectPlanes(const Plane3T<T>& p1, const Plane3T<T>& p2, const Plane3T<T>& p3);

    Wide wideDot(const Vec3T& b) const { return Wide(x) * b.x + Wide(y) * b.y + Wide(z) * b.z; }

    static Vec3T make(Wide ax, Wide ay, Wide az) { return Vec3T{T(ax), T(ay), T(az)}; }

private:
    static bool within(T a, T b, T tolerance) { return magnitude(Wide(a) - Wide(b)) < Wide(tolerance); }
    static Wide magnitude(Wide v) { return v < 0 ? -v : v; }
    static Wide quotient(T a, T b) {
        if constexpr (kIntegral) {
            if (b == 0) return 0;
        }
        return Wide(a) / Wide(b);
    }
    static T root(Wide squared) { return T(std::sqrt(double(squared))); }
    // Toward zero, held inside 64 bits (NaN gives 0).
    static std::int64_t truncated(double v) {
        constexpr double kLimit = 9.0e18;
        if (!(v == v)) return 0;
        return std::int64_t(std::trunc(v < -kLimit ? -kLimit : v > kLimit ? kLimit : v));
    }
};

template <class T>
const Vec3T<T> Vec3T<T>::unitX{1, 0, 0};
template <class T>
const Vec3T<T> Vec3T<T>::unitY{0, 1, 0};
template <class T>
const Vec3T<T> Vec3T<T>::unitZ{0, 0, 1};
template <class T>
const Vec3T<T> Vec3T<T>::unitNegX{-1, 0, 0};
template <class T>
const Vec3T<T> Vec3T<T>::unitNegY{0, -1, 0};
template <class T>
const Vec3T<T> Vec3T<T>::unitNegZ{0, 0, -1};

// A start point and an end point; its direction is end minus start.
template <class T>
struct Segment3T {
    Vec3T<T> start, end;

    Vec3T<T> direction() const { return end.sub(start); }
    // Four components copied (start, then end.x), the last two set to 0.
    void setFrom4(const T* four) {
        start.set(four[0], four[1], four[2]);
        end.set(four[3], 0, 0);
    }
    // The x and y of three 2D vectors in order.
    void setFrom2D(const Vec3T<T>& a, const Vec3T<T>& b, const Vec3T<T>& c) {
        start.set(a.x, a.y, b.x);
        end.set(b.y, c.x, c.y);
    }
};

// A point p lies on the plane when a·p.x + b·p.y + c·p.z + d = 0.
template <class T>
struct Plane3T {
    T a, b, c, d;

    Vec3T<T> normal() const { return Vec3T<T>{a, b, c}; }
};

template <class T>
bool Vec3T<T>::intersectPlanes(const Plane3T<T>& p1, const Plane3T<T>& p2, const Plane3T<T>& p3) {
    // In the integer form the determinants are taken in floats and truncated.
    using Det = std::conditional_t<kIntegral, float, double>;
    auto det3 = [](Det a0, Det a1, Det a2, Det b0, Det b1, Det b2, Det c0, Det c1, Det c2) {
        return Det(double(a0) * (double(b1) * c2 - double(b2) * c1) - double(a1) * (double(b0) * c2 - double(b2) * c0) +
                   double(a2) * (double(b0) * c1 - double(b1) * c0));
    };
    const Det D = det3(Det(p1.a), Det(p1.b), Det(p1.c), Det(p2.a), Det(p2.b), Det(p2.c), Det(p3.a), Det(p3.b),
                       Det(p3.c));
    if (D == 0) {
        setZero();
        return false;
    }
    const Det e1 = -Det(p1.d), e2 = -Det(p2.d), e3 = -Det(p3.d);
    const Det dx = det3(e1, Det(p1.b), Det(p1.c), e2, Det(p2.b), Det(p2.c), e3, Det(p3.b), Det(p3.c));
    const Det dy = det3(Det(p1.a), e1, Det(p1.c), Det(p2.a), e2, Det(p2.c), Det(p3.a), e3, Det(p3.c));
    const Det dz = det3(Det(p1.a), Det(p1.b), e1, Det(p2.a), Det(p2.b), e2, Det(p3.a), Det(p3.b), e3);
    if constexpr (kIntegral) {
        const std::int64_t n = truncated(D);
        if (n == 0) {
            setZero();
            return false;
        }
        *this = make(truncated(dx) / n, truncated(dy) / n, truncated(dz) / n);
    } else {
        const T dd = T(D);
        *this = make(Wide(dx) / dd, Wide(dy) / dd, Wide(dz) / dd);
    }
    return true;
}

using vec3 = Vec3T<float>;
using vec3d = Vec3T<double>;
using vec3i = Vec3T<std::int32_t>;
using segment3 = Segment3T<float>;
using segment3d = Segment3T<double>;
using segment3i = Segment3T<std::int32_t>;
using plane3 = Plane3T<float>;
using plane3d = Plane3T<double>;
using plane3i = Plane3T<std::int32_t>;

static_assert(sizeof(vec3) == 12 && sizeof(vec3d) == 24 && sizeof(vec3i) == 12);
static_assert(sizeof(segment3) == 24 && sizeof(plane3) == 16);

// Neither infinite nor NaN.
inline bool isFiniteNumber(double x) { return std::isfinite(x); }
inline bool isFiniteVector(float x, float y, float z) {
    return isFiniteNumber(x) && isFiniteNumber(y) && isFiniteNumber(z);
}
