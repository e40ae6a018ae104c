// A client and a server game in two processes over the local transport: the
// client's player controller reaches the server, the moves the client
// records reach the server's copy, which hands them out in order, and the
// server's acknowledgements trim the client's queue.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/game_peers.h"
#include "tests/support/scratch_folder.h"
#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/rules/tests/message_doubles.h"
#include "vorn2/wire_world.h"

using namespace game_peers;

namespace {

constexpr const char* kApp = "tvxmoves";
constexpr int kMoves = 200;

u_RefPtr<OwnPlayersGame> makeGame(bool server) { return networked(new OwnPlayersGame(server, server), kApp); }

}  // namespace

TEST(ControllerPeer, Server) {
    if (!pairPort()) GTEST_SKIP() << "runs only as the peer of ControllerPeers";
    auto game = makeGame(true);
    ASSERT_TRUE(game);
    game->options().parseString((std::string("--cp ") + pairParent()).c_str());
    PeerAddress at(kApp, "local", std::string("*:") + pairPort());
    ASSERT_TRUE(listenAt(*game, at));
    announceReady();
    ServedClients clients(*game, at);
    bool seen = false;
    std::vector<float> handedOut;
    int outOfOrder = 0;
    const bool ended = framesUntil(gameFrame(*game), [&] {
        clients.accept();
        if (!clients.came()) return false;
        seen = seen || clients.connected();
        // The server's copy of the client's controller hands out what it
        // holds, discrete commands in order.
        for (tvx_PlayerController* c : game->objectsOf<tvx_PlayerController>()) {
            vec3 v;
            while (c->state() && c->state()->queue.next(v) != 0) {
                if (v.x != float(handedOut.size())) ++outOfOrder;
                handedOut.push_back(v.x);
            }
        }
        return seen && clients.allGone();
    });
    EXPECT_TRUE(ended);
    game->close();
    std::ofstream(std::string(pairFolder()) + "/server.txt")
        << "handed out " << handedOut.size() << " out of order " << outOfOrder << "\n";
}

TEST(ControllerPeers, TheServersCopyHandsOutAClientsMovesInOrderAndAcknowledgementsTrimThem) {
    ScratchFolder scratch("tvxmovepair");
    PeerProcess server("ControllerPeer.Server", scratch.path());
    ASSERT_TRUE(server.ready());
    int longest = 0;
    size_t held = 0;
    {
        auto game = makeGame(false);
        ASSERT_TRUE(game);
        PeerAddress at(kApp, "local", "localhost:" + server.port());
        PeerLink link(*game, at);
        auto controller = u_RefPtr<tvx_PlayerController>::adopt(new tvx_PlayerController("Walker", true));
        int connectedFrames = 0, recorded = 0, after = 0;
        u_Time bornAt = 0;
        framesUntil(gameFrame(*game), [&] {
            if (!link.connected()) return false;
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
        link.leave(gameFrame(*game));
        game->close();
    }
    EXPECT_EQ(server.wait(), 0);
    EXPECT_EQ(readText(scratch.file("server.txt")), "handed out 200 out of order 0\n");
    EXPECT_LE(held, 2u);
    EXPECT_LT(longest, MoveCommandQueue::kMaxCommands);
}
