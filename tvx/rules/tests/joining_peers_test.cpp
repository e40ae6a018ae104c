// A server process and a real client over the local transport: the client
// that sends a second player controller, or one that has already moved, is
// disconnected and the controller goes.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/support/game_peers.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/working_folder.h"
#include "tvx/framework/tests/log_file.h"
#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/rules/tests/game_steps.h"

using namespace game_peers;

namespace {

constexpr const char* kApp = "tvxjoining";
constexpr const char* kRefused = "Refused: a second or moved player controller";

}  // namespace

// The server serves two clients, one after the other, and notes how many
// it refused for their controllers.
TEST(JoiningPeer, Server) {
    if (!pairPort()) GTEST_SKIP() << "runs only as the peer of JoiningPeers";
    InFolder in(pairFolder());
    LogFile log("tvxjoiningpeer");
    ASSERT_STREQ(rules_init(serverOptions().c_str()), "Varnholt");
    tvx_Game* game = tvx_Game::get();
    game->executeCommand("maxconnect 2");
    wire_World_initNetworkTransports(game->world(), kApp, "local");
    PeerAddress at(kApp, "local", std::string("*:") + pairPort());
    ASSERT_TRUE(listenAt(*game, at, 2));
    announceReady();
    ServedClients clients(*game, at, 2);
    framesUntil(rules_run, [&] {
        clients.accept();
        return clients.came() == 2 && clients.allGone();
    });
    rules_uninit();
    std::ofstream(std::string(pairFolder()) + "/server.txt") << "refused " << log.count(kRefused) << "\n";
}

namespace {

// A client that forges what a hostile one would send: a second controller
// beside its own (kept off its own bookkeeping, which would let the first
// go), or a first one that has moved before it is sent.
class ForgingClient : public MessageGame {
public:
    ForgingClient() : MessageGame(false) {}
    void objectAdded(u_RefPtr<wire_Object> object) override {
        if (forging)
            qx_Game::objectAdded(object);
        else
            tvx_Game::objectAdded(object);
    }
    void observerAdded(wire_Observer* observer) override {
        tvx_Game::observerAdded(observer);
        if (moveFirst)
            if (tvx_PlayerController* c = localController(); c && c->state())
                c->state()->queue.record(vec3{16, 0, 0}, 0);
    }
    void forgeSecond() {
        forging = true;
        auto second = u_RefPtr<tvx_PlayerController>::adopt(new tvx_PlayerController("Second", true));
        if (second->isBound()) giveObject(u_RefPtr<wire_Object>(second.get()));
        forging = false;
    }
    bool forging = false, moveFirst = false;
};

}  // namespace

TEST(JoiningPeers, ASecondOrAMovedControllerDisconnectsItsClient) {
    ScratchFolder scratch("tvxjoiningpair");
    PeerProcess server("JoiningPeer.Server", scratch.path());
    ASSERT_TRUE(server.ready());
    bool played = false, secondDropped = false, movedDropped = false;
    {
        InFolder in(scratch.path());
        auto game = networked(new ForgingClient, kApp);
        ASSERT_TRUE(game);
        game->settings().playername = "Forger";
        PeerAddress at(kApp, "local", "localhost:" + server.port());
        PeerLink link(*game, at);
        bool forged = false, up = false;
        framesUntil(gameFrame(*game), [&] {
            wire_Observer* o = link.observer();
            const bool gone = o && !(o->getStatus() & kStillJoining);
            if (!secondDropped) {
                // Joined and given its player: then a second controller.
                if (forged && gone) {
                    secondDropped = true;
                    game->moveFirst = true;
                    return false;
                }
                if (!forged && link.connected() && game->localPlayer()) {
                    played = true;
                    game->forgeSecond();
                    forged = true;
                }
                return false;
            }
            // Joined again, its first controller moved already.
            if (up && gone) {
                movedDropped = true;
                return true;
            }
            up = link.connected() || up;
            return false;
        });
        link.leave(gameFrame(*game));
        game->close();
    }
    EXPECT_EQ(server.wait(), 0);
    EXPECT_TRUE(played);
    EXPECT_TRUE(secondDropped);
    EXPECT_TRUE(movedDropped);
    EXPECT_EQ(readText(scratch.file("server.txt")), "refused 2\n");
}
