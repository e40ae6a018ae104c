// The debug console and the log pipe end to end: neither side can make the
// other wait for ever.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "platform/pipes.h"
#include "tests/support/engine_run.h"

namespace {

std::string bin(const char* name) { return std::string(VORN_BIN_DIR) + "/" + name; }

// Runs a shell command in `dir` under a time limit; its exit code, 124 when
// the limit ended it.
int runFor(const std::string& dir, const std::string& command, int seconds) {
    std::string line = "cd '" + dir + "' && timeout " + std::to_string(seconds) + " " + command +
                       " >out.txt 2>&1";
    int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(DebugConsole, EndsWithItsCommandAndItsExitCode) {
    std::string dir = makeScratchFolder("console");
    ASSERT_FALSE(dir.empty());
    // A command that never opens the log pipe.
    EXPECT_EQ(runFor(dir, bin("debug_console") + " -- false", 20), 1);
    EXPECT_EQ(runFor(dir, bin("debug_console") + " -- true", 20), 0);
    // One that logs: everything it wrote is shown.
    EXPECT_EQ(runFor(dir, bin("debug_console") + " -- " + bin("run") + " --game testmod --frames 2", 20), 0);
    std::string shown = readFileText(dir + "/out.txt");
    EXPECT_TRUE(contains(shown, "testmod: frame 2\n")) << shown;
    EXPECT_TRUE(contains(shown, "VORN2: shutdown\n")) << shown;
}

TEST(DebugConsole, ReaderThatDoesNotReadDoesNotStopTheGame) {
    std::string dir = makeScratchFolder("stuck-reader");
    ASSERT_FALSE(dir.empty());
    int reader = plat::listenPipe("\\\\.\\pipe\\DEBUG_CONSOLE");
    ASSERT_GE(reader, 0);
    // Far more log than the pipe holds, while nobody reads.
    EXPECT_EQ(runFor(dir, bin("run") + " --game testmod --frames 20000", 60), 0);
    std::string got;
    char buf[4096];
    long n;
    while ((n = plat::readPipe(reader, buf, sizeof buf, 0)) > 0) got.append(buf, size_t(n));
    plat::closeFile(reader);
    EXPECT_EQ(got.compare(0, 64, "*-------------------------------------------------------------*\n"), 0);
    EXPECT_LT(got.size(), size_t(20000) * 16) << "lines were dropped, not waited for";
    EXPECT_EQ(got.back(), '\n');
}

}  // namespace
