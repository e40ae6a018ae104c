/*
 * Compares two animation keys within a tolerance and blends between them, turning each angle the
 * short way round.
 */
#include "tvx/models/anim_key.h"

#include <cmath>

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = 3.141592653589793;

float distanceSquared(const vec3& a, const vec3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

float lerp(float a, float b, double f) { return float(a + (b - a) * f); }

// Takes d, the forward turn from a to b, in [0, 2pi), and goes backward when it exceeds pi. From
// 0.2 to 6.0, d is 5.8, so at f = 0.5 the result is 0.2 - 0.242 + 6.283 = 6.241, not 3.1.
float shorterArc(float a, float b, double f) {
    double d = std::fmod(double(b) - a, kTwoPi);
    if (d < 0) d += kTwoPi;
    if (d <= kPi) return float(a + d * f);
    double r = a + (d - kTwoPi) * f + kTwoPi;
    if (r >= kTwoPi) r -= kTwoPi;
    return float(r);
}

}  // namespace

bool AnimKey::equals(const AnimKey& other) const {
    return distanceSquared(position, other.position) < 1e-6f && distanceSquared(angles, other.angles) < 1e-6f &&
           distanceSquared(scale, other.scale) < 1e-6f && tag == other.tag && event == other.event;
}

AnimKey AnimKey::blend(const AnimKey& k1, const AnimKey& k2, double f) {
    // The ends return the whole key, event included; between them the event is cleared and the
    // time stays k1's.
    if (f == 0) return k1;
    if (f == 1) return k2;
    AnimKey out = k1;
    out.position = vec3{lerp(k1.position.x, k2.position.x, f), lerp(k1.position.y, k2.position.y, f),
                        lerp(k1.position.z, k2.position.z, f)};
    out.scale = vec3{lerp(k1.scale.x, k2.scale.x, f), lerp(k1.scale.y, k2.scale.y, f), lerp(k1.scale.z, k2.scale.z, f)};
    out.angles = vec3{shorterArc(k1.angles.x, k2.angles.x, f), shorterArc(k1.angles.y, k2.angles.y, f),
                      shorterArc(k1.angles.z, k2.angles.z, f)};
    out.event = 0;
    return out;
}
