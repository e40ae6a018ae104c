#include "tvx/framework/quaternion.h"

#include <cmath>

namespace {

// From the largest diagonal element's axis i, with j and k the next two in
// turn: fixed indices keep every element in a register.
template <int I>
void fromAxis(Quaternion& q, const mat3& m) {
    constexpr int J = (I + 1) % 3, K = (J + 1) % 3;
    const double radicand = double(m.at(I, I)) - (double(m.at(K, K)) + m.at(J, J)) + 1.0;
    // With the largest diagonal element chosen the radicand is at least 1;
    // only a matrix holding NaN fails this, and gives the identity.
    if (!(radicand > 0)) {
        q = Quaternion{0, 0, 0, 1};
        return;
    }
    const double s = std::sqrt(radicand);
    const double f = 0.5 / s;
    float v[3];
    v[I] = float(s / 2);
    v[J] = float((double(m.at(I, J)) + m.at(J, I)) * f);
    v[K] = float((double(m.at(I, K)) + m.at(K, I)) * f);
    q = Quaternion{v[0], v[1], v[2], float((double(m.at(K, J)) - m.at(J, K)) * f)};
}

}  // namespace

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
    int i = m.m[4] > m.m[0] ? 1 : 0;
    if (m.m[8] > m.at(i, i)) i = 2;
    if (i == 0)
        fromAxis<0>(*this, m);
    else if (i == 1)
        fromAxis<1>(*this, m);
    else
        fromAxis<2>(*this, m);
}
