#include "engine/scene/solvers.h"

#include <cmath>

int solveLinear(double a, double b, double* x) {
    if (a == 0.0) return 0;
    x[0] = -b / a;
    return 1;
}

// The root of larger magnitude comes from q without cancellation, the other
// from c / q.
int solveQuadratic(double a, double b, double c, double* x) {
    if (a == 0.0) return solveLinear(b, c, x);
    const double disc = b * b - 4.0 * a * c;
    if (disc < 0.0) return -1;
    const double root = std::sqrt(disc);
    const double q = b > 0.0 ? -0.5 * (b + root) : -0.5 * (b - root);
    if (q == 0.0) {
        x[0] = 0.0;
        return 1;
    }
    x[0] = q / a;
    x[1] = c / q;
    return 2;
}
