#include <gtest/gtest.h>

#include <string>

#include "engine/runtime/game_module.h"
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
