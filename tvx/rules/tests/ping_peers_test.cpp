// A server process and a client over the local transport: the server
// writes the measured ping into the client's player every 5 seconds of its
// own time, never while the game is paused, and keeps it within 0 to 999.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/game_peers.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/working_folder.h"
#include "tvx/players/tvx_player.h"
#include "tvx/rules/server/tvx_client.h"
#include "tvx/rules/tests/game_steps.h"

using namespace game_peers;

namespace {

constexpr const char* kApp = "tvxping";
// Below any ping the server writes.
constexpr int32_t kUnwritten = -7;

}  // namespace

// The server marks the player's ping as unwritten after each write and
// notes the game time between writes; after the second it pauses for 6 s,
// then plays on until one more write, and lets the client go.
TEST(PingPeer, Server) {
    if (!pairPort()) GTEST_SKIP() << "runs only as the peer of PingPeers";
    InFolder in(pairFolder());
    ASSERT_STREQ(rules_init(serverOptions().c_str()), "Varnholt");
    tvx_Game* game = tvx_Game::get();
    game->executeCommand("maxconnect 1");
    wire_World_initNetworkTransports(game->world(), kApp, "local");
    PeerAddress at(kApp, "local", std::string("*:") + pairPort());
    ASSERT_TRUE(listenAt(*game, at));
    announceReady();
    ServedClients clients(*game, at);
    std::ostringstream seen;
    double since = 0, paused = 0;
    int writes = 0, pausedWrites = 0;
    bool marked = false, ended = false;
    framesUntil(rules_run, [&] {
        clients.accept();
        auto* client = dynamic_cast<tvx_Client*>(clients.client());
        tvx_Player* player = client ? client->player() : nullptr;
        if (ended || !player || !player->state()) return clients.allGone();
        if (!marked) {
            marked = true;
            player->state()->ping = kUnwritten;
            return false;
        }
        const double dt = wire_World_elapsedApp(game->world());
        if (wire_World_isGamePaused(game->world())) {
            paused += dt;
            if (player->state()->ping != kUnwritten) ++pausedWrites;
            if (paused >= 6.0) wire_World_resumeGame(game->world(), false);
            return false;
        }
        since += dt;
        const int32_t ping = player->state()->ping;
        if (ping != kUnwritten) {
            // The first write comes at the client's first 5 s.
            if (writes > 0)
                seen << "5 s apart " << (since >= 4.99 && since < 5.5) << " in range " << (ping >= 0 && ping <= 999)
                     << "\n";
            ++writes;
            since = 0;
            player->state()->ping = kUnwritten;
            if (writes == 2) wire_World_pauseGame(game->world());
            if (writes == 3) {
                ended = true;
                client->disconnect();
            }
        }
        return false;
    });
    seen << "paused " << (paused >= 6.0) << " writes " << pausedWrites << "\n";
    std::ofstream(std::string(pairFolder()) + "/server.txt") << seen.str();
    rules_uninit();
}

TEST(PingPeers, TheServerWritesAPlayersPingEveryFiveSecondsButNotWhilePaused) {
    ScratchFolder scratch("tvxpingpair");
    PeerProcess server("PingPeer.Server", scratch.path());
    ASSERT_TRUE(server.ready());
    {
        InFolder in(scratch.path());
        auto game = networked(new MessageGame(false), kApp);
        ASSERT_TRUE(game);
        game->settings().playername = "Pinger";
        PeerAddress at(kApp, "local", "localhost:" + server.port());
        PeerLink link(*game, at);
        bool joined = false;
        // Until the server lets it go.
        framesUntil(gameFrame(*game), [&] {
            if (!joined) {
                joined = link.connected();
                return false;
            }
            return !(link.observer()->getStatus() & kStillConnected);
        });
        link.leave(gameFrame(*game));
        game->close();
    }
    EXPECT_EQ(server.wait(), 0);
    // Five seconds of game time apart (to a frame), the pause not counted.
    const std::string seen = readText(scratch.file("server.txt"));
    EXPECT_EQ(seen, "5 s apart 1 in range 1\n5 s apart 1 in range 1\npaused 1 writes 0\n") << seen;
}
