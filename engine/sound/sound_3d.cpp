/*
 * Measures the squared distance from listener to instance, then writes the priority and passes
 * gain and pan to setGainPan. Out-of-range instances leave early, before the square root is
 * needed.
 */
#include "engine/sound/sound_3d.h"

#include <cmath>

#include "engine/sound/sound.h"
#include "engine/sound/sound_instance.h"

void update3D(qx_SoundInstance& inst, const SoundListenerPose& listener, bool reversePan) {
    const qx_Sound* sound = inst.sound();
    if (!sound || sound->ambient) return;
    float p[3];
    inst.getPosition(p);
    const float* l = listener.position;
    float D[3] = {l[0] - p[0], l[1] - p[1], l[2] - p[2]};
    float d2 = D[0] * D[0] + D[1] * D[1] + D[2] * D[2];
    int64_t maxD = inst.maxDistance, minD = inst.minDistance;
    float max2 = float(maxD * maxD);
    // Written as a negated comparison so that a NaN distance also ends here, silent and at
    // priority 0.
    if (!(d2 < max2)) {
        inst.priority = 0;
        inst.setGainPan(0.0f, 0.0f);
        return;
    }
    // Falls with the squared distance: at half the maximum, d2 / max2 is 0.25, giving 375 before
    // importance is added.
    inst.priority = uint32_t(int64_t((1.0 - d2 / max2) * 500.0)) + uint32_t(sound->importance);
    // At the same point there is no direction to pan by; the division below would be 0 / 0.
    if (p[0] == l[0] && p[1] == l[1] && p[2] == l[2]) {
        inst.setGainPan(1.0f, 0.0f);
        return;
    }
    float d = std::sqrt(d2);
    // Limits that leave no falloff range give full gain inside the range.
    float g = 1.0f;
    // With limits 200 and 1200, a distance of 700 gives 0.5, which squares to a gain of 0.25.
    if (!(d < float(minD)) && maxD > minD) g = 1.0f - (d - float(minD)) / float(maxD - minD);
    g = g < 0 ? 0.0f : g > 1 ? 1.0f : g;
    float gain = g * g;
    float pan = 0.0f;
    if (sound->directional) {
        const float* q = listener.orientation;
        // The listener's x axis turned by the quaternion. Pan is the cosine of the angle between
        // it and the direction to the sound.
        float R[3] = {1 - 2 * (q[1] * q[1] + q[2] * q[2]), 2 * (q[0] * q[1] + q[3] * q[2]),
                      2 * (q[0] * q[2] - q[3] * q[1])};
        float V[3] = {-D[0], -D[1], -D[2]};
        float dot = V[0] * R[0] + V[1] * R[1] + V[2] * R[2];
        float lengths = std::sqrt(V[0] * V[0] + V[1] * V[1] + V[2] * V[2]) *
                        std::sqrt(R[0] * R[0] + R[1] * R[1] + R[2] * R[2]);
        pan = dot / lengths;  // NaN for a degenerate axis: setGainPan makes it 0
        if (reversePan) pan = -pan;
    }
    inst.setGainPan(gain, pan);
}
