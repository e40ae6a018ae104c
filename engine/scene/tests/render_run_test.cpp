// The launcher with a game module that starts the renderer: the null
// devices without a display, the real ones under Xvfb.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/scratch_folder.h"

namespace {

std::string runRenderModule(const ScratchFolder& folder, const std::string& environment) {
    std::filesystem::create_directories(folder.file("rendermod"));
    std::string command = "cd \"" + folder.path() + "\" && " + environment + " \"" VORN_BIN_DIR
                          "/run\" --game rendermod > run.out 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(folder.file("rendermod/render.log"));
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(RenderRun, NullDevicesWithoutADisplay) {
    ScratchFolder folder("render-run-null");
    std::string log = runRenderModule(folder, "env -u DISPLAY -u WAYLAND_DISPLAY -u VORN_DEVICES");
    EXPECT_NE(log.find("rendermod: no renderer: ERR_NOGLCONTEXT\n"), std::string::npos) << log;
    EXPECT_NE(log.find("rendermod: frame refused\n"), std::string::npos) << log;
}

TEST(RenderRun, RealDevicesUnderADisplay) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display";
    ScratchFolder folder("render-run-sdl");
    std::string log = runRenderModule(folder, "VORN_DEVICES=sdl LP_NUM_THREADS=0 MESA_SHADER_CACHE_DISABLE=true");
    EXPECT_NE(log.find("rendermod: renderer up\n"), std::string::npos) << log;
    // The renderer runs, so a frame opens; with no display nothing is drawn.
    EXPECT_NE(log.find("rendermod: frame opened\n"), std::string::npos) << log;
}

}  // namespace
