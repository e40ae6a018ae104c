/*
 * Tests the tick clocks, their journal and the cycle timer. The arithmetic of tick differences and
 * counter scaling is checked against fixed tables, while tests on running clocks sleep and accept
 * a range, since a sleep may last longer than asked. The journal test records samples to a scratch
 * file, inspects its bytes and then plays the same file back. Slot errors are logged once per
 * process, which is why one test runs in a child process.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "engine/runtime/clock.h"
#include "platform/clock.h"
#include "tests/support/scratch_folder.h"
#include "vorn2/clock.h"
#include "vorn2/journal.h"

namespace {

// Opened as binary so that no byte is translated. A file that cannot be opened gives an empty
// vector, which the caller's size check catches.
std::vector<unsigned char> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(Clock, TickDifferencesWrapAndTurnNegativeFromC0000000) {
    struct Case {
        u_Time later, earlier;
        int64_t diff;
    };
    // The subtraction wraps at 32 bits: 0x10 - 0xFFFFFFF0 is 0x20. Results from 0xC0000000 up have
    // 2^32 taken off, so 5 - 7 = 0xFFFFFFFE becomes -2, while 0x80000000 stays positive, unlike in
    // a signed 32-bit integer.
    const Case cases[] = {
        {0x00000010, 0xFFFFFFF0, 0x20},
        {0xC0000000, 0, -0x40000000},
        {0xBFFFFFFF, 0, 0xBFFFFFFF},
        {5, 7, -2},
        {0x80000000, 0, 0x80000000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(u_Time_diff(c.later, c.earlier), c.diff) << std::hex << c.later << " " << c.earlier;
}

TEST(Clock, CounterIsShiftedBelowTenThousandTicks) {
    struct Case {
        uint64_t frequency;
        int shift;
        double ticks;
    };
    // The shift is the smallest that brings the rate below 10000. 3579545 shifted by 8 is 13982,
    // still too high, and by 9 it is 6991. The pair 9999 and 10000 checks both sides of the limit.
    const Case cases[] = {
        {3579545, 9, 6991}, {1193182, 7, 9321}, {9999, 0, 9999},
        {10000, 1, 5000},   {1000000000, 17, 7629}, {uint64_t(1) << 40, 27, 8192},
    };
    for (const Case& c : cases) {
        u_ClockQueryPerformanceCounter clock;
        ASSERT_TRUE(clock.initFromFrequency(c.frequency));
        EXPECT_EQ(clock.shift, c.shift) << c.frequency;
        EXPECT_EQ(clock.ticksPerSecond, c.ticks) << c.frequency;
        EXPECT_DOUBLE_EQ(clock.secondsPerTick, 1.0 / c.ticks);
    }
    u_ClockQueryPerformanceCounter none;
    // A frequency of 0 has to be refused, as it leaves no rate to take the reciprocal of.
    EXPECT_FALSE(none.initFromFrequency(0));
}

TEST(Clock, SlotsShareTheLoadTimeClock) {
    ASSERT_NE(gClockSlots[0], nullptr);
    EXPECT_EQ(gClockSlots[1], gClockSlots[0]);
    EXPECT_EQ(gClockSlots[2], gClockSlots[0]);
    EXPECT_GT(u_Clock_freq(kClockTimer), 0.0);
    EXPECT_LT(u_Clock_freq(kClockTimer), 10000.0);
    u_Time a = u_Clock_sample(kClockTimer);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // The two samples come from different slots, and their difference means something only because
    // the slots share one clock.
    double seconds = u_Clock_seconds(*gClockSlots[0], u_Time_diff(u_Clock_sample(kClockGame), a));
    EXPECT_GE(seconds, 0.025);
    EXPECT_LT(seconds, 1.0);
}

TEST(Clock, SlotNumbersOutsideTheSlotsGiveZero) {
    // Keeps a log line, if this is the first such call in the process, out of the test output.
    testing::internal::CaptureStdout();
    for (int slot : {-1, 3, 1000000}) {
        EXPECT_EQ(u_Clock_sample(slot), 0u) << slot;
        EXPECT_EQ(u_Clock_freq(slot), 0.0) << slot;
    }
    testing::internal::GetCapturedStdout();
}

// The first such call of a process is logged, and no later one: checked in
// a process of its own, since any earlier test or repeat may have made it.
TEST(Clock, OnlyTheFirstSlotOutsideIsLogged) {
    // In this style the child starts the program afresh and runs just this test, so it does not
    // inherit a message already logged by the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The death test matches its pattern against stderr, so the child captures its stdout and
    // copies it there. The exit code carries the check that slot 3 was not logged.
    EXPECT_EXIT(
        {
            testing::internal::CaptureStdout();
            for (int slot : {-1, 3, 1000000}) {
                u_Clock_sample(slot);
                u_Clock_freq(slot);
            }
            std::string log = testing::internal::GetCapturedStdout();
            std::fputs(log.c_str(), stderr);
            bool once = log.find("no clock in slot -1") != std::string::npos && log.find("slot 3") == std::string::npos;
            std::_Exit(once ? 0 : 1);
        },
        testing::ExitedWithCode(0), "no clock in slot -1");
}

TEST(Clock, SamplesAreRecordedAndPlayedBack) {
    ScratchFolder scratch("clock");
    std::string path = scratch.file("clocks.jrn");
    ASSERT_TRUE(jopen(path.c_str(), 1));
    std::vector<u_Time> seen;
    for (int slot : {0, 1, 2, 0}) seen.push_back(u_Clock_sample(slot));
    u_Clock_freq(0);
    u_Clock_freq(2);
    // Closing ends the recording before the file is read back.
    jclose();

    // One record of five bytes per sample, from any slot; none for a rate.
    std::vector<unsigned char> bytes = fileBytes(path);
    // Four samples of 5 bytes make 20; the two rate queries in between would show up as extra
    // bytes.
    ASSERT_EQ(bytes.size(), 20u);
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(bytes[i * 5], 5);
        // The top byte is widened to unsigned before its shift, because a byte of 0x80 or more
        // moved up by 24 would not fit a signed int.
        u_Time v = bytes[i * 5 + 1] | bytes[i * 5 + 2] << 8 | bytes[i * 5 + 3] << 16 |
                   u_Time(bytes[i * 5 + 4]) << 24;
        EXPECT_EQ(v, seen[i]);
    }

    // Played back later, the clocks return the recorded values in order.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(jopen(path.c_str(), 0));
    // i % 3 runs through 0, 1, 2, 0, the same slots in the same order as the recording.
    for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(u_Clock_sample(int(i % 3)), seen[i]);
    jclose();
}

TEST(CycleClock, CalibratedAtLoadAndMeasuresIntervals) {
    // The rate is the platform's own, not one measured against a timer.
    EXPECT_EQ(gCycleClock.cyclesPerSecond, plat::cycleFrequency());
    EXPECT_DOUBLE_EQ(gCycleClock.secondsPerCycle, 1.0 / double(plat::cycleFrequency()));
    // 4294967296 is 2^32, the weight of the upper half of a 64-bit cycle count.
    EXPECT_DOUBLE_EQ(gCycleClock.secondsPer2to32Cycles, gCycleClock.secondsPerCycle * 4294967296.0);

    CycleTimer timer;
    timer.clear();
    EXPECT_FALSE(timer.running());
    timer.start();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    timer.stop();
    double first = timer.elapsedSeconds();
    EXPECT_GE(first, 0.018);
    EXPECT_LT(first, 0.5);
    // Stopped: the accumulated time alone, however long we wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Exact equality is right here, because a stopped timer has no running part to add.
    EXPECT_EQ(timer.elapsedSeconds(), first);
    // Running again: the time since the start plus what was accumulated.
    timer.start();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(timer.running());
    EXPECT_GE(timer.elapsedSeconds(), first + 0.018);

    uint32_t a = millisecondsSinceLoad();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The unsigned subtraction gives the right interval even if the counter wraps between the two
    // readings.
    EXPECT_GE(millisecondsSinceLoad() - a, 9u);
}

}  // namespace
