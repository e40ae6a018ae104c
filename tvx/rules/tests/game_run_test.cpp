// The launcher with the game module: a dedicated server runs headless and
// ends with the process that started it. The engine's log goes to the
// game folder's "log.txt" (--dlog), from the game's start on.
#include <gtest/gtest.h>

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

}  // namespace

TEST(GameRun, ADedicatedServerLoadsTheGameRunsHeadlessAndEndsWithItsCaller) {
    ScratchFolder scratch("tvxserver");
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
