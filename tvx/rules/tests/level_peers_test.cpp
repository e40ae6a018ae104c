// A server process that loaded a level and a client over UDP: the client
// receives the level object with its settings, asks whether the server's
// game data are loaded as it builds it (command 19), and the server says
// they are (command 20); its greeting says whether they are the stock ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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
    const char* makeStock = std::getenv("VORN_LEVEL_MAKESTOCK");
    ASSERT_STREQ(rules_init((serverOptions() + " --makestock " + (makeStock ? makeStock : "0")).c_str()), "Varnholt");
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

namespace {

struct Joined {
    std::string greeting;
    std::string title;
    std::vector<int32_t> received;
    int serverExit = -1;
};

// One server process for the folder's level, with or without making the
// stock digest, and a client that stays until its question is answered.
Joined join(const std::string& folder, bool makeStock) {
    Joined j;
    static int runs = 0;
    const std::string port = std::to_string(30000 + (plat::processId() * 11 + 977 * ++runs) % 9000);
    setenv("VORN_LEVEL_PORT", port.c_str(), 1);
    setenv("VORN_LEVEL_FOLDER", folder.c_str(), 1);
    setenv("VORN_LEVEL_MAKESTOCK", makeStock ? "1" : "0", 1);
    std::remove((folder + "/ready.txt").c_str());
    plat::Process server;
    const std::string command =
        childTestCommand(std::string(VORN_BIN_DIR) + "/tvx_game_tests", "--gtest_filter=LevelPeer.Server");
    const bool started = plat::startProcess(command.c_str(), server) == 0;
    unsetenv("VORN_LEVEL_PORT");
    unsetenv("VORN_LEVEL_FOLDER");
    unsetenv("VORN_LEVEL_MAKESTOCK");
    EXPECT_TRUE(started);
    if (!started) return j;
    EXPECT_TRUE(waitForLine(folder + "/ready.txt", "listening"));
    {
        InFolder in(folder);
        auto game = u_RefPtr<LevelClient>::adopt(new LevelClient);
        EXPECT_TRUE(game->construct());
        wire_World_initNetworkTransports(game->world(), kApp, "udp");
        wire_World_setTimer(game->world(), 0.01, true);
        const wire_AddressRecord at = address("127.0.0.1:" + port);
        u_RefPtr<wire_Observer> server_ = game->connect(at);
        EXPECT_TRUE(server_);
        if (server_) {
            wire_Observer_useClientConnectionSequence(server_->observer());
            game->addObserver(server_.get());
            game->useServer(server_.get());
            const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(kHungPeerSeconds);
            while (std::chrono::steady_clock::now() < until) {
                game->update();
                wire_World_sleep(game->world());
                auto scenes = game->objectsOf<tvx_Scene>();
                if (!scenes.empty() && j.title.empty()) j.title = scenes[0]->levelTitle;
                const auto& r = game->received;
                if (std::find(r.begin(), r.end(), 20) != r.end() || std::find(r.begin(), r.end(), 21) != r.end())
                    break;
            }
            if (const char* greeting = wire_Observer_getPeerGreeting(server_->observer())) j.greeting = greeting;
            j.received = game->received;
            wire_Observer_disconnect(server_->observer());
            const auto gone = std::chrono::steady_clock::now() + std::chrono::duration<double>(kHungPeerSeconds);
            while (wire_World_hasObservers(game->world()) && std::chrono::steady_clock::now() < gone) {
                game->update();
                wire_World_sleep(game->world());
            }
        }
        server_.reset();
        game->close();
    }
    j.serverExit = plat::waitProcess(server);
    return j;
}

int count(const std::vector<int32_t>& list, int32_t command) {
    return int(std::count(list.begin(), list.end(), command));
}

}  // namespace

TEST(LevelPeers, AClientGetsTheLevelAsksWhetherTheDataAreLoadedAndHearsWhetherTheyAreStock) {
    LevelPacks packs{"tvxlevelpair"};
    ASSERT_TRUE(packs.build("keep", kLevel));
    const std::string folder = packs.scratch.path();
    // The game's own item kind and a weapon: an edit of either file reaches
    // the digest.
    const auto write = [&](const char* mass, const char* holster) {
        std::ofstream(packs.scratch.file("items.god")) << "@Item \"crate\" { mass = " << mass << " }\n";
        std::ofstream(packs.scratch.file("weapons.god")) << "@Weapon \"pistol\" { holster_time = " << holster << " }\n";
    };
    struct Run {
        bool makeStock;
        const char* mass;
        const char* holster;
        bool stock;
    };
    // The stock file made, then read back; then an edited weapon, an
    // edited item.
    for (const Run& r : {Run{true, "40", "0.5", true}, Run{false, "40", "0.5", true}, Run{false, "40", "0.6", false},
                         Run{false, "41", "0.5", false}}) {
        write(r.mass, r.holster);
        const Joined j = join(folder, r.makeStock);
        EXPECT_EQ(j.serverExit, 0);
        EXPECT_EQ(j.title, "The Keep");
        EXPECT_EQ(j.greeting.rfind(r.stock ? "stock " : "modified ", 0), 0u) << r.mass << " " << r.holster << " [" << j.greeting << "]";
        // The login challenge and, for modified data, the notice come
        // first; then the one answer.
        EXPECT_EQ(count(j.received, 20), 1) << r.mass << " " << r.holster;
        EXPECT_EQ(count(j.received, 21), 0) << r.mass << " " << r.holster;
        EXPECT_EQ(count(j.received, 25), r.stock ? 0 : 1) << r.mass << " " << r.holster;
    }
}
