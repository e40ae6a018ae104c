// A server process that loaded a level and a client over UDP: the client
// receives the level object with its settings, asks whether the server's
// game data are loaded as it builds it (command 19), and the server says
// they are (command 20).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "tests/support/child_tests.h"
#include "tests/support/working_folder.h"
#include "tvx/framework/tests/peer_waits.h"
#include "tvx/rules/tests/game_steps.h"
#include "tvx/rules/tests/level_client.h"
#include "tvx/rules/tvx_scene.h"
#include "tvx/scene/tests/level_pack_builder.h"

namespace {

constexpr const char* kApp = "tvxlevel";
constexpr const char* kLevel = "scene name The Keep\n";

wire_AddressRecord address(const std::string& where) {
    static std::string kept;
    kept = where;
    return wire_AddressRecord{kApp, "x", "udp", kept.c_str(), nullptr, nullptr, nullptr};
}

}  // namespace

// The server: the game as the module makes it, with the level loaded,
// serving one client until it goes.
TEST(LevelPeer, Server) {
    const char* port = std::getenv("VORN_LEVEL_PORT");
    const char* folder = std::getenv("VORN_LEVEL_FOLDER");
    if (!port || !folder) GTEST_SKIP() << "runs only as the peer of LevelPeers";
    const std::string ready = std::string(folder) + "/ready.txt";
    InFolder in(folder);
    ASSERT_STREQ(rules_init(serverOptions().c_str()), "Varnholt");
    tvx_Game* game = tvx_Game::get();
    ASSERT_TRUE(game->loadGameData("keep"));
    wire_World_initNetworkTransports(game->world(), kApp, "udp");
    wire_World_setMaxConnections(game->world(), 1);
    const wire_AddressRecord at = address(std::string("*:") + port);
    ASSERT_TRUE(wire_World_listen(game->world(), &at));
    std::ofstream(ready) << "listening\n";
    u_WeakPtr<wire_Observer> client;
    bool seen = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(kHungPeerSeconds);
    while (std::chrono::steady_clock::now() < until) {
        rules_run();
        if (!client.get()) {
            if (u_RefPtr<wire_Observer> o = game->accept(at)) {
                game->addObserver(o.get());
                client = u_WeakPtr<wire_Observer>(o.get());
            }
            continue;
        }
        if (client->getStatus() == 0x04000000) seen = true;
        if (seen && (client.isDead() || !(client->getStatus() & 0x0C000000))) break;
    }
    EXPECT_TRUE(seen);
    rules_uninit();
}

TEST(LevelPeers, AClientBuildingItsLevelAsksWhetherTheServersDataAreLoadedAndHearsTheyAre) {
    LevelPacks packs{"tvxlevelpair"};
    ASSERT_TRUE(packs.build("keep", kLevel));
    const std::string folder = packs.scratch.path();
    const std::string port = std::to_string(30000 + (plat::processId() * 11 + 977) % 9000);
    setenv("VORN_LEVEL_PORT", port.c_str(), 1);
    setenv("VORN_LEVEL_FOLDER", folder.c_str(), 1);
    plat::Process server;
    const std::string command =
        childTestCommand(std::string(VORN_BIN_DIR) + "/tvx_game_tests", "--gtest_filter=LevelPeer.Server");
    const bool started = plat::startProcess(command.c_str(), server) == 0;
    unsetenv("VORN_LEVEL_PORT");
    unsetenv("VORN_LEVEL_FOLDER");
    ASSERT_TRUE(started);
    ASSERT_TRUE(waitForLine(folder + "/ready.txt", "listening"));
    std::string title;
    std::vector<int32_t> received;
    {
        InFolder in(folder);
        auto game = u_RefPtr<LevelClient>::adopt(new LevelClient);
        ASSERT_TRUE(game->construct());
        wire_World_initNetworkTransports(game->world(), kApp, "udp");
        wire_World_setTimer(game->world(), 0.01, true);
        const wire_AddressRecord at = address("127.0.0.1:" + port);
        u_RefPtr<wire_Observer> server_ = game->connect(at);
        ASSERT_TRUE(server_);
        wire_Observer_useClientConnectionSequence(server_->observer());
        game->addObserver(server_.get());
        game->useServer(server_.get());
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(kHungPeerSeconds);
        while (std::chrono::steady_clock::now() < until) {
            game->update();
            wire_World_sleep(game->world());
            auto scenes = game->objectsOf<tvx_Scene>();
            if (!scenes.empty() && title.empty()) {
                title = scenes[0]->levelTitle;
            }
            const auto& r = game->received;
            if (std::find(r.begin(), r.end(), 20) != r.end() || std::find(r.begin(), r.end(), 21) != r.end()) break;
        }
        received = game->received;
        wire_Observer_disconnect(server_->observer());
        const auto gone = std::chrono::steady_clock::now() + std::chrono::duration<double>(kHungPeerSeconds);
        while (wire_World_hasObservers(game->world()) && std::chrono::steady_clock::now() < gone) {
            game->update();
            wire_World_sleep(game->world());
        }
        server_.reset();
        game->close();
    }
    EXPECT_EQ(plat::waitProcess(server), 0);
    EXPECT_EQ(title, "The Keep");
    // The login challenge comes first; then the one answer.
    EXPECT_EQ(std::count(received.begin(), received.end(), 20), 1);
    EXPECT_EQ(std::count(received.begin(), received.end(), 21), 0);
}
