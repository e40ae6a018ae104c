// Two games as the launcher runs them, a dedicated server and a client on a
// display, each in a copy of the game's folder, over the local transport
// and over UDP: the client connects by its settings file and joins, the
// server's notice of its data arrives, and a line the operator types on the
// server's standard input reaches the client as an order. Skips without a
// display.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/device_forms.h"
#include "platform/process.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/working_folder.h"
#include "tvx/framework/tests/peer_waits.h"

namespace {

// The game folder's own texts.
constexpr const char* kNonStock = "This server runs modified game data.";
constexpr const char* kBrokenScript = "Error parsing script file broken.vsc!";

std::string folderCopy(const ScratchFolder& scratch, const char* name) {
    const std::string to = scratch.file(name);
    std::filesystem::copy(std::string(VORN_GAME_DIR) + "/tvx", to, std::filesystem::copy_options::recursive);
    return to;
}

// The lines typed on the server's standard input, each once the test
// leaves the file of its name in the server's folder (or after 100 s).
constexpr const char* kServerScript =
    "wait_for() { n=0; while [ ! -f \"$1\" ] && [ $n -lt 2000 ]; do sleep 0.05; n=$((n+1)); done; }\n"
    "{ wait_for reload_scripts; echo reload_scripts; wait_for quit; echo quit; } | VORN_DEVICES=null ";

void type(const std::string& folder, const char* line) { std::ofstream(folder + "/" + line) << "\n"; }

bool waitForCount(const std::string& path, const std::string& text, size_t n) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(kHungPeerSeconds);
    while (count(readText(path), text) < n) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class GamePeers : public ::testing::TestWithParam<const char*> {};

}  // namespace

TEST_P(GamePeers, AClientJoinsAServerAndTakesItsNoticesAndOrders) {
    ::setenv("LP_NUM_THREADS", "0", 1);
    ::setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    plat::selectDeviceForm(plat::DeviceForm::automatic);
    if (plat::deviceForm() != plat::DeviceForm::real) GTEST_SKIP() << "no display";
    const bool local = std::strcmp(GetParam(), "local") == 0;
    ScratchFolder scratch("tvxpeers");
    const std::string server = folderCopy(scratch, "server"), client = folderCopy(scratch, "client");
    const std::string run = std::string(VORN_BIN_DIR) + "/run";
    // The server runs headless and ends by the "quit" on its standard input
    // (or with its caller, this test).
    std::ofstream(server + "/server.sh") << kServerScript << "'" << run << "' --server --tp " << GetParam()
                                         << " --dlog server.log --cp " << plat::processId() << "\n";
    // The client connects to the server's default port from its settings
    // file, and one of its scripts does not read: each compile of its
    // scripts says so.
    std::ofstream(client + "/settings/join.cfg")
        << "connect @" << GetParam() << "::" << (local ? "localhost" : "127.0.0.1") << ":27777\n";
    std::ofstream(client + "/broken.vsc") << "not a script (\n";
    plat::Process serverProcess, clientProcess;
    ASSERT_TRUE(startIn(server, "sh server.sh", serverProcess));
    int clientExit = -1;
    if (waitForLine(server + "/server.log", "Varnholt (ver ")) {
        // The client ends with its server.
        EXPECT_TRUE(startIn(client,
                            run + " --tp " + GetParam() + " --windowed --dlog client.log --load join.cfg --cp " +
                                std::to_string(serverProcess.pid),
                            clientProcess));
        EXPECT_TRUE(waitForLine(client + "/client.log", kNonStock)) << readText(client + "/client.log");
        EXPECT_EQ(count(readText(client + "/client.log"), kBrokenScript), 1u);
        // The operator's reload reaches the client as its order to reload.
        type(server, "reload_scripts");
        EXPECT_TRUE(waitForCount(client + "/client.log", kBrokenScript, 2)) << readText(client + "/client.log");
    }
    type(server, "quit");
    EXPECT_EQ(plat::waitProcess(serverProcess), 0) << readText(server + "/server.log");
    if (clientProcess.pid > 0) clientExit = plat::waitProcess(clientProcess);
    EXPECT_EQ(clientExit, 0) << readText(client + "/client.log");
    const std::string serverLog = readText(server + "/server.log"), clientLog = readText(client + "/client.log");
    EXPECT_TRUE(contains(serverLog, "Connection from ")) << serverLog;
    EXPECT_EQ(count(clientLog, "Connected."), 1u) << clientLog;
    EXPECT_EQ(count(clientLog, kNonStock), 1u) << clientLog;
    EXPECT_TRUE(contains(clientLog, "Disconnected.")) << clientLog;
}

INSTANTIATE_TEST_SUITE_P(Transports, GamePeers, ::testing::Values("local", "udp"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });
