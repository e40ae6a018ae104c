/*
 * Checks frame pacing from bare tick arithmetic up to a whole launcher run, along with the
 * bandwidth split and the setup of a world's transports. The first pacer tests pass tick values in
 * by hand, so they need no clock and can cross the 32-bit wrap. The world tests set a substitute
 * clock, while the journal tests really sleep, then repeat the same frames from the recording and
 * compare results and elapsed time.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/runtime/file_io.h"
#include "engine/wire/bridge_handles.h"
#include "engine/wire/tests/idp_test_support.h"
#include "engine/wire/tests/wire_world_doubles.h"
#include "engine/wire/wire_world_timing.h"
#include "platform/files.h"
#include "platform/process.h"
#include "tests/support/scratch_folder.h"
#include "vorn2/journal.h"
#include "vorn2/wire_world.h"

namespace {

constexpr double kMs = 0.001;

// The base is t and the period 50 ticks, 0.05 s at 1000 ticks per second; the tests below count
// their offsets from that base.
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
    // 0.0159 s is 15.9 ticks and gives 15: the fraction is dropped, not rounded.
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
        // For the second start, t + 20 wraps to 4 and the new base to 34, yet 30 ticks remain as
        // in the first case. The elapsed time has to come from an unsigned difference.
        wire_TickPacer p = pacerAt(t, true);
        EXPECT_EQ(p.advance(t + 20, kMs), 30u);
        EXPECT_TRUE(p.syncFlag);
        EXPECT_EQ(p.tickBase, t + 50);
    }
}

TEST(TickPacer, LateFrameInSleepModeSkipsWholePeriods) {
    uint32_t t = 500;
    wire_TickPacer p = pacerAt(t, true);
    // At t + 175 three periods have passed and the fourth is under way, so one call moves the base
    // to its end, t + 200. Advancing by a single period would leave the base behind and cause a
    // burst of catch-up frames.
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
    // A frame syncs when it is the first past a period boundary. The one at t + 100 lands exactly
    // on a boundary and does not sync yet; the one at t + 120 does.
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
    // A demand below the equal share is met in full and what it leaves goes to the rest: of 100,
    // the demands 5 and 7 leave 88 for the one of 200. Units that do not divide evenly go to the
    // earlier entries, so 2500 in three becomes 834, 833, 833.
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
    ScratchFolder scratch("timing");
    std::string journal = scratch.file("world_timing.jrn");
    // Both passes use this one function because a replay has to make the same timer and sleep
    // calls in the same order as the recording.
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
    // Four periods of 50 ms make 0.2 s; the bound leaves 10 ms for rounding.
    EXPECT_GE(live, 0.19);
    EXPECT_TRUE(recorded.syncFlag);

    ASSERT_TRUE(jopen(journal.c_str(), 0));
    wire_TickPacer replayed;
    double replay = run(replayed);
    jclose();
    EXPECT_LT(replay, 0.1);
    // The base derives from clock readings, so a later run arrives at the same value only when its
    // readings come from the journal.
    EXPECT_EQ(replayed.tickBase, recorded.tickBase);
    EXPECT_EQ(replayed.tickPeriod, recorded.tickPeriod);
}

namespace {

// The world as the flat interface takes it.
wire_WorldRef* flat(wire_World& world) { return toRef<wire_WorldRef>(&world); }

// The address parts of "<app>://x@<transport>::<address>".
wire_AddressRecord address(const char* transport, const char* where) {
    return wire_AddressRecord{"wiretiming", "x", transport, where, nullptr, nullptr, nullptr};
}

}  // namespace

TEST(WorldTransports, MadeForTheNamesInTheList) {
    wire_test::ClockScope clocks;
    std::string port = "*:" + std::to_string(idp_freeUdpPort());
    struct Case {
        const char* list;
        bool local, udp;
    };
    const std::vector<Case> cases = {
        {"local,udp", true, true}, {"udp", false, true}, {"local", true, false}, {"tcp", false, false}};
    for (const Case& c : cases) {
        wire_test::TestWorld world;
        ASSERT_TRUE(world.construct());
        wire_World_initNetworkTransports(flat(world), "wiretiming", c.list);
        EXPECT_EQ(world.transportManager() != nullptr, c.local || c.udp) << c.list;
        wire_AddressRecord local = address("local", port.c_str());
        wire_AddressRecord udp = address("udp", port.c_str());
        EXPECT_EQ(wire_World_listen(flat(world), &local), c.local) << c.list;
        EXPECT_EQ(wire_World_listen(flat(world), &udp), c.udp) << c.list;
        // Nobody is connecting; a connection nobody listens for is not ours.
        EXPECT_EQ(wire_World_accept(flat(world), &udp), nullptr);
        wire_AddressRecord other{"elsewhere", "x", "udp", port.c_str(), nullptr, nullptr, nullptr};
        EXPECT_FALSE(wire_World_listen(flat(world), &other));
        wire_World_poll(flat(world));
        wire_World_deafen(flat(world), &udp);
        world.destroy();
        EXPECT_EQ(world.transportManager(), nullptr);
    }
}

TEST(WorldTiming, TimerAndSleepPaceTheWorld) {
    wire_test::ClockScope clocks;
    wire_test::TestWorld world;
    ASSERT_TRUE(world.construct());
    // Set before the timer starts, because this reading becomes the base that the frames at 1020,
    // 1040 and 1060 are measured from.
    clocks.clock.now = 1000;
    wire_World_setTimer(flat(world), 0.05, false);
    EXPECT_EQ(world.pacer().tickPeriod, 50u);
    const std::vector<std::pair<uint32_t, bool>> frames = {{1020, true}, {1040, false}, {1060, true}};
    for (auto [at, sync] : frames) {
        clocks.clock.now = at;
        wire_World_sleep(flat(world));
        EXPECT_EQ(world.pacer().syncFlag, sync) << at;
    }
    world.destroy();
}

namespace {

struct ModuleRun {
    int exitCode = -1;
    double frameSeconds = -1;  // from the first frame to the end of the last
    std::string frames;
};

// Runs the launcher with the wire test module in a folder of its own.
ModuleRun runWireModule(const std::string& folder, const std::string& arguments) {
    ModuleRun r;
    // The launcher starts inside the folder, so relative names such as the journal's resolve there
    // in both runs. The folder is quoted against spaces; the arguments are not, as the shell must
    // split them.
    std::string command = "cd '" + folder + "' && '" + VORN_BIN_DIR + "/run' " + arguments +
                          " >/dev/null 2>&1";
    r.exitCode = std::system(command.c_str());
    if (FILE* f = std::fopen((folder + "/wiremod/frame-seconds.txt").c_str(), "r")) {
        if (std::fscanf(f, "%lf", &r.frameSeconds) != 1) r.frameSeconds = -1;
        std::fclose(f);
    }
    FileIO in((folder + "/wiremod/frames.txt").c_str(), plat::kOpenBinary);
    r.frames.resize(size_t(in.Size()));
    if (!r.frames.empty()) in.read(r.frames.data(), in.Size(), nullptr);
    return r;
}

}  // namespace

TEST(WorldTiming, ModuleFramesKeepTheTickAndReplayWithoutSleeping) {
    ScratchFolder scratch("timing");
    std::string folder = scratch.path();
    ASSERT_TRUE(std::filesystem::create_directory(folder + "/wiremod"));
    ModuleRun live = runWireModule(folder, "--jr rec.jrn --game wiremod --frames 10 --tick 0.05");
    ASSERT_EQ(live.exitCode, 0);
    // Each line: the frame count, the game time, the objects in the world,
    // how many refer to another, and each number with its target's.
    EXPECT_NE(live.frames.find("frame 1 "), std::string::npos) << live.frames;
    EXPECT_NE(live.frames.find("objects 3 linked 2 values 20 20>20 30>20"), std::string::npos)
        << live.frames;
    EXPECT_EQ(std::count(live.frames.begin(), live.frames.end(), '\n'), 10);

    // The results are removed before the replay, so a replay that writes nothing cannot pass on
    // the live run's files.
    std::remove((folder + "/wiremod/frames.txt").c_str());
    std::remove((folder + "/wiremod/frame-seconds.txt").c_str());
    ModuleRun replay = runWireModule(folder, "--jp rec.jrn");
    ASSERT_EQ(replay.exitCode, 0);
    EXPECT_EQ(replay.frames, live.frames);
    // Ten frames of 50 ms were slept through live and not at all in the
    // replay. Timed inside the module: the engine's start-up under load
    // varies by more than the frames take.
    EXPECT_GE(live.frameSeconds, 0.4);  // nine whole periods at the least
    // Needed beside the upper limit, which the -1 of a missing or unreadable time would satisfy.
    EXPECT_GE(replay.frameSeconds, 0.0);
    EXPECT_LT(replay.frameSeconds, 0.2);
}
