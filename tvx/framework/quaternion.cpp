#include "tvx/framework/quaternion.h"

#include <cmath>

void Quaternion::fromMatrix(const mat3& m) {
    const double t = double(m.m[0]) + m.m[4] + m.m[8];
    if (t > 0) {
        const double s = std::sqrt(t + 1.0);
        const double k = 0.5 / s;
        w = float(s / 2);
        x = float((double(m.m[7]) - m.m[5]) * k);
        y = float((double(m.m[2]) - m.m[6]) * k);
        z = float((double(m.m[3]) - m.m[1]) * k);
        return;
    }
    static const int next[3] = {1, 2, 0};
    int i = m.m[4] > m.m[0] ? 1 : 0;
    if (m.m[8] > m.at(i, i)) i = 2;
    const int j = next[i], k = next[j];
    const double radicand = double(m.at(i, i)) - (double(m.at(k, k)) + m.at(j, j)) + 1.0;
    // With the largest diagonal element chosen the radicand is at least 1;
    // only a matrix holding NaN fails this, and gives the identity.
    if (!(radicand > 0)) {
        *this = Quaternion{0, 0, 0, 1};
        return;
    }
    const double s = std::sqrt(radicand);
    const double f = 0.5 / s;
    double q[3];
    q[i] = s / 2;
    q[j] = (double(m.at(i, j)) + m.at(j, i)) * f;
    q[k] = (double(m.at(i, k)) + m.at(k, i)) * f;
    w = float((double(m.at(k, j)) - m.at(j, k)) * f);
    x = float(q[0]);
    y = float(q[1]);
    z = float(q[2]);
}
