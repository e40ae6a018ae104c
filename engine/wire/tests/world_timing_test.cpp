#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "engine/wire/wire_world_timing.h"
#include "platform/files.h"
#include "vorn2/journal.h"

namespace {

constexpr double kMs = 0.001;

wire_TickPacer pacerAt(uint32_t t, bool sleep) {
    wire_TickPacer p;
    p.setTimer(0.05, sleep, t, 1000.0);
    return p;
}

}  // namespace

TEST(TickPacer, PeriodIsTruncatedTicks) {
    wire_TickPacer p;
    p.setTimer(0.05, true, 7, 1000.0);
    EXPECT_EQ(p.tickPeriod, 50u);
    EXPECT_EQ(p.tickBase, 7u);
    EXPECT_TRUE(p.sleepMode);
    p.setTimer(0.0159, false, 0, 1000.0);
    EXPECT_EQ(p.tickPeriod, 15u);
    p.setTimer(-1.0, true, 0, 1000.0);
    EXPECT_EQ(p.tickPeriod, 0u);
}

TEST(TickPacer, WithoutPeriodEveryFrameSyncs) {
    wire_TickPacer p;
    p.syncFlag = false;
    EXPECT_EQ(p.advance(12345, kMs), 0u);
    EXPECT_TRUE(p.syncFlag);
}

TEST(TickPacer, SleepModeSleepsTheRestOfThePeriod) {
    // Also across the wrap of the 32-bit tick count.
    for (uint32_t t : {1000u, 0xFFFFFFF0u}) {
        wire_TickPacer p = pacerAt(t, true);
        EXPECT_EQ(p.advance(t + 20, kMs), 30u);
        EXPECT_TRUE(p.syncFlag);
        EXPECT_EQ(p.tickBase, t + 50);
    }
}

TEST(TickPacer, LateFrameInSleepModeSkipsWholePeriods) {
    uint32_t t = 500;
    wire_TickPacer p = pacerAt(t, true);
    EXPECT_EQ(p.advance(t + 175, kMs), 0u);
    EXPECT_EQ(p.tickBase, t + 200);
    EXPECT_TRUE(p.syncFlag);
    // Exactly on time: no sleep, the base stays at now.
    wire_TickPacer q = pacerAt(t, true);
    EXPECT_EQ(q.advance(t + 50, kMs), 0u);
    EXPECT_EQ(q.tickBase, t + 50);
}

TEST(TickPacer, WithoutSleepModeSyncsOncePerTick) {
    uint32_t t = 0xFFFFFFD0u;  // wraps during the run
    wire_TickPacer p = pacerAt(t, false);
    struct Step {
        uint32_t at;
        bool sync;
    };
    const std::vector<Step> steps = {{20, true},  {40, false}, {60, true},
                                     {80, false}, {100, false}, {120, true}};
    for (const Step& s : steps) {
        EXPECT_EQ(p.advance(t + s.at, kMs), 0u);
        EXPECT_EQ(p.syncFlag, s.sync) << "at t+" << s.at;
    }
}

TEST(BandwidthSplit, MaxMinFair) {
    struct Case {
        int total;
        std::vector<int> demands;
        std::vector<int> shares;
    };
    const std::vector<Case> cases = {
        {2500, {1000, 1000}, {1000, 1000}},
        {2500, {1000, 3000}, {1000, 1500}},
        {2500, {1000000, 1000000, 1000000}, {834, 833, 833}},
        {2500, {}, {}},
        {0, {10, 10}, {0, 0}},
        {2, {10, 10, 10}, {1, 1, 0}},
        {100, {5, 200, 7}, {5, 88, 7}},
        // Demands of 0 or less take nothing and the split still ends.
        {2500, {0}, {0}},
        {2500, {-5, 1000}, {0, 1000}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wire_distributeBandwidth(c.total, c.demands), c.shares)
            << "total " << c.total << ", " << c.demands.size() << " demands";
    }
}

TEST(TickPacer, PacesFramesAndReplaysWithoutSleeping) {
    std::string journal = testing::TempDir() + "world_timing.jrn";
    auto run = [](wire_TickPacer& p) {
        auto start = std::chrono::steady_clock::now();
        wire_setTimer(p, 0.05, true);
        for (int frame = 0; frame < 4; ++frame) wire_sleep(p);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    ASSERT_TRUE(jopen(journal.c_str(), 1));
    wire_TickPacer recorded;
    double live = run(recorded);
    jclose();
    EXPECT_GE(live, 0.19);
    EXPECT_TRUE(recorded.syncFlag);

    ASSERT_TRUE(jopen(journal.c_str(), 0));
    wire_TickPacer replayed;
    double replay = run(replayed);
    jclose();
    EXPECT_LT(replay, 0.1);
    EXPECT_EQ(replayed.tickBase, recorded.tickBase);
    EXPECT_EQ(replayed.tickPeriod, recorded.tickPeriod);
    plat::removeFile(journal.c_str());
}
