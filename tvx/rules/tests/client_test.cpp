// The server's view of a client: access levels and what a refusal tells,
// the player made for a client's controller, spawn readiness, the ping the
// player's state shows, the server's greeting and a joining player's level.
#include <gtest/gtest.h>

#include <string>

#include "tvx/framework/tests/log_file.h"
#include "tvx/rules/messages/message_classes.h"
#include "tvx/rules/server/tvx_client.h"
#include "tvx/rules/tests/client_doubles.h"
#include "tvx/rules/tests/message_doubles.h"
#include "vorn2/wire_world.h"

namespace {

struct ServerGame {
    ServerGame() {
        game = u_RefPtr<MessageGame>::adopt(new MessageGame(true));
        constructed = game->construct();
        game->installCommandLists();
    }
    ~ServerGame() { game->close(); }
    tvx_Client* join() { return clientOf(game->addConnection()); }

    u_RefPtr<MessageGame> game;
    bool constructed = false;
};

}  // namespace

TEST(Client, APingShowsLessHalfATickWithinItsRange) {
    struct Case {
        int32_t measured;
        double tick;
        int32_t shown;
    } cases[] = {{10, 0.05, 0}, {2000, 0.05, 999}, {100, 0.05, 75}, {30, 0.0, 30}, {-40, 0.05, 0}, {1024, 0.05, 999}};
    for (const Case& c : cases) EXPECT_EQ(tvx_Client::reportedPing(c.measured, c.tick), c.shown) << c.measured;
}

TEST(Client, AJoiningPlayerIsAdmittedAndLevelsOutsideTheRangeAreIgnored) {
    ServerGame s;
    ASSERT_TRUE(s.constructed);
    tvx_Client* client = s.join();
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->accessLevel(), tvx_Client::kPlayerAccess);
    for (int32_t level : {4, -1, 100}) {
        client->setAccessLevel(level);
        EXPECT_EQ(client->accessLevel(), tvx_Client::kPlayerAccess) << level;
    }
    client->setAccessLevel(3);
    EXPECT_TRUE(client->hasAccess(2));
    EXPECT_TRUE(s.game->hasAccess(client, 3));
    client->setAccessLevel(0);
    EXPECT_FALSE(s.game->hasAccess(client, 1));
    // The server's own console has every right.
    EXPECT_TRUE(s.game->hasAccess(nullptr, 3));
}

TEST(Client, AClientGameHasOnlyTheLevelItsServerGranted) {
    auto g = u_RefPtr<MessageGame>::adopt(new MessageGame(false));
    EXPECT_TRUE(g->hasAccess(nullptr, 0));
    EXPECT_FALSE(g->hasAccess(nullptr, 1));
    g->handleClientCommand(nullptr, 15, nullptr, 0);
    EXPECT_TRUE(g->hasAccess(nullptr, 3));
}

TEST(Client, ARefusedLineTellsThePlayerAndTheLog) {
    LogFile log("tvxclientaccess");
    ServerGame s;
    ASSERT_TRUE(s.constructed);
    tvx_Client* client = s.join();
    ASSERT_NE(client, nullptr);
    struct Case {
        const char* line;
        uint32_t index;
    } cases[] = {{"pause", 4}, {"god 1", 5}};
    for (const Case& c : cases) {
        for (tvx_IndexMessage* m : s.game->objectsOf<tvx_IndexMessage>()) m->destroy();
        s.game->executeCommandFrom(c.line, client);
        auto notices = s.game->objectsOf<tvx_IndexMessage>();
        ASSERT_EQ(notices.size(), 1u) << c.line;
        EXPECT_EQ(notices[0]->index, c.index) << c.line;
    }
    EXPECT_FALSE(wire_World_isGamePaused(s.game->world()));
    EXPECT_EQ(log.count("-player("), 2);
}

TEST(Client, AControllerGetsAPlayerUnlessItHasOne) {
    ServerGame s;
    ASSERT_TRUE(s.constructed);
    tvx_Client* client = s.join();
    ASSERT_NE(client, nullptr);
    auto controller = u_RefPtr<TestController>::adopt(new TestController);
    client->setController(controller.get());
    auto players = s.game->objectsOf<tvx_Player>();
    ASSERT_EQ(players.size(), 1u);
    EXPECT_EQ(client->player(), players[0]);
    EXPECT_EQ(players[0]->controller.get(), controller.get());
    EXPECT_EQ(client->controller(), controller.get());

    // Another client whose controller has a live player keeps that one.
    tvx_Client* other = s.join();
    auto second = u_RefPtr<TestController>::adopt(new TestController);
    second->ownPlayer = players[0];
    other->setController(second.get());
    EXPECT_EQ(other->player(), players[0]);
    EXPECT_EQ(s.game->objectsOf<tvx_Player>().size(), 1u);

    // A dead controller is no controller.
    tvx_Client* third = s.join();
    auto dead = u_RefPtr<TestController>::adopt(new TestController);
    dead->destroy();
    third->setController(dead.get());
    EXPECT_EQ(third->controller(), nullptr);
    EXPECT_EQ(third->player(), nullptr);
}

TEST(Client, ACheatChangesTheSendersPlayerOnly) {
    ServerGame s;
    ASSERT_TRUE(s.constructed);
    tvx_Client* client = s.join();
    tvx_Client* nobody = s.join();
    ASSERT_TRUE(client && nobody);
    client->setAccessLevel(3);
    nobody->setAccessLevel(3);
    auto controller = u_RefPtr<TestController>::adopt(new TestController);
    client->setController(controller.get());
    ASSERT_NE(client->player(), nullptr);
    s.game->executeCommandFrom("god 1", client);
    EXPECT_EQ(client->player()->state()->cheats, uint32_t(tvx_Player::kGod));
    s.game->executeCommandFrom("god 1", nobody);  // no player: nothing to change
    s.game->executeCommandFrom("god 0", client);
    EXPECT_EQ(client->player()->state()->cheats, 0u);
}

TEST(Client, ReadinessWaitsForTheControllersReadyByte) {
    ServerGame s;
    ASSERT_TRUE(s.constructed);
    tvx_Client* client = s.join();
    ASSERT_NE(client, nullptr);
    EXPECT_FALSE(client->isPlayerReady());  // no controller
    auto controller = u_RefPtr<TestController>::adopt(new TestController);
    client->setController(controller.get());
    struct Case {
        bool wait;
        uint8_t ready;
        bool playerReady;
    } cases[] = {{false, 0, true}, {false, 255, true}, {true, 0, false}, {true, 1, true}, {true, 255, false}};
    for (const Case& c : cases) {
        client->setWaitForReady(c.wait);
        controller->ready = c.ready;
        EXPECT_EQ(client->isPlayerReady(), c.playerReady) << int(c.ready) << " " << c.wait;
    }
    // A ready byte of 255 never spawns, and neither does a peer that lacks
    // the player's objects or the scene.
    for (uint8_t ready : {uint8_t(0), uint8_t(1), uint8_t(255)}) {
        controller->ready = ready;
        EXPECT_FALSE(client->syncPlayerObjects());
        EXPECT_FALSE(client->canSpawnSpectator());
    }
}

TEST(Client, TheControllerSetsTheViewAndIsFlushedOnlyWhileTheServerRuns) {
    ServerGame s;
    ASSERT_TRUE(s.constructed);
    tvx_Client* client = s.join();
    ASSERT_NE(client, nullptr);
    JointPose pose;
    EXPECT_FALSE(client->getViewpoint(pose));
    auto controller = u_RefPtr<TestController>::adopt(new TestController);
    controller->view = Quaternion{0, 0, 1, 0};
    client->setController(controller.get());
    ASSERT_TRUE(client->getViewpoint(pose));
    EXPECT_EQ(pose.position.y, 2.0f);
    EXPECT_EQ(pose.q.z, 1.0f);
    client->doUpdate();
    EXPECT_EQ(controller->flushes, 1);
    wire_World_pauseGame(s.game->world());
    wire_World_update(s.game->world());
    ASSERT_TRUE(wire_World_isGamePaused(s.game->world()));
    const int flushes = controller->flushes;
    client->doUpdate();
    EXPECT_EQ(controller->flushes, flushes);
    EXPECT_EQ(client->pingTimer(), tvx_Client::kPingPeriod);
    client->killPlayer();
    EXPECT_EQ(controller->kills, 1);
}

TEST(Client, TheGreetingNamesTheDataAndEndsAtALineWithinTheEnginesLength) {
    auto g = u_RefPtr<MessageGame>::adopt(new MessageGame(true));
    EXPECT_EQ(g->serverGreeting(), "modified  server\n\n\n\n\n");
    g->settings().greeting1 = "welcome";
    g->settings().greeting3 = std::string(100, 'b');
    g->settings().greeting4 = std::string(100, 'c');
    const std::string greeting = g->serverGreeting();
    EXPECT_EQ(greeting, "modified  server\nwelcome\n\n" + std::string(100, 'b') + "\n");
    EXPECT_LE(greeting.size(), 224u);
}
