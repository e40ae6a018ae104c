/*
 * Computes a player's velocity and position for a step, without touching the model or the
 * collision system. settle sorts out the state flags and names the situation, applyWish changes
 * the velocity by that situation's rule and spends the pending impulse, and integrate applies the
 * acceleration applyWish returned. The free functions at the end shape contact normals and fit the
 * velocity to them.
 */
#include "tvx/players/movement/player_motion.h"

#include <cmath>

#include "tvx/framework/tools.h"

namespace {

float horizontalLength(const vec3& v) { return float(std::sqrt(double(v.x) * v.x + double(v.y) * v.y)); }

}  // namespace

tvx_MoveSituation tvx_PlayerMotion::settle(bool nowFlying) {
    flying = nowFlying ? 1 : 0;
    // The order sets the precedence: climbing needs the ability, and it overrides the ground.
    // Flying wins the return value, but the flags are still brought up to date.
    if (climbAbility == 0) climbing = 0;
    if (onGround || climbing != 0) airborne = 0;
    if (climbing != 0) onGround = 0;
    if (flying) return tvx_MoveSituation::Flying;
    if (onGround) return tvx_MoveSituation::OnGround;
    if (climbing != 0) return tvx_MoveSituation::Climbing;
    return tvx_MoveSituation::Airborne;
}

float groundChangeLimit(float ground, float speed, bool stopping) {
    if (!stopping) return ground;
    return ground * Tools::remap(speed, 200.0f, 400.0f, kStoppingFactor, 0.8f, true);
}

tvx_PlayerMotion::Outcome tvx_PlayerMotion::applyWish(tvx_MoveSituation situation, const tvx_MoveWish& wish,
                                                      const Step& step) {
    Outcome out;
    out.acceleration = acceleration;
    float zAdd = 0;
    vec3& v = velocity;
    const vec3& w = wish.velocity;
    switch (situation) {
        case tvx_MoveSituation::Flying:
            v = w;
            break;
        case tvx_MoveSituation::OnGround: {
            vec3 change{w.x - v.x, w.y - v.y, 0};
            if (!step.computerDriven) {
                // The limit scales with the step's length for a local player; otherwise the whole
                // constant is allowed in one step.
                const float ground = step.local ? float(kGroundAcceleration * step.dt) : kGroundAcceleration;
                const float limit = groundChangeLimit(ground, v.length(), w.length() == 0);
                const float length = change.length();
                if (length > limit) change = change.mulScalar(limit / length);
            }
            v += change;
            if (wish.jump && step.jumpSpeed > 0) {
                const float s = step.jumpSpeed;
                jumpTimer = 0;
                out.jumped = true;
                // With s = 300 the rise ends at no more than 375: from 50 it gets the full 300,
                // from 200 it gets 175, and from 375 up nothing. zAdd is held back until after the
                // impulse, so an impulse that replaces the velocity does not wipe out the jump.
                const float most = 1.25f * s;
                if (v.z <= 0.25f * s) {
                    zAdd = s;
                    airborne = 1;
                } else if (v.z < most) {
                    zAdd = most - v.z;
                    airborne = 1;
                }
            }
            break;
        }
        case tvx_MoveSituation::Climbing:
            if (wish.jump) {
                // A climbing player can jump off only when the wish direction points into none of
                // the contact planes.
                bool facingFree = true;
                if (step.planes)
                    for (const vec3& n : *step.planes)
                        if (wish.forward.dot(n) < 0) facingFree = false;
                if (facingFree && step.jumpSpeed > 0) {
                    out.jumped = true;
                    v += wish.forward.mulScalar(step.jumpSpeed);
                    airborne = 1;
                    jumpTimer = 0;
                }
            } else {
                v = w;
            }
            break;
        case tvx_MoveSituation::Airborne: {
            out.acceleration.z += gravity;
            vec3 target = w.add(v);
            const float h = horizontalLength(v);
            const float ht = horizontalLength(target);
            // Steering in the air never raises a horizontal speed already
            // above the wish.
            if (ht > h && w.length() <= h) {
                // At velocity (300, 0) and wish (0, 100) the target is 316.2 long; scaled by 0.949
                // it becomes about (284.6, 94.9), so the player turns without gaining speed.
                const float k = h / ht;
                target.x *= k;
                target.y *= k;
            }
            vec3 change{target.x - v.x, target.y - v.y, 0};
            const float most = float(kAirControl * step.dt);
            const float length = change.length();
            if (length > most) change = change.mulScalar(most / length);
            v.x += change.x;
            v.y += change.y;
            break;
        }
    }
    if (!pendingImpulse.isZero()) {
        v = impulseReplaces ? pendingImpulse : v.add(pendingImpulse);
        airborne = 1;
        pendingImpulse.setZero();
    }
    v.z += zAdd;
    impulseReplaces = 0;
    return out;
}

vec3 tvx_PlayerMotion::integrate(const vec3& from, const vec3& a, double dt) {
    // The position must use the velocity from before its update. From rest with a.z = -800 and dt
    // = 0.1, the player drops 4 units and ends at -80 a second. The fall limit therefore first
    // shows in the next step's distance.
    const double half = 0.5 * dt * dt;
    const vec3 to{float(from.x + velocity.x * dt + a.x * half), float(from.y + velocity.y * dt + a.y * half),
                  float(from.z + velocity.z * dt + a.z * half)};
    velocity.set(float(velocity.x + a.x * dt), float(velocity.y + a.y * dt), float(velocity.z + a.z * dt));
    if (velocity.z < -kFallSpeedLimit) velocity.z = -kFallSpeedLimit;
    if (a.z > 0 && velocity.z > 0) airborne = 1;
    return to;
}

void tvx_PlayerMotion::addImpulse(const vec3& v, bool replace) {
    pendingImpulse += v;
    // Once set, the flag stays until applyWish or clear resets it, so a later impulse that does
    // not replace joins the replacing sum.
    if (replace) impulseReplaces = 1;
    if (pendingImpulse.z > 0) airborne = 1;
}

vec3 tvx_PlayerMotion::velocityWithImpulse() const {
    if (pendingImpulse.isZero()) return velocity;
    return impulseReplaces ? pendingImpulse : velocity.add(pendingImpulse);
}

void tvx_PlayerMotion::clear() {
    airborne = 1;
    velocity.setZero();
    pendingImpulse.setZero();
    impulseReplaces = 0;
    velocityBeforeClipping.setZero();
    acceleration.setZero();
}

vec3 blockerPlane(const vec3& self, const vec3& other) {
    const vec3 d = self.sub(other);
    const float ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
    auto sign = [](float c) { return c > 0 ? 1.0f : -1.0f; };
    // The normal points from the other model to this one along the axis of widest separation: (40,
    // -10, 5) gives (1, 0, 0). Ties go to the later axis, and two models at one place give (0, 0,
    // -1).
    if (ax > ay && ax > az) return vec3{sign(d.x), 0, 0};
    if (ay > az) return vec3{0, sign(d.y), 0};
    return vec3{0, 0, sign(d.z)};
}

vec3 wallAdjusted(const vec3& n, bool onGround, float sideSlope) {
    // If the sine is 0.7, a normal of (0.8, 0, 0.6) becomes (1, 0, 0), so clipping cannot lift a
    // walking player up the slope. Normals that are level or face down pass unchanged.
    if (!onGround || !(n.z > 0) || !(n.z <= std::sin(sideSlope))) return n;
    const float h = horizontalLength(n);
    if (h == 0) return vec3{0, 0, 0};
    return vec3{n.x / h, n.y / h, 0};
}

bool isGroundContact(const std::vector<vec3>& planes) {
    for (const vec3& n : planes)
        if (n.z >= kGroundNormalZ) return true;
    return false;
}

void followSlope(const std::vector<vec3>& planes, vec3& v) {
    float raise = 0;
    for (const vec3& n : planes) {
        if (!(n.dot(v) < 0) || !(n.z >= kGroundNormalZ)) continue;
        // Solves n · v = 0 for z, leaving the horizontal speed alone. Running at (100, 0, 0) into
        // a ground normal of (-0.6, 0, 0.8) gives z = 60 / 0.8 = 75.
        const float z = -(n.x * v.x + n.y * v.y) / n.z;
        if (z > v.z) raise = z - v.z;
    }
    v.z += raise;
}
