/*
 * Judges reported positions against a time allowance and tracks falls along the way. advance adds
 * server time, check compares a move with what that time permits and notes how much of it the move
 * needed, and take then makes the position the new starting point and carries the unused time
 * over. So take must follow the check it belongs to, with no other check between. placeAt starts
 * afresh without a check.
 */
#include "tvx/players/movement/move_check.h"

#include <cmath>

#include "tvx/players/movement/player_motion.h"

bool clientMayRecord(int32_t kind) { return kind == 0 || kind == 3 || kind == 4 || kind == 6; }

void tvx_MoveCheck::placeAt(const vec3& at) {
    last_ = at;
    elapsed_ = 0;
    highest_ = at.z;
    claimed_ = 0;
    falling_ = false;
    placed_ = true;
    pending_ = false;
    carry_ = 0;
    needed_ = kAll;
}

void tvx_MoveCheck::correctionSent(const vec3& at) {
    corrected_ = at;
    pending_ = true;
}

tvx_MoveCheck::Verdict tvx_MoveCheck::confirm(const vec3& p) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return Verdict::NotFinite;
    if (!pending_) return Verdict::Unasked;
    const double dx = double(p.x) - corrected_.x, dy = double(p.y) - corrected_.y, dz = double(p.z) - corrected_.z;
    // Written as a negated <= so that a result that is not a number is refused as well.
    if (!(dx * dx + dy * dy + dz * dz <= kDistanceMargin * kDistanceMargin)) return Verdict::TooFar;
    placeAt(p);
    return Verdict::Taken;
}

void tvx_MoveCheck::addImpulse(float length) {
    if (std::isfinite(length) && length > 0) impulse_ += length;
}

tvx_MoveCheck::Verdict tvx_MoveCheck::check(const vec3& p, const tvx_MoveLimits& limits, SolidTest solidBetween,
                                            void* context, double ahead) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return Verdict::NotFinite;
    if (std::fabs(p.x) > kWorldLimit || std::fabs(p.y) > kWorldLimit || std::fabs(p.z) > kWorldLimit)
        return Verdict::TooFar;
    needed_ = kAll;
    if (!placed_) return Verdict::Taken;
    // With 0.1 s elapsed, nothing carried and a run speed of 300, t is 0.125 and the player may
    // cover 300 × 0.125 + 2 = 39.5 units level.
    const double t = std::fmin(elapsed_ + carry_ + std::fmax(0.0, ahead), kMostSeconds) * kSpeedMargin;
    const double run = std::fmax(0.0, double(limits.runSpeed)) + impulse_;
    // Up by a jump's most (1.25 × its speed), a climb or flight at the run
    // speed; down at the fall speed limit.
    const double up = std::fmax(1.25 * std::fmax(0.0, double(limits.jumpSpeed)), run) + impulse_;
    const double down = double(kFallSpeedLimit) + impulse_;
    const double dx = double(p.x) - last_.x, dy = double(p.y) - last_.y, dz = double(p.z) - last_.z;
    if (std::sqrt(dx * dx + dy * dy) > run * t + kDistanceMargin) return Verdict::TooFar;
    if (dz > up * t + kDistanceMargin || -dz > down * t + kDistanceMargin) return Verdict::TooFar;
    if (solidBetween && solidBetween(last_, p, context)) return Verdict::ThroughSolid;
    // The least time the move needed: what is left of the allowance is kept
    // for the next one.
    auto need = [](double distance, double speed) {
        // A level move of 32 at speed 300 needs 30 / 375 = 0.08 s. A zero speed is not divided by:
        // the tests above have refused a distance beyond the margin.
        const double d = distance - kDistanceMargin;
        return d > 0 ? d / (speed * kSpeedMargin) : 0.0;
    };
    needed_ = std::fmax(need(std::sqrt(dx * dx + dy * dy), run), std::fmax(need(dz, up), need(-dz, down)));
    return Verdict::Taken;
}

float tvx_MoveCheck::take(const vec3& at, bool onGround, uint16_t stamp) {
    stamp_ = stamp;
    last_ = at;
    // After 0.1 s and a move that needed 0.08, 0.02 s is carried. An unchecked position has
    // needed_ infinite, which leaves nothing.
    carry_ = std::fmin(std::fmax(0.0, elapsed_ + carry_ - needed_), kMostSeconds);
    needed_ = kAll;
    elapsed_ = 0;
    placed_ = true;
    if (!onGround) {
        if (!falling_) {
            falling_ = true;
            claimed_ = 0;
        }
        highest_ = std::fmax(highest_, at.z);
        return 0;
    }
    impulse_ = 0;
    const bool landed = falling_;
    falling_ = false;
    // Taken before highest_ is reset. Leaving the ground at 100, rising to 140 and landing at 20
    // gives 120; if the client had claimed 130 for this fall, claimFall returns 0.
    const float h = highest_ - at.z;
    highest_ = at.z;
    return landed ? claimFall(h) : 0;
}

float tvx_MoveCheck::claimFall(float height) {
    if (!std::isfinite(height) || !(height > claimed_)) return 0;
    claimed_ = height;
    return height;
}

double tvx_MoveCheck::velocityInterval(double clientSeconds, double serverSeconds) {
    if (clientSeconds >= 0.5 * serverSeconds && clientSeconds <= 2.0 * serverSeconds) return clientSeconds;
    return serverSeconds;
}

