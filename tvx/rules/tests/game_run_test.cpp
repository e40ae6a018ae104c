// The launcher with the game module: a dedicated server runs headless and
// ends with the process that started it. The engine's log goes to the
// game folder's "log.txt" (--dlog), from the game's start on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/process.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/working_folder.h"

namespace {

std::string text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
bool has(const std::string& log, const char* line) { return log.find(line) != std::string::npos; }

// The servers these tests start run headless, display or not.
struct Headless {
    Headless() { ::setenv("VORN_DEVICES", "null", 1); }
    ~Headless() { ::unsetenv("VORN_DEVICES"); }
};

}  // namespace

TEST(GameRun, ADedicatedServerLoadsTheGameRunsHeadlessAndEndsWithItsCaller) {
    ScratchFolder scratch("tvxserver");
    Headless headless;
    plat::Process caller, server;
    ASSERT_EQ(plat::startProcess("sleep 1", caller), 0);
    const std::string command = std::string(VORN_BIN_DIR) + "/run --server --tp none --dlog log.txt --cp " +
                                std::to_string(caller.pid);
    ASSERT_TRUE(startIn(scratch.path(), command, server));
    EXPECT_EQ(plat::waitProcess(server), 0);
    plat::waitProcess(caller);
    const std::string log = text(scratch.file("log.txt"));
    EXPECT_TRUE(has(log, "Varnholt (ver ")) << log;
    EXPECT_TRUE(has(log, "VORN2: closing tvx.dll")) << log;
}

TEST(GameRun, AHeadlessServerRunsTheLinesOfItsStandardInputAndAPlaybackRunsThemAgain) {
    ScratchFolder scratch("tvxstdin");
    Headless headless;
    const std::string run = std::string(VORN_BIN_DIR) + "/run";
    // Its caller (this test) outlives it: the server ends by its "quit"
    // line, or is stopped as hung.
    const std::string record = "printf 'first line\\nsecond\\r\\nquit\\n' | timeout 120 " + run +
                               " --jr run.jrn --server --tp none --dlog log.txt --cp " +
                               std::to_string(plat::processId());
    {
        InFolder in(scratch.path());
        EXPECT_EQ(std::system(record.c_str()), 0) << record;
    }
    const std::string log = text(scratch.file("log.txt"));
    EXPECT_TRUE(has(log, "Unknown command: first")) << log;
    EXPECT_TRUE(has(log, "Unknown command: second")) << log;
    // The playback reads no input of its own: the lines come from the
    // journal, at the frames they came.
    const std::string replay = run + " --jp run.jrn </dev/null";
    {
        InFolder in(scratch.path());
        EXPECT_EQ(std::system(replay.c_str()), 0) << replay;
    }
    const std::string replayed = text(scratch.file("log.txt"));
    EXPECT_TRUE(has(replayed, "Unknown command: first")) << replayed;
    EXPECT_TRUE(has(replayed, "Unknown command: second")) << replayed;
}

TEST(GameRun, AHeadlessServerEndsWithExitZeroWhenItsStandardInputSaysQuit) {
    ScratchFolder scratch("tvxquit");
    Headless headless;
    // No caller to end with: only the line ends it (the timeout only
    // guards the test against a server that does not).
    const std::string command = "printf 'first line\\nquit\\n' | timeout 120 " + std::string(VORN_BIN_DIR) +
                                "/run --server --tp none --dlog log.txt";
    {
        InFolder in(scratch.path());
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
    }
    const std::string log = text(scratch.file("log.txt"));
    EXPECT_TRUE(has(log, "Unknown command: first")) << log;
    const size_t closing = log.find("VORN2: closing tvx.dll");
    EXPECT_NE(closing, std::string::npos) << log;
    EXPECT_EQ(log.find("VORN2: closing tvx.dll", closing + 1), std::string::npos) << "the game ends once";
}
