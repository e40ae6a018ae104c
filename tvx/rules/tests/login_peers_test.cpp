// A server process and a client over UDP with a relay between them that
// keeps everything it passes: the client joins past the server's join
// password and its administrator logs in, and neither password crosses the
// network.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/game_peers.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/udp_relay.h"
#include "tests/support/working_folder.h"
#include "tvx/rules/tests/game_steps.h"

using namespace game_peers;

namespace {

constexpr const char* kApp = "tvxlogin";
constexpr const char* kJoinPassword = "join-Pa55word";
constexpr const char* kAdminPassword = "admin-Sw0rdfish";

}  // namespace

TEST(LoginPeer, Server) {
    if (!pairPort()) GTEST_SKIP() << "runs only as the peer of LoginPeers";
    InFolder in(pairFolder());
    ASSERT_STREQ(rules_init(serverOptions().c_str()), "Varnholt");
    tvx_Game* game = tvx_Game::get();
    game->executeCommand("maxconnect 1");
    wire_World_initNetworkTransports(game->world(), kApp, "udp");
    game->executeCommand((std::string("spassword ") + kJoinPassword).c_str());
    game->executeCommand((std::string("adminpassword ") + kAdminPassword).c_str());
    game->executeCommand("remoteadmin 1");
    PeerAddress at(kApp, "udp", std::string("*:") + pairPort());
    ASSERT_TRUE(listenAt(*game, at));
    announceReady();
    ServedClients clients(*game, at);
    bool seen = false;
    framesUntil(rules_run, [&] {
        clients.accept();
        seen = seen || clients.connected();
        return seen && clients.allGone();
    });
    EXPECT_TRUE(seen);
    rules_uninit();
}

TEST(LoginPeers, NeitherTheJoinNorTheAdministratorsPasswordCrossesTheNetwork) {
    ScratchFolder scratch("tvxloginpair");
    PeerProcess server("LoginPeer.Server", scratch.path());
    ASSERT_TRUE(server.ready());
    UdpRelay relay(std::stoi(server.port()));
    ASSERT_NE(relay.port(), 0);
    bool admitted = false;
    {
        InFolder in(scratch.path());
        auto game = networked(new MessageGame(false), kApp, "udp");
        ASSERT_TRUE(game);
        game->installCommandLists();
        game->settings().playername = "LoginWalker";
        game->settings().password = kJoinPassword;
        game->connect(("tvxlogin://@udp::127.0.0.1:" + std::to_string(relay.port())).c_str());
        bool asked = false;
        admitted = framesUntil(gameFrame(*game), [&] {
            if (!game->loginChallenged()) return false;
            if (!asked) game->executeCommand((std::string("login ") + kAdminPassword).c_str());
            asked = true;
            return game->hasAccess(nullptr, 2);
        });
        game->endGame();
        framesUntil(gameFrame(*game), [&] { return !wire_World_hasObservers(game->world()); });
        game->close();
    }
    EXPECT_EQ(server.wait(), 0);
    EXPECT_TRUE(admitted);
    const std::string capture = relay.captured();
    // The capture holds the traffic: the player's name travels in plain.
    EXPECT_TRUE(contains(capture, "LoginWalker"));
    EXPECT_FALSE(contains(capture, kJoinPassword));
    EXPECT_FALSE(contains(capture, kAdminPassword));
}
