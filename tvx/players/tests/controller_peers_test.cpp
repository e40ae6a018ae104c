// A client and a server game in two processes over the local transport: the
// client's player controller reaches the server, the moves the client
// records reach the server's copy, which hands them out in order, and the
// server's acknowledgements trim the client's queue.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "tests/support/child_tests.h"
#include "tests/support/scratch_folder.h"
#include "tvx/framework/tests/peer_waits.h"
#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/rules/tests/message_doubles.h"
#include "vorn2/wire_world.h"

namespace {

constexpr const char* kApp = "tvxmoves";
constexpr int kMoves = 200;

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

// The server's bookkeeping without the rules' binding of a client's
// controller to its player (the controller does not answer for a client's
// player yet): the controller is kept as it arrives.
class MovesGame : public MessageGame {
public:
    using MessageGame::MessageGame;
    void objectAdded(u_RefPtr<wire_Object> object) override { qx_Game::objectAdded(object); }
};

u_RefPtr<MessageGame> networked(bool server) {
    auto game = u_RefPtr<MessageGame>::adopt(new MovesGame(server, server));
    if (!game->construct()) return {};
    wire_World_initNetworkTransports(game->world(), kApp, "local");
    wire_World_setTimer(game->world(), 0.01, true);
    return game;
}

}  // namespace

TEST(ControllerPeer, Server) {
    const char* port = std::getenv("VORN_MOVES_PORT");
    if (!port) GTEST_SKIP() << "runs only as the peer of ControllerPeers";
    const std::string ready = std::getenv("VORN_MOVES_READY");
    auto game = networked(true);
    ASSERT_TRUE(game);
    game->options().parseString((std::string("--cp ") + std::getenv("VORN_MOVES_PARENT")).c_str());
    wire_World_setMaxConnections(game->world(), 1);
    const wire_AddressRecord at = address(std::string("*:") + port);
    ASSERT_TRUE(wire_World_listen(game->world(), &at));
    std::ofstream(ready) << "listening\n";
    u_WeakPtr<wire_Observer> client;
    bool seen = false;
    std::vector<float> handedOut;
    int outOfOrder = 0;
    const bool ended = frames(*game, [&] {
        if (!client.get()) {
            if (u_RefPtr<wire_Observer> o = game->accept(at)) {
                game->addObserver(o.get());
                client = u_WeakPtr<wire_Observer>(o.get());
            }
            return false;
        }
        seen = seen || client->getStatus() == 0x04000000;
        // The server's copy of the client's controller hands out what it
        // holds, discrete commands in order.
        for (tvx_PlayerController* c : game->objectsOf<tvx_PlayerController>()) {
            vec3 v;
            while (c->state() && c->state()->queue.next(v) != 0) {
                if (v.x != float(handedOut.size())) ++outOfOrder;
                handedOut.push_back(v.x);
            }
        }
        return seen && (client.isDead() || !(client->getStatus() & 0x0C000000));
    });
    EXPECT_TRUE(ended);
    game->close();
    std::ofstream(ready + ".log") << "handed out " << handedOut.size() << " out of order " << outOfOrder << "\n";
}

TEST(ControllerPeers, TheServersCopyHandsOutAClientsMovesInOrderAndAcknowledgementsTrimThem) {
    const std::string port = std::to_string(30000 + (plat::processId() * 11 + 17) % 9000);
    ScratchFolder scratch("tvxmovepair");
    const std::string ready = scratch.file("ready.txt");
    setenv("VORN_MOVES_PORT", port.c_str(), 1);
    setenv("VORN_MOVES_READY", ready.c_str(), 1);
    setenv("VORN_MOVES_PARENT", std::to_string(plat::processId()).c_str(), 1);
    plat::Process server;
    const bool started =
        plat::startProcess(childTestCommand(std::string(VORN_BIN_DIR) + "/tvx_game_tests",
                                            "--gtest_filter=ControllerPeer.Server")
                               .c_str(),
                           server) == 0;
    unsetenv("VORN_MOVES_PORT");
    unsetenv("VORN_MOVES_READY");
    unsetenv("VORN_MOVES_PARENT");
    ASSERT_TRUE(started);
    ASSERT_TRUE(waitForLine(ready, "listening"));
    int serverExit = -1;
    int longest = 0;
    size_t held = 0;
    {
        auto game = networked(false);
        ASSERT_TRUE(game);
        const wire_AddressRecord at = address("localhost:" + port);
        u_RefPtr<wire_Observer> toServer;
        auto controller = u_RefPtr<tvx_PlayerController>::adopt(new tvx_PlayerController("Walker", true));
        int connectedFrames = 0, recorded = 0, after = 0;
        u_Time bornAt = 0;
        frames(*game, [&] {
            if (!toServer || !(toServer->getStatus() & 0x0E000000)) {
                if (toServer) game->delObserver(toServer.get());
                toServer = game->connect(at);
                if (!toServer) return false;
                wire_Observer_useClientConnectionSequence(toServer->observer());
                game->addObserver(toServer.get());
            }
            if (toServer->getStatus() != 0x04000000) return false;
            // The controller goes to the server first; the moves follow once
            // it is made there, when the controller starts its queue again.
            MoveCommandQueue& q = controller->state()->queue;
            if (++connectedFrames == 1) {
                bornAt = q.baseTime;
                game->giveObject(controller);
            }
            if (q.baseTime == bornAt) return false;
            for (int i = 0; i < 5 && recorded < kMoves; ++i, ++recorded) q.record(vec3{float(recorded), 0, 0}, 3 + recorded % 2);
            longest = std::max(longest, q.size());
            return recorded == kMoves && ++after > 100 && q.size() <= 2;
        });
        held = size_t(controller->state()->queue.size());
        controller->destroy();
        if (toServer) wire_Observer_disconnect(toServer->observer());
        frames(*game, [&] { return !wire_World_hasObservers(game->world()); });
        toServer.reset();
        game->close();
    }
    serverExit = plat::waitProcess(server);
    EXPECT_EQ(serverExit, 0);
    EXPECT_EQ(readText(ready + ".log"), "handed out 200 out of order 0\n");
    EXPECT_LE(held, 2u);
    EXPECT_LT(longest, MoveCommandQueue::kMaxCommands);
}
