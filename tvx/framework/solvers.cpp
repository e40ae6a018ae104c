#include "tvx/framework/solvers.h"

#include <cmath>
#include <cstdlib>

#include "vorn2/geometry.h"

int solveCubic(double a, double b, double c, double d, double* roots) {
    if (a == 0) return solveQuadratic(b, c, d, roots);
    const double p = b / a, q = c / a, r = d / a;
    const double R = (2 * p * p * p - 9 * p * q + 27 * r) / 54;
    const double Q = (p * p - 3 * q) / 9;
    const double Q3 = Q * Q * Q;
    if (R * R < Q3) {
        const double theta = std::acos(R / std::sqrt(Q3));
        const double k = -2 * std::sqrt(Q);
        const double twoPi = 2 * 3.14159265358979323846;
        roots[0] = k * std::cos(theta / 3) - p / 3;
        roots[1] = k * std::cos((theta + twoPi) / 3) - p / 3;
        roots[2] = k * std::cos((theta - twoPi) / 3) - p / 3;
        return 3;
    }
    const double A = -std::copysign(std::cbrt(std::fabs(R) + std::sqrt(R * R - Q3)), R);
    roots[0] = A == 0 ? -p / 3 : A + Q / A - p / 3;
    return 1;
}

int bitsOfAgreement(double a, double b) {
    if (a == b) return 32767;
    if (a == 0 || b == 0) return 0;
    int ea, ed;
    std::frexp(a, &ea);
    std::frexp(a - b, &ed);
    return std::abs(ea - ed);
}
