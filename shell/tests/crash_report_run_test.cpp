// A fault inside the game module, end to end: the report "exit.log" in the
// game folder, and the process ending by the fault's signal.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/engine_run.h"

namespace {

struct CrashRun : testing::Test {
    void SetUp() override {
        // The faults are on purpose: no core files.
        rlimit none{0, 0};
        setrlimit(RLIMIT_CORE, &none);
        dir = makeScratchFolder("crash-run");
        ASSERT_EQ(std::system(("mkdir -p '" + dir + "/crashmod'").c_str()), 0);
    }
    std::string report() { return readFileText(dir + "/crashmod/exit.log"); }
    std::string dir;
};

TEST_F(CrashRun, WriteThroughNullLeavesAFullReportAndDiesBySegv) {
    EngineRun r = runEngine(dir, "--game crashmod --crash segv-write");
    EXPECT_EQ(r.exitCode, 128 + SIGSEGV) << r.log;
    EXPECT_TRUE(contains(r.log, "crashmod: frame 1")) << r.log;
    EXPECT_FALSE(contains(r.log, "crashmod: uninit")) << r.log;
    EXPECT_FALSE(contains(r.log, "VORN2: closing")) << r.log;
    EXPECT_FALSE(contains(r.log, "VORN2: shutdown")) << r.log;

    auto l = lines(report());
    ASSERT_GT(l.size(), 20u);
    EXPECT_EQ(l[0], "---===Error Information===---");
    EXPECT_EQ(l[1].rfind("ACCESS VIOLATION : ", 0), 0u);
    EXPECT_EQ(l[2].rfind("Occured at address: 0x", 0), 0u);
    EXPECT_EQ(l[3], "---===Context Information===---");  // a write: no read line
    const char* order[] = {"---===Stack Information===---",
                           "---===Operating System Information===---",
                           "---===Processor Information===---",
                           "---===Memory Information===---",
                           "---===Application Information===---",
                           "---===Log Time Information===---"};
    size_t at = 4;
    for (const char* s : order) {
        while (at < l.size() && l[at] != s) ++at;
        EXPECT_LT(at, l.size()) << s << " missing or out of order";
    }
    EXPECT_EQ(l.back(), "---End of Exception Dump");
}

TEST_F(CrashRun, EachKindOfFaultGetsItsLineAndItsSignal) {
    struct Case {
        const char* kind;
        int signal;
        const char* second;  // the line after the error header
    };
    const Case cases[] = {
        {"segv-read", SIGSEGV, "ACCESS VIOLATION : "},
        {"fpe", SIGFPE, "INT DIVIDE BY ZERO : "},
        {"ill", SIGILL, "ILLEGAL INSTRUCTION : "},
        {"stack", SIGSEGV, "STACK OVERFLOW : "},
        {"abort", SIGABRT, "Occured at address: "},  // not in the table: no code line
    };
    for (const Case& c : cases) {
        std::remove((dir + "/crashmod/exit.log").c_str());
        EngineRun r = runEngine(dir, std::string("--game crashmod --crash ") + c.kind);
        EXPECT_EQ(r.exitCode, 128 + c.signal) << c.kind << "\n" << r.log;
        auto l = lines(report());
        ASSERT_GT(l.size(), 3u) << c.kind;
        EXPECT_EQ(l[1].rfind(c.second, 0), 0u) << c.kind << ": " << l[1];
        EXPECT_EQ(l.back(), "---End of Exception Dump") << c.kind;
        if (std::string(c.kind) == "segv-read") {
            EXPECT_EQ(l[3], "The thread attempted to read the inaccessible data at (nil).");
        }
    }
}

TEST_F(CrashRun, BreakpointPassesWithoutAReport) {
    EngineRun r = runEngine(dir, "--game crashmod --crash trap");
    EXPECT_EQ(r.exitCode, 128 + SIGTRAP) << r.log;
    EXPECT_EQ(report(), "");
}

TEST_F(CrashRun, FaultDuringARecordingLeavesTheCompleteJournal) {
    EngineRun r = runEngine(dir, "--jr c.jrn --game crashmod --crash segv-write --at 3");
    EXPECT_EQ(r.exitCode, 128 + SIGSEGV) << r.log;
    std::string params = "--game crashmod --crash segv-write --at 3";
    std::string journal = readFileText(dir + "/c.jrn");
    // The parameter string and one clock sample in each of the three frames.
    ASSERT_EQ(journal.size(), 5 + params.size() + 3 * 5);
    EXPECT_EQ(journal.substr(5, params.size()), params);
    EXPECT_EQ(journal[journal.size() - 5], 5);
}

}  // namespace
