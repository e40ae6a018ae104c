// The launcher with the demo module: the demo's game folder is built by its
// tool and given the kits' programs, as the build does, so the kit the
// driver would choose draws it; `run` shows the level for some frames with
// the camera walking through it and the hum playing, and the last frame is
// saved. Needs a display: runs under Xvfb with Mesa's software renderer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/render/tests/kit_programs.h"
#include "tests/support/scratch_folder.h"

namespace {

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(WorldDemo, TheLauncherWalksThroughTheDemoLevel) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder folder("world-demo");
    const std::string build = std::string("\"" VORN_BIN_DIR "/demofolder\" \"" VORN_SOURCE_DIR "/tools/demo\" \"") +
                              folder.file("worldmod") + "\"";
    ASSERT_EQ(std::system(build.c_str()), 0);
    copyKitPrograms(folder.file("worldmod"));
    const std::string run = "cd \"" + folder.path() + "\" && SDL_AUDIODRIVER=dummy \"" VORN_BIN_DIR
                            "/run\" --game worldmod --frames 12 --save last.bmp --log demo.log > run.out 2>&1";
    ASSERT_EQ(std::system(run.c_str()), 0) << readAll(folder.file("run.out")) << readAll(folder.file("worldmod/demo.log"));
    const std::string log = readAll(folder.file("worldmod/demo.log"));
    EXPECT_NE(log.find("worldmod: 2 map objects, 2 fixed lights"), std::string::npos) << log;
    EXPECT_NE(log.find("worldmod: playing hum"), std::string::npos) << log;
    EXPECT_NE(log.find("worldmod: saved last.bmp"), std::string::npos) << log;
    EXPECT_NE(log.find("R300 render-kit installed."), std::string::npos) << log;

    // The last frame, from the side room: the walls and floor lit by its
    // lights fill most of the window, which was cleared to black.
    const std::string bmp = readAll(folder.file("worldmod/last.bmp"));
    ASSERT_EQ(bmp.size(), 66u + 320u * 240u * 3u);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    size_t lit = 0;
    for (size_t at = 66; at + 2 < bmp.size(); at += 3) lit += bmp[at] || bmp[at + 1] || bmp[at + 2];
    EXPECT_GT(lit, size_t(320 * 240 / 2)) << "half the pixels drawn";
}

}  // namespace
