// The launcher with the demo module whose start fails, its level file
// missing: the log names the cause, and the module shuts down what it made
// (the material manager names no leaked materials; the sanitizer build ends
// a run that leaks with a status of its own). Needs a display: runs under
// Xvfb with Mesa's software renderer.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/render/tests/kit_programs.h"
#include "tests/support/scratch_folder.h"

namespace {

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(WorldDemo, AStartThatFailsSaysWhyAndLeavesNothingBehind) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder folder("world-demo-failures");
    const std::string build = std::string("\"" VORN_BIN_DIR "/demofolder\" \"" VORN_SOURCE_DIR "/tools/demo\" \"") +
                              folder.file("worldmod") + "\"";
    ASSERT_EQ(std::system(build.c_str()), 0);
    copyKitPrograms(folder.file("worldmod"));
    // The level file is missing.
    std::filesystem::remove(folder.file("worldmod/demo.lvl"));
    const std::string run = "cd \"" + folder.path() + "\" && SDL_AUDIODRIVER=dummy \"" VORN_BIN_DIR
                            "/run\" --game worldmod --frames 2 --log demo.log > run.out 2>&1";
    const int status = std::system(run.c_str());
    const std::string out = readAll(folder.file("run.out"));
    ASSERT_TRUE(WIFEXITED(status)) << out;
    EXPECT_EQ(WEXITSTATUS(status), 1) << "a module that does not start, and nothing leaked\n" << out;
    const std::string log = readAll(folder.file("worldmod/demo.log"));
    EXPECT_NE(log.find("World: the level demo.lvl cannot be opened"), std::string::npos) << log;
    EXPECT_EQ(log.find("Material leak"), std::string::npos) << log;
}

}  // namespace
