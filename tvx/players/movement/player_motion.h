#pragma once
// The player physics of one step, apart from the controller that runs it:
// acceleration towards the wished velocity on the ground, limited air
// control, jumping, climbing, flying, gravity, impulses, the fall speed
// limit, and the planes a step is clipped against. The controller keeps one
// tvx_PlayerMotion and hands it what the step needs; everything here is
// plain arithmetic, so the same step gives the same result on every machine.
#include <cstdint>
#include <vector>

#include "tvx/framework/vec3.h"

// Contact normals with at least this z are ground a player stands on.
constexpr float kGroundNormalZ = 0.7012f;
// The game-wide constants of walking.
constexpr float kGroundAcceleration = 10000.0f;
constexpr float kStoppingFactor = 0.05f;
// Change of the horizontal velocity per second a player steers in the air.
constexpr float kAirControl = 200.0f;
constexpr float kFallSpeedLimit = 1000.0f;
// A jump needs this long since the last one.
constexpr float kJumpInterval = 0.25f;

// Which of the four velocity rules a step runs.
enum class tvx_MoveSituation { Flying, OnGround, Climbing, Airborne };

// What the input sampler (or a computer opponent's orders) wishes.
struct tvx_MoveWish {
    vec3 velocity{0, 0, 0};
    bool jump = false;
    vec3 forward{0, 1, 0};
};

// The motion state a player's controller carries between steps (the
// controller is one: it derives from this).
struct tvx_PlayerMotion {
    vec3 velocity{0, 0, 0};
    vec3 pendingImpulse{0, 0, 0};
    vec3 velocityBeforeClipping{0, 0, 0};
    // External acceleration; its z takes the gravity during a landing check.
    vec3 acceleration{0, 0, 0};
    uint8_t impulseReplaces = 0;
    float gravity = 0.0f;
    float jumpSpeed = 300.0f;
    float walkSpeed = 100.0f;
    float runSpeed = 300.0f;
    uint8_t onGround = 0;
    uint8_t wasOnGround = 0;
    uint8_t flying = 0;
    uint8_t airborne = 1;
    // Set to 2 by a climbing contact, one less after each motion update.
    int32_t climbing = 0;
    int32_t climbAbility = 1;
    float jumpTimer = 0.25f;

    // The flags of a step's start: flying as given, climbing only with the
    // ability, on ground and climbing end being airborne, climbing is not
    // standing.
    tvx_MoveSituation settle(bool nowFlying);

    // What the velocity rules need of the caller.
    struct Step {
        double dt = 0;
        // The owner of the controller simulates; a remote copy replays.
        bool local = true;
        // Movement mode 5: an opponent on the server walks without the
        // ground acceleration limit.
        bool computerDriven = false;
        // The jump speed with its multipliers (getJumpSpeed), read only
        // when a jump is requested; never below 0.
        float jumpSpeed = 0;
        // The contact planes of the step (a climbing jump needs a free
        // forward direction).
        const std::vector<vec3>* planes = nullptr;
    };

    struct Outcome {
        // The step's acceleration: the motion's, with gravity while airborne.
        vec3 acceleration{0, 0, 0};
        // A jump was made: the version's jump count rises once.
        bool jumped = false;
    };
    // The velocity by situation, then the pending impulse and the jump's
    // vertical speed.
    Outcome applyWish(tvx_MoveSituation situation, const tvx_MoveWish& wish, const Step& step);
    // The position the step reaches from `from`, the
    // velocity after the acceleration, the fall speed limit.
    vec3 integrate(const vec3& from, const vec3& stepAcceleration, double dt);

    // addImpulse: accumulates; `replace` stays set until the next step.
    void addImpulse(const vec3& v, bool replace);
    // The velocity a death carries on: the pending impulse replaces or adds.
    vec3 velocityWithImpulse() const;
    // The motion of a model freshly placed: airborne, nothing moving.
    void clear();
};

// The ground speed rule's limit of the velocity change: `ground` is the
// acceleration × dt of a local step or the acceleration of a remote one;
// stopping scales it by the speed's remap from 0.05 (200 u/s) to 0.8
// (400 u/s).
float groundChangeLimit(float ground, float speed, bool stopping);

// The unit normal a blocker at `other` adds for a player at `self`: along
// the axis of d = self − other with the largest magnitude (ties go to the
// later axis), signed as that component (−1 for 0).
vec3 blockerPlane(const vec3& self, const vec3& other);

// A contact normal as a standing player sees it: a steep one (0 < z ≤
// sin(side slope)) is a wall, made horizontal and unit (zero without a
// horizontal part).
vec3 wallAdjusted(const vec3& n, bool onGround, float sideSlope);

// Standing on ground: true when some normal has z ≥ 0.7012.
bool isGroundContact(const std::vector<vec3>& planes);

// Slope following of resolveMove: the velocity's z raised to follow the
// steepest ground plane it runs into (the last such plane decides).
void followSlope(const std::vector<vec3>& planes, vec3& v);
