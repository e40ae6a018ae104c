/*
 * Works out how hard a push acts, whether it comes too soon after the last one, the bytes that
 * carry a push correction and what a landing costs. The functions keep no state of their own; the
 * time test takes the tick length from the game clock.
 */
#include "tvx/players/movement/push_rules.h"

#include <cmath>

#include "tvx/framework/api_clock.h"
#include "tvx/models/eighth_grid.h"
#include "tvx/models/packed_vector.h"

// A mass of 200 halves the push and one of 50 doubles it.
float pushScale(float mass) { return mass != 0 ? float(1.0 / (double(mass) * 0.01)) : 1.0f; }

double secondsBetween(u_Time now, u_Time since) {
    return double(u_Time_diff(now, since)) * gameClock().secondsPerTick;
}

bool tooSoonAfter(u_Time now, u_Time last) { return secondsBetween(now, last) < kPushInterval; }

std::vector<uint8_t> pushCorrectionPayload(const vec3& position, vec3 v, uint16_t stamp, bool snap) {
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) v.setZero();
    const double length = std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
    if (length > kCorrectionSpeedLimit) v = v.mulScalar(float(kCorrectionSpeedLimit / length));
    if (snap) snapToEighth(v);
    // Measured after the cut and the snap, because the buffer must fit the velocity as it is
    // written.
    std::vector<uint8_t> out(size_t(packedVectorSize(position) + packedVectorSize(v) + 2));
    uint8_t* p = writePackedVector(position, out.data());
    p = writePackedVector(v, p);
    p[0] = uint8_t(stamp >> 8);
    p[1] = uint8_t(stamp);
    return out;
}

tvx_FallOutcome fallOutcome(const tvx_FallRule& rule, double speedSquared) {
    tvx_FallOutcome out;
    // Written as a negation so that a NaN returns here too.
    if (!(speedSquared > 0)) return out;
    const double s = std::sqrt(speedSquared);
    if (rule.minFallVel < s) {
        // With a minimum of 500 and a squared speed of 360000 the excess is 100; a health damage
        // of 50 then costs 50.
        const double excess = s - rule.minFallVel;
        out.kind = tvx_FallOutcome::Damage;
        out.health = float(rule.fallHealthDamage * 0.01 * excess);
        out.stamina = float(rule.fallStaminaDamage * 0.01 * excess);
    } else if (rule.nonDamageFallVel < s) {
        out.kind = tvx_FallOutcome::Pain;
    }
    return out;
}
