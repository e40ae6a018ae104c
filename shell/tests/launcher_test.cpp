// The launcher and the engine's runner, end to end: `run` starts, loads the
// test module, drives its frames and logs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/engine_run.h"

namespace {

const char kFrame[] = "*-------------------------------------------------------------*";

TEST(Launcher, RunsTheModuleUntilItStops) {
    std::string dir = makeScratchFolder("runs");
    ASSERT_FALSE(dir.empty());
    ASSERT_EQ(std::system(("mkdir -p '" + dir + "/testmod'").c_str()), 0);
    EngineRun r = runEngine(dir, "--game testmod --map x");
    EXPECT_EQ(r.exitCode, 0);
    auto log = lines(r.log);
    ASSERT_GE(log.size(), 12u) << r.log;
    EXPECT_EQ(log[0], kFrame);
    EXPECT_EQ(log[1].size(), std::string(kFrame).size());
    EXPECT_EQ(log[2], kFrame);
    EXPECT_EQ(log[3], "");
    EXPECT_EQ(log[4], "VORN2: startup.");
    EXPECT_EQ(log[5], "VORN2: testmod.dll loaded.");
    EXPECT_EQ(log[6], "VORN2: Initializing testmod.dll with parameters: --game testmod --map x");
    EXPECT_EQ(log[7], "testmod: init with --game testmod --map x");
    EXPECT_EQ(log[8], "testmod: frame 1");
    EXPECT_EQ(log[10], "testmod: frame 3");
    EXPECT_EQ(log[11], "VORN2: closing testmod.dll");
    EXPECT_EQ(log[12], "testmod: uninit after 3 frames");
    EXPECT_EQ(log[13], "VORN2: shutdown");
    EXPECT_EQ(log[14], kFrame);
    EXPECT_FALSE(contains(r.log, "^"));

    // The module saw the lines of its bound time with their colour codes.
    auto received = lines(readFileText(dir + "/testmod/received.log"));
    ASSERT_EQ(received.size(), 8u);
    EXPECT_EQ(received[0], "VORN2: testmod.dll loaded.");
    EXPECT_EQ(received[1], "VORN2: Initializing testmod.dll with parameters: --game testmod --map x");
    EXPECT_EQ(received[2], "^2testmod: init with --game testmod --map x");
    EXPECT_EQ(received[3], "^3testmod: frame 1");
    EXPECT_EQ(received[6], "VORN2: closing testmod.dll");
    EXPECT_EQ(received[7], "^1testmod: uninit after 3 frames");
}

TEST(Launcher, StopBitOfTheFrameResult) {
    std::string dir = makeScratchFolder("stopbits");
    struct Case {
        const char* args;
        int frames;  // frames run before the loop ended
    };
    // Results without bit 2 never stop the loop; 2, 3 and 6 do.
    const Case cases[] = {
        {"--result 4 --stop 2 --frames 3", 3},
        {"--result 1 --stop 3 --frames 2", 2},
        {"--result 0 --stop 6 --frames 1", 1},
    };
    for (const Case& c : cases) {
        EngineRun r = runEngine(dir, std::string("--game testmod ") + c.args);
        EXPECT_EQ(r.exitCode, 0) << c.args;
        EXPECT_TRUE(contains(r.log, "testmod: uninit after " + std::to_string(c.frames) + " frames"))
            << c.args << "\n" << r.log;
    }
}

TEST(Launcher, FailuresOfTheModule) {
    std::string dir = makeScratchFolder("failures");
    struct Case {
        const char* args;
        const char* expected;
        const char* absent;
    };
    const Case cases[] = {
        {"--game nosuchgame --map x", "VORN2: error loading nosuchgame.dll", "loaded."},
        {"--game testmod --fail-init", "VORN2: error initializing testmod.dll", "closing"},
        {"--game ../testmod", "VORN2: error loading ../testmod.dll: refused", "loaded."},
        // "--game" as the last word is not a game option: the default game,
        // tvx, loads (and stops at once, as no such process calls it).
        {"--cp 2147483647 --map --game", "VORN2: error initializing tvx.dll", "closing"},
    };
    for (const Case& c : cases) {
        EngineRun r = runEngine(dir, c.args);
        EXPECT_EQ(r.exitCode, 1) << c.args << ": a run that failed says so";
        EXPECT_TRUE(contains(r.log, c.expected)) << c.args << "\n" << r.log;
        EXPECT_FALSE(contains(r.log, c.absent)) << c.args;
        EXPECT_TRUE(contains(r.log, "VORN2: shutdown")) << c.args;
    }
}

TEST(Launcher, LogFiles) {
    std::string dir = makeScratchFolder("logfiles");
    // Unusable names leave the log on the console pipe.
    EngineRun stay = runEngine(dir, "--game testmod --dlog no/such/folder/x.log --frames 1");
    EXPECT_TRUE(contains(stay.log, "testmod: frame 1")) << stay.log;

    EngineRun r = runEngine(dir, "--game testmod --dlog first.log --dlog2 second.log");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(contains(r.log, "testmod: init with")) << r.log;
    EXPECT_FALSE(contains(r.log, "testmod: frame 1"));
    std::string first = readFileText(dir + "/first.log");
    std::string second = readFileText(dir + "/second.log");
    // Standard error lands in the same file, colour codes and all.
    EXPECT_TRUE(contains(first, "^4testmod: straight to stderr\n")) << first;
    EXPECT_TRUE(contains(first, "testmod: frame 1\n")) << first;
    EXPECT_FALSE(contains(first, "testmod: frame 2"));
    EXPECT_TRUE(contains(second, "testmod: frame 2\n")) << second;
    EXPECT_TRUE(contains(second, "VORN2: shutdown\n"));
}

TEST(Launcher, SeventyWordsReachTheEngineAsSixtyThreeArguments) {
    std::string dir = makeScratchFolder("seventy");
    std::string args = "--game testmod";
    for (int i = 3; i <= 70; ++i) args += " w" + std::to_string(i);
    EngineRun r = runEngine(dir, args);
    EXPECT_TRUE(contains(r.log, " w63\n")) << r.log;
    EXPECT_FALSE(contains(r.log, "w64"));
}

TEST(Launcher, PasswordIsMaskedInTheLog) {
    std::string dir = makeScratchFolder("password");
    EngineRun r = runEngine(dir, "--game testmod --password hunter2 --map x");
    EXPECT_TRUE(contains(r.log, "parameters: --game testmod --password ******** --map x")) << r.log;
    EXPECT_FALSE(contains(r.log, "VORN2: Initializing testmod.dll with parameters: --game testmod --password hunter2"));
}

TEST(Launcher, RecordsTheParameterStringAsTheFirstJournalRecord) {
    std::string dir = makeScratchFolder("journal");
    EngineRun r = runEngine(dir, "--jr run.jrn --game testmod --map x");
    EXPECT_TRUE(contains(r.log, "VORN2: journal record to run.jrn started.")) << r.log;
    std::string journal = readFileText(dir + "/run.jrn");
    const std::string params = "--game testmod --map x";
    ASSERT_GE(journal.size(), 5 + params.size());
    EXPECT_EQ(journal[0], 6);
    EXPECT_EQ(journal.substr(1, 4), std::string("\x16\0\0\0", 4));
    EXPECT_EQ(journal.substr(5, params.size()), params);

    // Playback replaces the computed parameter string by the recorded one.
    EngineRun p = runEngine(dir, "--jp run.jrn --game testmod --frames 1");
    EXPECT_TRUE(contains(p.log, "VORN2: journal playback of run.jrn started.")) << p.log;
    EXPECT_TRUE(contains(p.log, "with parameters: --game testmod --map x\n")) << p.log;
}

}  // namespace
