/*
 * Sends lines through slog and checks both places they go: standard output, and the rules_log
 * callback of the module that gGameModule points to, whose last line lands in gForwarded. The
 * final test puts a pipe in place of descriptor 1 and reads it only after the loop, so that each
 * line must be either in the pipe or in the dropped count.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "engine/runtime/game_module.h"
#include "platform/files.h"
#include "platform/pipes.h"
#include "vorn2/runtime.h"

namespace {

std::string gForwarded;
void captureLine(const char* line) { gForwarded = line; }

struct BoundModule {
    GameModule record;
    BoundModule() {
        record.rules_log = captureLine;
        gGameModule = &record;
    }
    // Unbinds on leaving the scope, because record dies with this object and gGameModule would be
    // left pointing at it.
    ~BoundModule() { gGameModule = nullptr; }
};

TEST(Log, ConsoleGetsColourCodesTheLogStreamDoesNot) {
    BoundModule bound;
    testing::internal::CaptureStdout();
    slog("^1error %d", 7);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(gForwarded, "^1error 7");
    EXPECT_EQ(out, "error 7\n");
}

TEST(Log, LongLinesAreCutForBoth) {
    BoundModule bound;
    std::string longLine(5000, 'x');
    testing::internal::CaptureStdout();
    slog("%s", longLine.c_str());
    std::string out = testing::internal::GetCapturedStdout();
    // 4095 of the 5000 characters stay; the newline on the console comes on top of them.
    EXPECT_EQ(gForwarded.size(), 4095u);
    EXPECT_EQ(out, std::string(4095, 'x') + "\n");
}

TEST(Log, NothingIsForwardedWithoutABoundModule) {
    gForwarded.clear();
    testing::internal::CaptureStdout();
    slog("plain");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "plain\n");
    EXPECT_EQ(gForwarded, "");
}

}  // namespace

// A reader that holds the log pipe open and does not read never stops the
// game: lines that do not fit are dropped and counted, and the count comes
// before the next line that fits.
TEST(Log, FullPipeDropsLinesAndCountsThem) {
    std::string name = "\\\\.\\pipe\\logtest" + std::to_string(::getpid());
    int reader = plat::listenPipe(name.c_str());
    ASSERT_GE(reader, 0);
    int writer = plat::openPipeClient(name.c_str(), false);
    ASSERT_GE(writer, 0);
    std::fflush(stdout);
    int saved = ::dup(1);
    ::dup2(writer, 1);
    ::alarm(60);  // a log that waits for its reader hangs here: fail, not hang
    // With their newlines the lines come to 748,890 bytes; the test relies on the pipe holding
    // less than that.
    for (int i = 0; i < 20000; ++i) slog("line %d of a log that nobody reads", i);
    ::alarm(0);
    std::string first;
    char buf[4096];
    long n;
    while ((n = plat::readPipe(reader, buf, sizeof buf, 0)) > 0) first.append(buf, size_t(n));
    slog("after the reader caught up");
    std::string second;
    while ((n = plat::readPipe(reader, buf, sizeof buf, 0)) > 0) second.append(buf, size_t(n));
    ::dup2(saved, 1);
    ::close(saved);
    plat::closeFile(writer);
    plat::closeFile(reader);
    plat::removeFile(name.c_str());

    EXPECT_EQ(first.compare(0, 36, "line 0 of a log that nobody reads\nli"), 0);
    EXPECT_EQ(first.back(), '\n') << "only whole lines";
    unsigned long dropped = 0;
    ASSERT_EQ(std::sscanf(second.c_str(), "VORN2: %lu log lines dropped", &dropped), 1) << second;
    size_t kept = size_t(std::count(first.begin(), first.end(), '\n'));
    EXPECT_EQ(kept + dropped, 20000u);
    EXPECT_NE(second.find("\nafter the reader caught up\n"), std::string::npos) << second;
}
