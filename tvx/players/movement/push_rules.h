#pragma once
// Pushes, the server's push correction and the damage of a landing, as
// rules apart from the controller that applies them.
#include <cstdint>
#include <vector>

#include "tvx/framework/vec3.h"
#include "vorn2/clock.h"

// The bound flag of what blocks players through their own contact planes
// (another player's bound as a client sees it). The collision system keeps
// its low bits for itself, so the flag sits above them.
constexpr uint32_t kBoundBlocksPlayers = 1u << 16;

// A push correction goes out for an accumulated impulse this strong.
constexpr float kStrongPush = 50.0f;
// A correction's velocity is cut to this length.
constexpr float kCorrectionSpeedLimit = 1000.0f;
// Pushes and corrections come at most this often (seconds).
constexpr double kPushInterval = 0.25;
// The game command a push correction travels as.
constexpr int32_t kCommandPushCorrection = 7;
// The squared distance (2 units) up to which a client's reported position
// is close enough for the server's own motion state to stand.
constexpr double kCorrectionErrorSquared = 4.0;

// The factor of a push on a model type of `mass` (percent-like; 0 leaves
// the push alone, 100 as well).
float pushScale(float mass);

// Seconds from `since` to `now` on the game clock; a difference of
// 0xC0000000 ticks or more is negative.
double secondsBetween(u_Time now, u_Time since);
// A push or correction at `now` follows the last one at `last` soon enough
// to be dropped.
bool tooSoonAfter(u_Time now, u_Time last);

// The payload of game command 7: the position and the velocity packed, then
// the 16-bit stamp high byte first. The velocity is cut to 1000 and, with
// `snap`, put on the 1/8 grid; one that is not a number goes as zero.
std::vector<uint8_t> pushCorrectionPayload(const vec3& position, vec3 velocity, uint16_t stamp, bool snap);

// The server's own motion state stands for the owning client while the
// error is at most 2 units; an error that is not a number does not.
inline bool serverStateStands(double errorSquared) { return errorSquared <= kCorrectionErrorSquared; }

// The fall values of a player type (whole numbers, compared as floats).
struct tvx_FallRule {
    float minFallVel = 0;
    float nonDamageFallVel = 0;
    float fallHealthDamage = 0;
    float fallStaminaDamage = 0;
};

struct tvx_FallOutcome {
    enum Kind { None, Pain, Damage } kind = None;
    float health = 0;
    float stamina = 0;
};

// A landing with squared impact speed `speedSquared` (2·g·h): damage above
// min_fall_vel by the amounts per unit of excess, a painless reaction above
// non_damage_fall_vel, else nothing.
tvx_FallOutcome fallOutcome(const tvx_FallRule& rule, double speedSquared);
