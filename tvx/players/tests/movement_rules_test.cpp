// The shapes of a player's collision bound, the rules of pushes and push
// corrections, the fall outcomes, and the server's check of reported moves.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tvx/framework/api_clock.h"
#include "tvx/models/packed_vector.h"
#include "tvx/players/movement/move_check.h"
#include "tvx/players/movement/player_bounds.h"
#include "tvx/players/movement/push_rules.h"

// Points 0 to 7 form the upper ring, 8 to 15 the lower ring and 16 the single foot point. The
// assertions on fixed indices pin that order, and the collapsed box below depends on it when it
// takes only the first nine points.
TEST(MovementBounds, TheStandingShapeIsAnOctagonalPrismWithABevelledFoot) {
    const tvx_TypeBox box{-32, 32, -32, 32, 0, 72};
    const std::vector<vec3> p = standingPoints(box);
    ASSERT_EQ(p.size(), 17u);
    // A regular octagon cut from a square of side w loses c at each corner, where the side left, w
    // - 2c, equals the diagonal c × √2. That gives c = w / (2 + √2); for w = 64 the sides are
    // about 26.51 long.
    const float cut = 64 / (2 + std::sqrt(2.0f));
    EXPECT_NEAR(cut, 18.745f, 1e-3);
    EXPECT_NEAR(p[0].x, -32 + cut, 1e-4);
    EXPECT_EQ(p[0].y, -32.0f);
    EXPECT_NEAR(p[3].y, 32 - cut, 1e-4);
    EXPECT_EQ(p[6].x, -32.0f);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(p[i].z, 72.0f) << i;
    // The lower ring is cut by about 4.6497, 16.125 above the feet.
    EXPECT_NEAR(p[8].x, -32 + 4.6497f, 1e-3);
    EXPECT_NEAR(p[13].x, -32 + 4.6497f, 1e-3);
    EXPECT_NEAR(p[10].y, -32 + 4.6497f, 1e-3);
    for (int i = 8; i < 16; ++i) EXPECT_EQ(p[i].z, 16.125f) << i;
    EXPECT_EQ(p[16], (vec3{0, 0, 0}));
    // The side slope: 1.02 × the angle of the edge from point 8 to point 0.
    const float expected = 1.02f * std::atan((cut - 4.6497f) / (72 - 16.125f));
    // The lower ring is cut less than the upper one, so the edge leans inward by about 14.095 over
    // a rise of 55.875. The angle is about 0.2471 rad, and 0.2521 after the factor.
    EXPECT_NEAR(sideSlopeOf(p[8], p[0]), expected, 1e-4);

    // A box: eight corners, upright sides.
    const std::vector<vec3> c = boxCorners(box);
    // Corner order counts z fastest, then y, then x: index 1 differs from 0 in z only, and index 6
    // has the largest x and y with the smallest z. Callers can therefore read the minimum from
    // corner 0 and the maximum from corner 7.
    ASSERT_EQ(c.size(), 8u);
    EXPECT_EQ(c[0], (vec3{-32, -32, 0}));
    EXPECT_EQ(c[1], (vec3{-32, -32, 72}));
    EXPECT_EQ(c[6], (vec3{32, 32, 0}));
    EXPECT_EQ(sideSlopeOf(c[0], c[1]), 0.0f);
}

// The box is the joints' extent widened by the upper ring and point 8. Point 8 lies 16.125 above
// the bottom, at -36 + 16.125 = -19.875, so the foot at -36 does not pull the box down; only a
// joint can, as in the second case.
TEST(MovementBounds, TheCollapsedBoxHoldsTheJointsAndTheTopOfTheStandingShape) {
    const tvx_TypeBox box{-16, 16, -16, 16, -36, 36};
    const std::vector<vec3> standing = standingPoints(box);
    struct Case {
        const char* what;
        std::vector<vec3> joints;
        tvx_TypeBox expected;
    };
    const float c = 15.875f / (2 + std::sqrt(2.0f));
    const std::vector<Case> cases = {
        // Joints inside: the upper ring down to the first lower point.
        {"joints inside", {{0, 0, 0}, {3, 3, 10}}, {-16, 16, -16, 16, -19.875f, 36}},
        {"joints beyond", {{40, 0, -36}, {0, -50, 0}}, {-16, 40, -50, 16, -36, 36}},
        // The lower ring's first point (-16 + c, -16) is the only one taken.
        {"no joints", {}, {-16, 16, -16, 16, -19.875f, 36}},
    };
    (void)c;
    for (const Case& k : cases) {
        const std::vector<vec3> corners = collapsedCorners(k.joints, standing);
        ASSERT_EQ(corners.size(), 8u);
        // Two opposite corners fix the whole box, so comparing the first and the last is enough.
        EXPECT_EQ(corners[0], (vec3{k.expected.minX, k.expected.minY, k.expected.minZ})) << k.what;
        EXPECT_EQ(corners[7], (vec3{k.expected.maxX, k.expected.maxY, k.expected.maxZ})) << k.what;
    }
}

// The scale is 100 / mass: 200 halves a push and 50 doubles it. A mass of zero gives 1 instead of
// a division by zero.
TEST(MovementPushes, MassScalesAPushAndPushesComeAQuarterSecondApart) {
    EXPECT_EQ(pushScale(0), 1.0f);
    EXPECT_EQ(pushScale(100), 1.0f);
    EXPECT_EQ(pushScale(200), 0.5f);
    EXPECT_EQ(pushScale(50), 2.0f);
    const double ticks = gameClock().ticksPerSecond;
    const u_Time t0 = 1000000;
    EXPECT_TRUE(tooSoonAfter(t0 + u_Time(0.2 * ticks), t0));
    // The cast to whole ticks drops any fraction, so the extra tick puts the time surely past the
    // quarter second.
    EXPECT_FALSE(tooSoonAfter(t0 + u_Time(0.25 * ticks) + 1, t0));
    // A time before the last one (a difference of 0xC0000000 ticks or more)
    // is too soon.
    EXPECT_TRUE(tooSoonAfter(t0 - 5, t0));
    // This is the boundary value itself: a difference this large is read as a time before the last
    // push, not as a very long wait after it.
    EXPECT_TRUE(tooSoonAfter(t0 + 0xC0000000u, t0));
}

namespace {

// The client's reading of command 7.
bool readPushCorrection(const uint8_t* data, size_t length, vec3& position, vec3& velocity, uint16_t& stamp) {
    const uint8_t* p = data;
    const uint8_t* end = data + length;
    // The order is fixed: each successful read moves p past its vector, so the velocity is looked
    // for where the position ended. The stamp needs exactly two more bytes, and checking for them
    // first keeps the reads of p[0] and p[1] inside the record.
    if (!readPackedVector(position, &p, end) || !readPackedVector(velocity, &p, end) || end - p < 2) return false;
    // The high byte comes first, so 0x12 and 0x34 make 0x1234.
    stamp = uint16_t((p[0] << 8) | p[1]);
    return true;
}

}  // namespace

// Each payload is read back with the reader above, so a change to the order or width of the fields
// on one side shows here.
TEST(MovementPushes, ACorrectionCarriesPositionVelocityAndStamp) {
    struct Case {
        const char* what;
        vec3 velocity;
        bool snap;
        vec3 expected;
    };
    // The speed limit shortens the vector to a length of 1000. Snapping goes to the nearest eighth
    // in these cases: 0.3 × 8 = 2.4 becomes 2, which is 0.25. One component that is not a number
    // clears the whole velocity, so the valid y of 1 is lost too.
    const Case cases[] = {
        {"1500 is sent as 1000", {0, 1500, 0}, true, {0, 1000, 0}},
        {"below the limit", {30, 0, 40}, true, {30, 0, 40}},
        {"snapped to eighths", {0.3f, 0, 0}, true, {0.25f, 0, 0}},
        {"not snapped without a scene", {0.3f, 0, 0}, false, {0.3f, 0, 0}},
        {"not a number goes as zero", {std::nanf(""), 1, 0}, true, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes = pushCorrectionPayload(vec3{64, -8.5f, 24}, c.velocity, 0x1234, c.snap);
        // The stamp checks index back from the end, which would wrap around on a payload shorter
        // than two bytes.
        ASSERT_GE(bytes.size(), 3u);
        EXPECT_EQ(bytes[bytes.size() - 2], 0x12) << c.what;
        EXPECT_EQ(bytes[bytes.size() - 1], 0x34) << c.what;
        vec3 p, v;
        uint16_t stamp = 0;
        ASSERT_TRUE(readPushCorrection(bytes.data(), bytes.size(), p, v, stamp)) << c.what;
        EXPECT_EQ(p, (vec3{64, -8.5f, 24})) << c.what;
        EXPECT_NEAR(v.x, c.expected.x, 1e-4) << c.what;
        EXPECT_NEAR(v.y, c.expected.y, 1e-4) << c.what;
        EXPECT_NEAR(v.z, c.expected.z, 1e-4) << c.what;
        EXPECT_EQ(stamp, 0x1234);
        // Every cut of the record fails to read.
        for (size_t n = 0; n < bytes.size(); ++n)
            EXPECT_FALSE(readPushCorrection(bytes.data(), n, p, v, stamp)) << c.what << " cut at " << n;
    }
}

// The argument is the squared distance between the two states, so the limit of two units is 4 and
// 2.01 units arrive as 4.0401.
TEST(MovementPushes, TheCorrectionRuleStandsUpToTwoUnits) {
    EXPECT_TRUE(serverStateStands(2.0 * 2.0));
    EXPECT_FALSE(serverStateStands(2.01 * 2.01));
    EXPECT_TRUE(serverStateStands(0));
    // Comparisons with NaN are false, so the rule has to accept small distances rather than reject
    // large ones; written the other way round, an undefined distance would count as agreement.
    EXPECT_FALSE(serverStateStands(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(serverStateStands(std::numeric_limits<double>::infinity()));
}

// The rule's values are the damage threshold, the pain threshold, and the health and stamina lost
// per 100 u/s above the damage threshold. At 1000 the excess is 400, which costs 4 × 50 = 200
// health and 4 × 20 = 80 stamina. Both thresholds are exclusive.
TEST(MovementLanding, FallsHurtAboveTheTypesThresholds) {
    const tvx_FallRule rule{600, 400, 50, 20};
    struct Case {
        double speed;
        tvx_FallOutcome::Kind kind;
        float health, stamina;
    };
    const Case cases[] = {
        {0, tvx_FallOutcome::None, 0, 0},        {400, tvx_FallOutcome::None, 0, 0},
        {400.5, tvx_FallOutcome::Pain, 0, 0},    {600, tvx_FallOutcome::Pain, 0, 0},
        {700, tvx_FallOutcome::Damage, 50, 20},  {1000, tvx_FallOutcome::Damage, 200, 80},
    };
    for (const Case& c : cases) {
        // The function takes the square of the speed, so the case's speed is squared here.
        const tvx_FallOutcome out = fallOutcome(rule, c.speed * c.speed);
        EXPECT_EQ(out.kind, c.kind) << c.speed;
        EXPECT_NEAR(out.health, c.health, 1e-3) << c.speed;
        EXPECT_NEAR(out.stamina, c.stamina, 1e-3) << c.speed;
    }
    // A square cannot be negative, but such an input, like NaN, must still give no outcome rather
    // than damage computed from an invalid root.
    EXPECT_EQ(fallOutcome(rule, -5).kind, tvx_FallOutcome::None);
    EXPECT_EQ(fallOutcome(rule, std::nan("")).kind, tvx_FallOutcome::None);
}

namespace {

// A wall filling x in [100, 110].
bool wallBetween(const vec3& from, const vec3& to, void*) {
    const float lo = std::fmin(from.x, to.x), hi = std::fmax(from.x, to.x);
    // Two ranges overlap when each begins before the other ends. Only x counts, and touching a
    // face is a hit: a move from 0 to 105 ends inside, one from 0 to 200 spans the wall, and both
    // are blocked.
    return hi >= 100 && lo <= 110;
}

}  // namespace

// A check runs in a fixed order: placeAt sets the start, advance adds time, check judges without
// moving anything, and take accepts the position. The allowance is speed × time × 1.25 + 2, with
// separate speeds for sideways, upward and downward movement.
TEST(MovementCheck, AReportedMoveMustFitTheSpeedsTheTimeAndTheLevel) {
    const tvx_MoveLimits limits{400, 300};
    const vec3 from{0, 0, 0};
    struct Case {
        const char* what;
        vec3 to;
        double seconds;
        tvx_MoveCheck::Verdict verdict;
    };
    using V = tvx_MoveCheck::Verdict;
    const float nan = std::nanf("");
    // The downward speed is 1000, so 0.1 s allows 1000 × 0.1 × 1.25 + 2 = 127. The wall cases get
    // a full second, which allows 502, so that the distance passes and the wall alone decides. In
    // the case off the world the huge time does not help, because the time counted stops at one
    // second.
    const Case cases[] = {
        {"a run", {40, 0, 0}, 0.1, V::Taken},
        // 400 × 0.1 × 1.25 + 2 = 52.
        {"a run at the margin", {52, 0, 0}, 0.1, V::Taken},
        {"beyond the margin", {52.1f, 0, 0}, 0.1, V::TooFar},
        {"a step of 10,000", {10000, 0, 0}, 0.1, V::TooFar},
        {"a 1 ms stamp's worth of a long way", {30, 0, 0}, 0.001, V::TooFar},
        // Up: the larger of a jump's most (1.25 × 300) and a climb at the
        // run speed.
        {"a climb up", {0, 0, 52}, 0.1, V::Taken},
        {"higher than a climb", {0, 0, 52.5f}, 0.1, V::TooFar},
        {"a fall at the speed limit", {0, 0, -127}, 0.1, V::Taken},
        {"faster than the fall limit", {0, 0, -128}, 0.1, V::TooFar},
        {"into a wall", {105, 0, 0}, 1.0, V::ThroughSolid},
        {"through a wall", {200, 0, 0}, 1.0, V::ThroughSolid},
        {"not a number", {nan, 0, 0}, 0.1, V::NotFinite},
        {"infinite", {0, std::numeric_limits<float>::infinity(), 0}, 0.1, V::NotFinite},
        {"off the world", {0, 0, -3e6f}, 1e6, V::TooFar},
        // A client silent for 5 s gets a second's worth: 400 × 1.25 + 2.
        {"after a long silence", {0, 502, 0}, 5, V::Taken},
        {"farther after a long silence", {0, 503, 0}, 5, V::TooFar},
    };
    for (const Case& c : cases) {
        // A new object for each case keeps time and position from leaking into the next one.
        tvx_MoveCheck check;
        check.placeAt(from);
        check.advance(c.seconds);
        EXPECT_EQ(check.check(c.to, limits, wallBetween, nullptr), c.verdict) << c.what;
    }
    // A jump's most: 1.25 × 400 × 0.1 × 1.25 + 2.
    for (float z : {64.5f, 64.6f}) {
        // With a run speed of only 100 the jump's 1.25 × 400 = 500 is the larger upward speed, the
        // reverse of the climb cases above. The two heights lie on either side of the resulting
        // 64.5.
        tvx_MoveCheck check;
        check.placeAt(from);
        check.advance(0.1);
        EXPECT_EQ(check.check(vec3{0, 0, z}, tvx_MoveLimits{100, 400}, nullptr, nullptr),
                  z == 64.5f ? V::Taken : V::TooFar);
    }
    // An impulse the server gave allows its speed on top until the player
    // stands again.
    tvx_MoveCheck check;
    check.placeAt(from);
    check.addImpulse(600);
    check.advance(0.1);
    // The impulse raises the speed to 400 + 600, which allows 127 in 0.1 s; without it the limit
    // would be 52.
    EXPECT_EQ(check.check(vec3{120, 0, 0}, limits, nullptr, nullptr), V::Taken);
    // The true says that the player stands, which ends the impulse's allowance, so the next 120
    // units are judged by the run speed alone.
    check.take(vec3{120, 0, 0}, true);
    check.advance(0.1);
    EXPECT_EQ(check.check(vec3{240, 0, 0}, limits, nullptr, nullptr), V::TooFar);
    // Time accumulates until a position is taken.
    check.advance(0.2);
    // The refused check used up no time: 0.1 + 0.2 s allow at least 400 × 0.3 × 1.25 + 2 = 152,
    // enough for the 120 units.
    EXPECT_EQ(check.check(vec3{240, 0, 0}, limits, nullptr, nullptr), V::Taken);
}

TEST(MovementCheck, AReportIsNewWhenItsStampOrItsPositionChanges) {
    tvx_MoveCheck check;
    const vec3 at{5, 0, 0};
    EXPECT_TRUE(check.isNewReport(7, at));
    // Taking a report stores its stamp along with its position; a repeat must match both to be
    // ignored.
    check.take(at, true, 7);
    EXPECT_FALSE(check.isNewReport(7, at));
    EXPECT_TRUE(check.isNewReport(8, at));
    // A client keeping its stamp cannot move unchecked.
    EXPECT_TRUE(check.isNewReport(7, vec3{500, 0, 0}));
}

// Time that an accepted move did not need is carried over, so two reports arriving close together
// are not refused merely because the second had little time of its own.
TEST(MovementCheck, ReportsTakenAMomentApartAreJudgedByTheTimeTheySpanTogether) {
    const tvx_MoveLimits limits{400, 300};
    using V = tvx_MoveCheck::Verdict;
    struct Case {
        const char* what;
        float first;  // along x after 0.1 s
        float second;  // 2 ms later
        V verdict;
    };
    // The first move needs (first - 2) / 500 s of its 0.1 s; the rest and
    // the 2 ms allow 500 × (rest + 0.002) + 2.
    const Case cases[] = {
        {"a short first move", 20, 54, V::Taken},
        {"a short first move and too far", 20, 56, V::TooFar},
        {"a first move that used it all", 52, 56, V::TooFar},
        {"the margin alone after it", 52, 54, V::Taken},
    };
    for (const Case& c : cases) {
        tvx_MoveCheck check;
        check.placeAt(vec3{0, 0, 0});
        check.advance(0.1);
        ASSERT_EQ(check.check(vec3{c.first, 0, 0}, limits, nullptr, nullptr), V::Taken) << c.what;
        check.take(vec3{c.first, 0, 0}, true);
        // After a first move to 20, which needs 0.036 s, 0.064 s are left; with these 2 ms they
        // allow 500 × 0.066 + 2 = 35, so the limit is 55. After a first move to 52 nothing is
        // left, and 2 ms allow 3 units, again up to 55.
        check.advance(0.002);
        EXPECT_EQ(check.check(vec3{c.second, 0, 0}, limits, nullptr, nullptr), c.verdict) << c.what;
    }
    // Never more than a second, and nothing from before a placement or
    // from a position taken unchecked.
    tvx_MoveCheck check;
    check.placeAt(vec3{0, 0, 0});
    check.advance(5);
    ASSERT_EQ(check.check(vec3{0, 0, 0}, limits, nullptr, nullptr), V::Taken);
    // A move of no length needs no time, so the whole allowance is carried over, but as one second
    // and not as the five that passed.
    check.take(vec3{0, 0, 0}, true);
    check.advance(0.001);
    EXPECT_EQ(check.check(vec3{503, 0, 0}, limits, nullptr, nullptr), V::TooFar);
    EXPECT_EQ(check.check(vec3{502, 0, 0}, limits, nullptr, nullptr), V::Taken);
    // Placing the player drops the carried time: the millisecond that follows allows 2.5 units,
    // less than the 3 asked for.
    check.placeAt(vec3{0, 0, 0});
    check.advance(0.001);
    EXPECT_EQ(check.check(vec3{3, 0, 0}, limits, nullptr, nullptr), V::TooFar);
    check.advance(0.5);
    // No check of this position came first, so the half second before it is not carried over and
    // the limit is 2.5 units again.
    check.take(vec3{0, 0, 0}, true);
    check.advance(0.001);
    EXPECT_EQ(check.check(vec3{3, 0, 0}, limits, nullptr, nullptr), V::TooFar);
}

// The optional last argument of check adds the command's own step to the stored time for that one
// call.
TEST(MovementCheck, ADiscreteCommandIsCheckedWithTheTimeOfItsStep) {
    const tvx_MoveLimits limits{400, 300};
    tvx_MoveCheck check;
    check.placeAt(vec3{0, 0, 0});
    check.advance(0.05);
    // 400 × (0.05 + 0.05) × 1.25 + 2 = 52; the time ahead is never stored.
    EXPECT_EQ(check.check(vec3{52, 0, 0}, limits, nullptr, nullptr, 0.05), tvx_MoveCheck::Verdict::Taken);
    // The stored 0.05 s alone allow 27 units, which shows that the step given in the call before
    // was not kept.
    EXPECT_EQ(check.check(vec3{52, 0, 0}, limits, nullptr, nullptr), tvx_MoveCheck::Verdict::TooFar);
    // A negative step must not widen the allowance.
    EXPECT_EQ(check.check(vec3{52, 0, 0}, limits, nullptr, nullptr, -1), tvx_MoveCheck::Verdict::TooFar);
}

// A correction stays pending until a confirmation within 2 units of it arrives, the limit
// included. A refused one changes neither the pending state nor the last taken position, so the
// client can still confirm properly afterwards.
TEST(MovementCheck, OnlyAConfirmationFromTheCorrectedPlaceEndsACorrection) {
    using V = tvx_MoveCheck::Verdict;
    const vec3 corrected{100, 50, 36};
    struct Case {
        const char* what;
        bool sent;
        vec3 confirmed;
        V verdict;
    };
    const Case cases[] = {
        {"at the corrected place", true, corrected, V::Taken},
        {"on the wire's grid near it", true, {101.875f, 50, 36}, V::Taken},
        {"2 units off", true, {100, 52, 36}, V::Taken},
        {"farther off", true, {100, 52.01f, 36}, V::TooFar},
        {"a far point", true, {9000, 50, 36}, V::TooFar},
        {"not a number", true, {std::nanf(""), 50, 36}, V::NotFinite},
        {"with no correction sent", false, corrected, V::Unasked},
    };
    for (const Case& c : cases) {
        tvx_MoveCheck check;
        check.placeAt(vec3{0, 0, 36});
        if (c.sent) check.correctionSent(corrected);
        EXPECT_EQ(check.confirm(c.confirmed), c.verdict) << c.what;
        const bool taken = c.verdict == V::Taken;
        // A confirmation that is too far off or not finite leaves the correction open; where none
        // was sent, nothing is pending either way.
        EXPECT_EQ(check.correctionPending(), c.sent && !taken) << c.what;
        // The reports go on from the confirmed place, or from the old one.
        EXPECT_EQ(check.lastTaken(), (taken ? c.confirmed : vec3{0, 0, 36})) << c.what;
    }
    // A second confirmation of the same correction is not asked for, and a
    // placement (a spawn) ends a pending one.
    tvx_MoveCheck check;
    check.correctionSent(corrected);
    EXPECT_EQ(check.confirm(corrected), V::Taken);
    // The first confirmation used the correction up, so the same place is refused although it
    // still matches.
    EXPECT_EQ(check.confirm(corrected), V::Unasked);
    check.correctionSent(corrected);
    check.placeAt(vec3{0, 0, 36});
    EXPECT_EQ(check.confirm(corrected), V::Unasked);
}

TEST(MovementCheck, TheVelocityIsTimedByTheClientOnlyNearTheServersTime) {
    struct Case {
        double client, server, expected;
    };
    // The client's interval counts up to twice the server's, so 0.066 is used and 0.067 is not.
    // Below, 0.02 is still used but 0.016, less than half, is not. An interval of zero falls back
    // to the server's, so it never becomes the time a velocity is computed over.
    const Case cases[] = {{0.033, 0.033, 0.033}, {0.02, 0.033, 0.02}, {0.016, 0.033, 0.033},
                          {0.066, 0.033, 0.066}, {0.067, 0.033, 0.033}, {0.001, 0.033, 0.033}, {0, 0.033, 0.033}};
    for (const Case& c : cases)
        EXPECT_EQ(tvx_MoveCheck::velocityInterval(c.client, c.server), c.expected) << c.client;
}

// A fall is known from two sources, the client's report through claimFall and the positions given
// to take, and they can arrive in either order. Each call returns the height to apply now, or 0 if
// an earlier one already covers it.
TEST(MovementCheck, AFallHurtsOnceByTheLongerOfWhatTheClientSaysAndTheServerSaw) {
    struct Case {
        const char* what;
        float reportedBefore;  // a kind 3 before the landing position; < 0 none
        float reportedAfter;   // one after it
        float expectedAtLanding, expectedAfter;
    };
    // The positions rise to 140 and land at 20: a fall of 120.
    const Case cases[] = {
        {"no report", -1, -1, 120, 0},
        {"a shorter report first", 30, -1, 120, 0},
        {"a longer report first", 150, -1, 0, 0},
        {"the same report after", -1, 120, 120, 0},
        {"a longer report after", -1, 200, 120, 200},
    };
    for (const Case& c : cases) {
        tvx_MoveCheck check;
        check.placeAt(vec3{0, 0, 100});
        // Standing at 100 gives the fall its starting height before the player rises.
        check.take(vec3{0, 0, 100}, true);
        // The fall is measured from the highest point, 140, and not from the ground left at 100.
        // Positions in the air return 0 because the fall is not settled until the landing.
        for (float z : {110.0f, 140.0f, 90.0f, 40.0f}) EXPECT_EQ(check.take(vec3{0, 0, z}, false), 0.0f);
        float claimed = 0;
        if (c.reportedBefore >= 0) claimed = check.claimFall(c.reportedBefore);
        const float landed = check.take(vec3{0, 0, 20}, true);
        EXPECT_EQ(landed, c.expectedAtLanding) << c.what;
        // Whichever call returns the height, the larger of the two values is the longer fall. A
        // report of 30 does not reduce the landing's 120, while one of 150 makes the landing
        // return 0.
        EXPECT_EQ(std::fmax(claimed, landed), std::fmax(c.reportedBefore, 120.0f)) << c.what;
        if (c.reportedAfter >= 0) {
            // A report after the landing counts only if it is longer than the 120 already
            // returned, and then with its whole height: 200, not the difference of 80.
            EXPECT_EQ(check.claimFall(c.reportedAfter), c.expectedAfter) << c.what;
        }
        // Standing on, there is no fall.
        EXPECT_EQ(check.take(vec3{0, 0, 20}, true), 0.0f) << c.what;
    }
}

TEST(MovementCheck, OnlyPositionsLandingsResynchronisationsAndConfirmationsComeFromAClient) {
    // The range runs past both ends of the accepted kinds, so negative and unlisted values are
    // shown to be refused too.
    for (int kind = -2; kind < 10; ++kind)
        EXPECT_EQ(clientMayRecord(kind), kind == 0 || kind == 3 || kind == 4 || kind == 6) << kind;
}
