#pragma once
// The server's check of what a client reports of its own player's motion:
// a position is taken only when it is a number, when the move from the last
// position taken fits what the player could have covered in the server's
// own elapsed time, and when its path does not pass through the level's
// solid geometry. The check also keeps the highest point of a fall from the
// positions it took, so that a landing the client does not report (or
// reports as shorter) still hurts.
#include <cstdint>
#include <limits>

#include "tvx/framework/vec3.h"

// Movement-command kinds a client's queue may carry to the server: a
// position, a landing, a re-synchronisation and the confirmation of a push
// correction. Teleports, effects and unknown kinds from a client are dropped.
bool clientMayRecord(int32_t kind);

// The speeds a player may move at, as the server knows them.
struct tvx_MoveLimits {
    float runSpeed = 0;         // with its multipliers
    float jumpSpeed = 0;        // with its multipliers
};

class tvx_MoveCheck {
public:
    enum class Verdict { Taken, NotFinite, TooFar, ThroughSolid, Unasked };

    // Margins on the speeds and on the distance.
    static constexpr double kSpeedMargin = 1.25;
    static constexpr double kDistanceMargin = 2.0;
    // Positions beyond this are refused whatever the speeds.
    static constexpr float kWorldLimit = 1048576.0f;
    // A client silent for longer gets no more time than this for its next
    // move, so that it cannot hold back its reports and then jump far.
    static constexpr double kMostSeconds = 1.0;

    // The position the server placed the player at: spawn, teleport,
    // a confirmed correction. Ends any correction pending.
    void placeAt(const vec3& at);
    // The server's elapsed time since its last frame.
    void advance(double seconds) { elapsed_ += seconds; }
    // A report is new when its stamp or its position differs from those of
    // the last position taken: a changed position under an old stamp is
    // checked too.
    bool isNewReport(uint16_t stamp, const vec3& at) const { return !placed_ || stamp != stamp_ || !(at == last_); }
    // An impulse the server gave the player: it may move that much faster
    // until it is next on the ground.
    void addImpulse(float length);

    // The verdict on a reported position. `solidBetween` answers whether the
    // straight path between two points crosses solid level geometry (or ends
    // inside it); null skips that test. `ahead` is time of the step under
    // way that the elapsed time does not hold yet (a discrete command's
    // vector is checked before its step's time is counted).
    using SolidTest = bool (*)(const vec3& from, const vec3& to, void* context);
    Verdict check(const vec3& reported, const tvx_MoveLimits& limits, SolidTest solidBetween, void* context,
                  double ahead = 0);
    // A position taken, with the player's ground state as it reports it;
    // at a landing, the height of the fall the positions show (from the
    // highest point since the player left the ground) when no report of the
    // same fall claimed as much, else 0.
    float take(const vec3& at, bool onGround, uint16_t stamp = 0);
    // A fall of `height` the client reports (kind 3): the height, when it
    // is more than this fall has claimed so far, else 0. So each fall hurts
    // once, by the longer of what the client says and what the server saw.
    float claimFall(float height);

    // A push correction put the player at `at`: only a confirmation from
    // there ends it.
    void correctionSent(const vec3& at);
    bool correctionPending() const { return pending_; }
    // The verdict on a client's confirmation of a correction (kind 6): taken
    // only while one is pending and from within the distance margin of the
    // corrected place; the check then goes on from the confirmed place.
    Verdict confirm(const vec3& at);

    // The seconds a velocity is measured over: the client's stamp delta
    // when it lies between half and twice the server's own elapsed time,
    // else the server's.
    static double velocityInterval(double clientSeconds, double serverSeconds);

    bool placed() const { return placed_; }
    const vec3& lastTaken() const { return last_; }
    double elapsed() const { return elapsed_; }

private:
    vec3 last_{0, 0, 0};
    vec3 corrected_{0, 0, 0};
    double elapsed_ = 0;
    // The time a taken move did not need counts for the next (up to the
    // same most): two reports the server happens to take a moment apart
    // are judged by the time they span together.
    double carry_ = 0;
    // What the last position checked needed of the allowance; all of it
    // for a position taken unchecked.
    static constexpr double kAll = std::numeric_limits<double>::infinity();
    double needed_ = kAll;
    float impulse_ = 0;
    float highest_ = 0;
    float claimed_ = 0;
    uint16_t stamp_ = 0;
    bool placed_ = false;
    bool falling_ = false;
    bool pending_ = false;
};
