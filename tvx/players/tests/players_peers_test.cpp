// A server and two clients in three processes over the local transport: the
// server makes a player for each client's controller; both clients see
// both players, each receives its own private player and never the other's,
// and the pickups the server gives arrive as the owner shows them (nothing
// for ammunition given silently or for a lower armour level).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <algorithm>
#include <map>
#include <sstream>
#include <string>

#include "platform/process.h"
#include "tests/support/child_tests.h"
#include "tests/support/scratch_folder.h"
#include "tvx/framework/tests/log_file.h"
#include "tvx/framework/tests/peer_waits.h"
#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/players/tvx_player.h"
#include "tvx/players/tvx_private_player.h"
#include "tvx/rules/tests/message_doubles.h"
#include "vorn2/wire_world.h"

namespace {

constexpr const char* kApp = "tvxplayers";

wire_AddressRecord address(const std::string& where) {
    static std::string kept;
    kept = where;
    return wire_AddressRecord{kApp, "x", "local", kept.c_str(), nullptr, nullptr, nullptr};
}

template <class Done>
bool frames(MessageGame& game, Done done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(kHungPeerSeconds);
    while (std::chrono::steady_clock::now() < until) {
        game.update();
        wire_World_sleep(game.world());
        if (done()) return true;
    }
    return false;
}

// The players are the test's to make: the rules' binding of a client's
// controller to a player is left out.
class PlayersGame : public MessageGame {
public:
    using MessageGame::MessageGame;
    void objectAdded(u_RefPtr<wire_Object> object) override { qx_Game::objectAdded(object); }
};

u_RefPtr<PlayersGame> networked(bool server) {
    auto game = u_RefPtr<PlayersGame>::adopt(new PlayersGame(server, server));
    if (!game->construct()) return {};
    wire_World_initNetworkTransports(game->world(), kApp, "local");
    wire_World_setTimer(game->world(), 0.01, true);
    return game;
}

// A client's part: its controller, then what it sees of the players until
// its own private player has shown the pickups. "players P private Q mine
// M" and the log's pickups.
std::string playClient(const std::string& port) {
    LogFile log("tvxplayersclient");
    auto game = networked(false);
    if (!game) return "no game";
    const wire_AddressRecord at = address("localhost:" + port);
    u_RefPtr<wire_Observer> toServer;
    // The game makes its controller itself once its link is up.
    game->settings().playername = "Client";
    u_RefPtr<tvx_PlayerController> controller;
    int connected = 0;
    size_t players = 0, privates = 0;
    int mine = 0;
    frames(*game, [&] {
        if (!toServer || !(toServer->getStatus() & 0x0E000000)) {
            if (toServer) game->delObserver(toServer.get());
            toServer = game->connect(at);
            if (!toServer) return false;
            wire_Observer_useClientConnectionSequence(toServer->observer());
            game->addObserver(toServer.get());
        }
        if (toServer->getStatus() != 0x04000000) return false;
        ++connected;
        if (!controller)
            for (tvx_PlayerController* c : game->objectsOf<tvx_PlayerController>())
                if (c->isLocal()) controller = c;
        if (!controller) return false;
        // The most seen at once: a player goes with its client.
        const auto halves = game->objectsOf<tvx_PrivatePlayer>();
        int own = 0;
        for (tvx_PrivatePlayer* p : halves) own += p->controller.get() == controller.get() ? 1 : 0;
        players = std::max(players, game->objectsOf<tvx_Player>().size());
        privates = std::max(privates, halves.size());
        mine = std::max(mine, own);
        return connected > 300 && connected % 20 == 0 && log.count("Picked up Armor0") > 0;
    });
    if (controller) controller->destroy();
    if (toServer) wire_Observer_disconnect(toServer->observer());
    frames(*game, [&] { return !wire_World_hasObservers(game->world()); });
    toServer.reset();
    game->close();
    std::ostringstream s;
    s << "players " << players << " private " << privates << " mine " << mine << " ammo "
      << log.count("Picked up Ammo3") << " armour " << log.count("Picked up Armor0");
    return s.str();
}

}  // namespace

TEST(PlayersPeer, Server) {
    const char* port = std::getenv("VORN_PLAYERS_PORT");
    if (!port) GTEST_SKIP() << "runs only as the peer of PlayersPeers";
    const std::string ready = std::getenv("VORN_PLAYERS_READY");
    auto game = networked(true);
    ASSERT_TRUE(game);
    game->options().parseString((std::string("--cp ") + std::getenv("VORN_PLAYERS_PARENT")).c_str());
    wire_World_setMaxConnections(game->world(), 2);
    const wire_AddressRecord at = address(std::string("*:") + port);
    ASSERT_TRUE(wire_World_listen(game->world(), &at));
    std::ofstream(ready) << "listening\n";
    std::vector<u_WeakPtr<wire_Observer>> clients;
    std::map<tvx_PlayerController*, std::pair<u_RefPtr<tvx_Player>, int>> made;
    bool seen = false;
    const bool ended = frames(*game, [&] {
        if (clients.size() < 2)
            if (u_RefPtr<wire_Observer> o = game->accept(at)) {
                game->addObserver(o.get());
                clients.emplace_back(o.get());
            }
        for (tvx_PlayerController* c : game->objectsOf<tvx_PlayerController>())
            if (!made.count(c)) {
                auto p = u_RefPtr<tvx_Player>::adopt(new tvx_Player(c, true));
                game->giveObject(p);
                made[c] = {p, 0};
            }
        // Each player's pickups: ammunition given silently, then for real;
        // an armour level, then a lower one.
        for (auto& [c, entry] : made) {
            tvx_PrivatePlayerVersion* v = entry.first->privatePlayer ? entry.first->privatePlayer->state() : nullptr;
            if (!v) continue;
            switch (++entry.second) {
                case 50: v->ammo3 = 20 * 2 + 1; break;
                case 100: v->ammo3 = 30 * 2; break;
                case 150: v->armourLevel0 = 5; break;
                case 200: v->armourLevel0 = 3; break;
                default: break;
            }
        }
        bool live = false;
        for (auto& c : clients) live = live || (!c.isDead() && (c->getStatus() & 0x0C000000));
        seen = seen || made.size() == 2;
        return seen && !live;
    });
    EXPECT_TRUE(ended);
    for (auto& [c, entry] : made) entry.first->destroy();
    made.clear();
    game->close();
}

TEST(PlayersPeer, SecondClient) {
    const char* port = std::getenv("VORN_PLAYERS_CLIENT_PORT");
    if (!port) GTEST_SKIP() << "runs only as the peer of PlayersPeers";
    std::ofstream(std::getenv("VORN_PLAYERS_RESULT")) << playClient(port) << "\n";
}

TEST(PlayersPeers, EachClientReceivesItsOwnPrivatePlayerAndNeverTheOthers) {
    const std::string port = std::to_string(30000 + (plat::processId() * 13 + 29) % 9000);
    ScratchFolder scratch("tvxplayerspair");
    const std::string ready = scratch.file("ready.txt");
    const std::string result = scratch.file("second.txt");
    const std::string program = std::string(VORN_BIN_DIR) + "/tvx_game_tests";
    setenv("VORN_PLAYERS_PORT", port.c_str(), 1);
    setenv("VORN_PLAYERS_READY", ready.c_str(), 1);
    setenv("VORN_PLAYERS_PARENT", std::to_string(plat::processId()).c_str(), 1);
    plat::Process server, second;
    const bool serverStarted =
        plat::startProcess(childTestCommand(program, "--gtest_filter=PlayersPeer.Server").c_str(), server) == 0;
    unsetenv("VORN_PLAYERS_PORT");
    unsetenv("VORN_PLAYERS_READY");
    unsetenv("VORN_PLAYERS_PARENT");
    ASSERT_TRUE(serverStarted);
    ASSERT_TRUE(waitForLine(ready, "listening"));
    setenv("VORN_PLAYERS_CLIENT_PORT", port.c_str(), 1);
    setenv("VORN_PLAYERS_RESULT", result.c_str(), 1);
    const bool secondStarted =
        plat::startProcess(childTestCommand(program, "--gtest_filter=PlayersPeer.SecondClient").c_str(), second) == 0;
    unsetenv("VORN_PLAYERS_CLIENT_PORT");
    unsetenv("VORN_PLAYERS_RESULT");
    ASSERT_TRUE(secondStarted);
    const std::string first = playClient(port);
    EXPECT_EQ(plat::waitProcess(second), 0);
    EXPECT_EQ(plat::waitProcess(server), 0);
    const std::string expected = "players 2 private 1 mine 1 ammo 1 armour 1";
    EXPECT_EQ(first, expected);
    EXPECT_EQ(readText(result), expected + "\n");
}
