// A server and two clients in three processes over the local transport: the
// server makes a player for each client's controller; both clients see
// both players, each receives its own private player and never the other's,
// and the pickups the server gives arrive as the owner shows them (nothing
// for ammunition given silently or for a lower armour level).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "tests/support/game_peers.h"
#include "tests/support/scratch_folder.h"
#include "tvx/framework/tests/log_file.h"
#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/players/tvx_player.h"
#include "tvx/players/tvx_private_player.h"
#include "vorn2/wire_world.h"

using namespace game_peers;

namespace {

constexpr const char* kApp = "tvxplayers";

u_RefPtr<OwnPlayersGame> makeGame(bool server) { return networked(new OwnPlayersGame(server, server), kApp); }

// A client's part: its controller, then what it sees of the players until
// its own private player has shown the pickups. "players P private Q mine
// M" and the log's pickups.
std::string playClient(const std::string& port) {
    LogFile log("tvxplayersclient");
    auto game = makeGame(false);
    if (!game) return "no game";
    PeerAddress at(kApp, "local", "localhost:" + port);
    PeerLink link(*game, at);
    // The game makes its controller itself once its link is up.
    game->settings().playername = "Client";
    u_RefPtr<tvx_PlayerController> controller;
    int connected = 0;
    size_t players = 0, privates = 0;
    int mine = 0;
    framesUntil(gameFrame(*game), [&] {
        if (!link.connected()) return false;
        ++connected;
        if (!controller) controller = localController(*game);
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
    link.leave(gameFrame(*game));
    game->close();
    std::ostringstream s;
    s << "players " << players << " private " << privates << " mine " << mine << " ammo "
      << log.count("Picked up Ammo3") << " armour " << log.count("Picked up Armor0");
    return s.str();
}

}  // namespace

TEST(PlayersPeer, Server) {
    if (!pairPort()) GTEST_SKIP() << "runs only as the peer of PlayersPeers";
    auto game = makeGame(true);
    ASSERT_TRUE(game);
    game->options().parseString((std::string("--cp ") + pairParent()).c_str());
    PeerAddress at(kApp, "local", std::string("*:") + pairPort());
    ASSERT_TRUE(listenAt(*game, at, 2));
    announceReady();
    ServedClients clients(*game, at, 2);
    std::map<tvx_PlayerController*, std::pair<u_RefPtr<tvx_Player>, int>> made;
    bool seen = false;
    const bool ended = framesUntil(gameFrame(*game), [&] {
        clients.accept();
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
        seen = seen || made.size() == 2;
        return seen && clients.allGone();
    });
    EXPECT_TRUE(ended);
    for (auto& [c, entry] : made) entry.first->destroy();
    made.clear();
    game->close();
}

TEST(PlayersPeer, SecondClient) {
    if (!pairPort()) GTEST_SKIP() << "runs only as the peer of PlayersPeers";
    std::ofstream(std::string(pairFolder()) + "/second.txt") << playClient(pairPort()) << "\n";
}

TEST(PlayersPeers, EachClientReceivesItsOwnPrivatePlayerAndNeverTheOthers) {
    ScratchFolder scratch("tvxplayerspair");
    PeerProcess server("PlayersPeer.Server", scratch.path());
    ASSERT_TRUE(server.ready());
    PeerProcess second("PlayersPeer.SecondClient", scratch.path(), {{"VORN_PAIR_PORT", server.port()}});
    const std::string first = playClient(server.port());
    EXPECT_EQ(second.wait(), 0);
    EXPECT_EQ(server.wait(), 0);
    const std::string expected = "players 2 private 1 mine 1 ammo 1 armour 1";
    EXPECT_EQ(first, expected);
    EXPECT_EQ(readText(scratch.file("second.txt")), expected + "\n");
}
