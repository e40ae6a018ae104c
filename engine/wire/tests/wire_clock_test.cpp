/*
 * Drives the clocks from a timer whose value the tests set by hand through ClockScope. A clock
 * keeps its last sample until advanced, a game clock can follow an application clock and fall
 * behind it over a pause, and the global slots take one pair of clocks at a time.
 */
#include <gtest/gtest.h>

#include "engine/wire/tests/wire_world_doubles.h"
#include "engine/wire/wire_clock.h"

using namespace wire_test;

TEST(WireClock, FollowsTheTimerOnlyWhenAdvanced) {
    ClockScope clocks;
    wire_Clock c;
    ASSERT_TRUE(c.init());
    EXPECT_EQ(c.ticksPerSecond, 1000);
    EXPECT_EQ(c.sample(), clocks.clock.now);
    clocks.clock.now += 500;
    EXPECT_EQ(c.sample(), clocks.clock.now - 500);
    c.advance();
    EXPECT_EQ(c.sample(), clocks.clock.now);
}

TEST(WireClock, PauseAtHundredResumeTenSecondsLater) {
    ClockScope clocks;
    clocks.clock.now = 0;
    wire_Clock app, game;
    app.init();
    game.init();
    auto tick = [&](u_Time dt, bool paused) {
        clocks.clock.now += dt;
        app.advance();
        if (!paused) game.follow(app);
    };
    tick(100000, false);
    EXPECT_EQ(game.sample(), 100000u);
    game.mark();
    tick(10000, true);
    EXPECT_EQ(game.sample(), 100000u);
    // The application clock is at 110000 and the game clock at 100000, so resuming fixes a lag of
    // 10000 that later ticks keep.
    game.resumeAt(app.sample());
    EXPECT_EQ(game.sample(), 100000u);
    tick(3000, false);
    EXPECT_EQ(game.sample(), 103000u);
    EXPECT_EQ(app.sample(), 113000u);
    // Offsets stay right across the wrap of the tick count.
    clocks.clock.now = 0xFFFFFFF0u;
    tick(0x20, false);
    // The timer wraps from 0xFFFFFFF0 to 0x10, and unsigned subtraction carries the same lag
    // across zero.
    EXPECT_EQ(game.sample(), 0x10u - 10000u);
}

TEST(WireClock, SlotsHoldOneWorldsClocksAtATime) {
    ClockScope clocks;
    wire_Clock a, b, c, d;
    ASSERT_TRUE(wire_ClockSlots::install(&a, &b));
    EXPECT_EQ(gClockSlots[kClockApplication], &a);
    EXPECT_EQ(gClockSlots[kClockGame], &b);
    EXPECT_EQ(gClockSlots[kClockTimer], &clocks.clock);
    // A refused install must leave the first pair in place.
    EXPECT_FALSE(wire_ClockSlots::install(&c, &d));
    EXPECT_EQ(gClockSlots[kClockApplication], &a);
    wire_ClockSlots::restore();
    EXPECT_EQ(gClockSlots[kClockApplication], &clocks.clock);
    EXPECT_EQ(gClockSlots[kClockGame], &clocks.clock);
    EXPECT_FALSE(wire_ClockSlots::installed());
}
