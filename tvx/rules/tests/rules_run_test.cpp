// A dedicated server started with a level: it loads the level on its first
// step and plays, or, for a level that is no pack, waits without a map.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/process.h"
#include "tests/support/working_folder.h"
#include "tvx/scene/tests/level_pack_builder.h"

namespace {

std::string text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The server's log after it ran headless until its caller ended.
std::string serverLog(LevelPacks& packs, const char* map) {
    ::setenv("VORN_DEVICES", "null", 1);
    plat::Process caller, server;
    EXPECT_EQ(plat::startProcess("sleep 1", caller), 0);
    const std::string command = std::string(VORN_BIN_DIR) + "/run --server --tp none --dlog log.txt --map " + map +
                                " --cp " + std::to_string(caller.pid);
    EXPECT_TRUE(startIn(packs.scratch.path(), command, server));
    EXPECT_EQ(plat::waitProcess(server), 0);
    plat::waitProcess(caller);
    ::unsetenv("VORN_DEVICES");
    return text(packs.scratch.file("log.txt"));
}

}  // namespace

TEST(RulesRun, AServerWithALevelWaitsForPlayersThenPlays) {
    LevelPacks packs("tvxrulesrun");
    ASSERT_TRUE(packs.build("keep", "scene name Keep\n"));
    const std::string log = serverLog(packs, "keep");
    const size_t waiting = log.find("Server State: SERVER_WAITING_FOR_PLAYERS");
    ASSERT_NE(waiting, std::string::npos) << log;
    EXPECT_NE(log.find("Server State: SERVER_PLAYING", waiting), std::string::npos) << log;
    EXPECT_EQ(log.find("Failed to load"), std::string::npos) << log;
    EXPECT_EQ(log.find("SERVER_NO_MAP"), std::string::npos) << log;
}

TEST(RulesRun, AServerWithALevelThatIsNoPackHasNoMap) {
    LevelPacks packs("tvxrulesnomap");
    const std::string log = serverLog(packs, "nosuch");
    EXPECT_NE(log.find("Failed to load nosuch"), std::string::npos) << log;
    EXPECT_NE(log.find("Server State: SERVER_NO_MAP"), std::string::npos) << log;
    EXPECT_EQ(log.find("SERVER_PLAYING"), std::string::npos) << log;
}
