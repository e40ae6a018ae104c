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

// The server game most tests here start from. An ASSERT cannot return out of a constructor, so the
// outcome of construct() is kept in a flag, and each test asserts that flag before it goes on.
struct ServerGame {
    ServerGame() {
        game = u_RefPtr<MessageGame>::adopt(new MessageGame(true));
        constructed = game->construct();
        game->installCommandLists();
    }
    // The game is closed while the reference still holds it: members are released only after this
    // body has run. It also runs when an ASSERT leaves the test early.
    ~ServerGame() { game->close(); }
    // Each call adds another connection and gives the client that belongs to it. That client has
    // no controller, and so no player, until a test calls setController.
    tvx_Client* join() { return clientOf(game->addConnection()); }

    u_RefPtr<MessageGame> game;
    bool constructed = false;
};

}  // namespace

TEST(Client, APingShowsLessHalfATickWithinItsRange) {
    // The tick is in seconds and the ping in milliseconds, so a tick of 0.05 takes off 25. Thus
    // 100 shows 75, 10 would be -15 and shows 0, 2000 would be 1975 and shows 999, and 1024 lands
    // exactly on the upper bound of 999. A tick of 0 takes nothing off.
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
    // A level out of range is dropped, not clamped: the client keeps the level it joined with,
    // where a clamp would have turned 4 or 100 into 3.
    for (int32_t level : {4, -1, 100}) {
        client->setAccessLevel(level);
        EXPECT_EQ(client->accessLevel(), tvx_Client::kPlayerAccess) << level;
    }
    // 3 and 0 are both accepted. A level covers those below it, so 3 passes a check for 2, while 0
    // fails a check for 1.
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
    // On a client game the null sender does not have every right, as it has on a server: without a
    // grant it passes level 0 only.
    EXPECT_TRUE(g->hasAccess(nullptr, 0));
    EXPECT_FALSE(g->hasAccess(nullptr, 1));
    // Command 15 needs no payload and no sender. The null sender that failed level 1 just before
    // passes level 3 after it.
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
        // Neither line is allowed at the level a client joins with, and the index of the notice
        // differs with the command refused: 4 for pause, 5 for god.
        const char* line;
        uint32_t index;
    } cases[] = {{"pause", 4}, {"god 1", 5}};
    for (const Case& c : cases) {
        // Notices from the line before are destroyed first, so the count of one below belongs to
        // this line alone.
        for (tvx_IndexMessage* m : s.game->objectsOf<tvx_IndexMessage>()) m->destroy();
        s.game->executeCommandFrom(c.line, client);
        auto notices = s.game->objectsOf<tvx_IndexMessage>();
        ASSERT_EQ(notices.size(), 1u) << c.line;
        EXPECT_EQ(notices[0]->index, c.index) << c.line;
    }
    // The refused pause must also have had no effect on the world.
    EXPECT_FALSE(wire_World_isGamePaused(s.game->world()));
    // One log entry for each refused line. This client was given no controller, and its entries
    // carry the name "player".
    EXPECT_EQ(log.count("-player("), 2);
}

TEST(Client, AControllerGetsAPlayerUnlessItHasOne) {
    ServerGame s;
    ASSERT_TRUE(s.constructed);
    tvx_Client* client = s.join();
    ASSERT_NE(client, nullptr);
    auto controller = u_RefPtr<TestController>::adopt(new TestController);
    // Binding a controller that has no player is what makes one. The checks below tie the three
    // together: the client's player is the new one, and that player points back to the controller.
    client->setController(controller.get());
    auto players = s.game->objectsOf<tvx_Player>();
    ASSERT_EQ(players.size(), 1u);
    EXPECT_EQ(client->player(), players[0]);
    EXPECT_EQ(players[0]->controller.get(), controller.get());
    EXPECT_EQ(client->controller(), controller.get());

    // Another client whose controller has a live player keeps that one.
    tvx_Client* other = s.join();
    auto second = u_RefPtr<TestController>::adopt(new TestController);
    // Set before the controller is bound, because binding is when an existing player is looked
    // for. The count of players staying at 1 shows that no second one was made.
    second->ownPlayer = players[0];
    other->setController(second.get());
    EXPECT_EQ(other->player(), players[0]);
    EXPECT_EQ(s.game->objectsOf<tvx_Player>().size(), 1u);

    // A dead controller is no controller.
    tvx_Client* third = s.join();
    auto dead = u_RefPtr<TestController>::adopt(new TestController);
    // The reference keeps the destroyed object in memory, so its pointer can still be passed and
    // setController has to notice that it is dead.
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
    // Both clients get level 3, so that a missing player, and not a refusal, is what leaves the
    // second one without effect.
    nobody->setAccessLevel(3);
    auto controller = u_RefPtr<TestController>::adopt(new TestController);
    client->setController(controller.get());
    ASSERT_NE(client->player(), nullptr);
    s.game->executeCommandFrom("god 1", client);
    // The whole cheats word is compared, so a stray second bit would fail as well.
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
    // Without the wait the byte does not matter. With it only 1 of the three values passes: 255 is
    // refused although it is not zero.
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
    // The view differs from the double's default, and its position has a different value on each
    // axis, so a default pose or swapped axes would fail the checks on y and z.
    controller->view = Quaternion{0, 0, 1, 0};
    client->setController(controller.get());
    ASSERT_TRUE(client->getViewpoint(pose));
    EXPECT_EQ(pose.position.y, 2.0f);
    EXPECT_EQ(pose.q.z, 1.0f);
    client->doUpdate();
    EXPECT_EQ(controller->flushes, 1);
    wire_World_pauseGame(s.game->world());
    // The world is stepped once after the pause request, and the assertion makes sure the pause
    // holds before flushes are compared.
    wire_World_update(s.game->world());
    ASSERT_TRUE(wire_World_isGamePaused(s.game->world()));
    // Read afresh after the world step, so a flush during that step cannot disturb the comparison.
    const int flushes = controller->flushes;
    client->doUpdate();
    EXPECT_EQ(controller->flushes, flushes);
    EXPECT_EQ(client->pingTimer(), tvx_Client::kPingPeriod);
    client->killPlayer();
    EXPECT_EQ(controller->kills, 1);
}

TEST(Client, TheGreetingNamesTheDataAndEndsAtALineWithinTheEnginesLength) {
    auto g = u_RefPtr<MessageGame>::adopt(new MessageGame(true));
    // With no greeting set, the first line is followed by four empty ones: an unset greeting still
    // takes up its line.
    EXPECT_EQ(g->serverGreeting(), "modified  server\n\n\n\n\n");
    g->settings().greeting1 = "welcome";
    g->settings().greeting3 = std::string(100, 'b');
    g->settings().greeting4 = std::string(100, 'c');
    const std::string greeting = g->serverGreeting();
    // The first line takes 17 characters with its newline, "welcome" 8, the empty second greeting
    // 1 and the third 101, together 127. The fourth would bring it to 228, over 224, so it is left
    // out whole and not cut in the middle.
    EXPECT_EQ(greeting, "modified  server\nwelcome\n\n" + std::string(100, 'b') + "\n");
    EXPECT_LE(greeting.size(), 224u);
}

TEST(Client, TheUserListShowsPlayersByIdAndAddressesOnlyToAdministrators) {
    LogFile log("tvxclientusers");
    ServerGame s;
    ASSERT_TRUE(s.constructed);
    tvx_Client* first = s.join();
    tvx_Client* bare = s.join();  // no player yet: not listed
    tvx_Client* second = s.join();
    ASSERT_TRUE(first && bare && second);
    auto a = u_RefPtr<TestController>::adopt(new TestController);
    auto b = u_RefPtr<TestController>::adopt(new TestController);
    // The second client gets its player first, so the order in which players were made is the
    // reverse of the id order the list must show.
    second->setController(b.get());
    first->setController(a.get());
    first->player()->state()->name = "Ann\x1b[2J";
    first->player()->state()->ping = 40;
    first->player()->state()->frags = 3;
    // Longer than the list prints: 40 letters are cut to 32, and the bracket expected right after
    // them proves the cut.
    second->player()->state()->name = std::string(40, 'n');
    // A null caller is the server's console, and its list goes to the log.
    s.game->listUsers(nullptr);
    const std::string text = log.text();
    const std::string id1 = std::to_string(wire_Observer_getId(first->observer()));
    const std::string id3 = std::to_string(wire_Observer_getId(second->observer()));
    // The log keeps no colour codes.
    const size_t one = text.find(id1 + "-Ann[2J(");
    const size_t three = text.find(id3 + "-" + std::string(32, 'n') + "(");
    ASSERT_NE(one, std::string::npos) << text;
    ASSERT_NE(three, std::string::npos) << text;
    EXPECT_LT(one, three);
    EXPECT_NE(text.find(") ping 40 frag 3"), std::string::npos) << text;
    EXPECT_EQ(text.find(std::to_string(wire_Observer_getId(bare->observer())) + "-"), std::string::npos) << text;

    // A player asks: "frags", and no addresses below administrator.
    for (int32_t level : {0, 1, 2}) {
        // Destroying the messages of the round before leaves only this answer to count: one line
        // for each of the two listed players. The asker has no player and still gets the list.
        for (qx_Message* m : s.game->objectsOf<qx_Message>()) m->destroy();
        bare->setAccessLevel(level);
        s.game->listUsers(bare);
        auto lines = s.game->objectsOf<qx_Message>();
        ASSERT_EQ(lines.size(), 2u) << level;
        for (qx_Message* m : lines) {
            EXPECT_NE(m->text().find(" frags "), std::string::npos) << m->text();
            const size_t open = m->text().find("^0(");
            ASSERT_NE(open, std::string::npos);
            // Six characters are compared from the opening bracket. "^0(^0)" has nothing between
            // the brackets, so levels 0 and 1 must match it and level 2 must not.
            EXPECT_EQ(m->text().compare(open, 6, "^0(^0)") == 0, level < 2) << level << " " << m->text();
        }
    }
}

TEST(Client, APlayerWhoLeavesIsAnnouncedToEveryPlayerAndLogged) {
    LogFile log("tvxclientleave");
    ServerGame s;
    ASSERT_TRUE(s.constructed);
    tvx_Client* leaving = s.join();
    tvx_Client* staying = s.join();
    tvx_Client* bare = s.join();
    ASSERT_TRUE(leaving && staying && bare);
    auto a = u_RefPtr<TestController>::adopt(new TestController);
    auto b = u_RefPtr<TestController>::adopt(new TestController);
    leaving->setController(a.get());
    staying->setController(b.get());
    s.game->observerDisconnecting(bare);  // no player: nothing to say
    EXPECT_TRUE(s.game->objectsOf<tvx_PlayerIndexMessage>().empty());
    // The hook is called directly while the connection is still up, so the leaving client still
    // has the player that the notice is checked against.
    s.game->observerDisconnecting(leaving);
    auto notices = s.game->objectsOf<tvx_PlayerIndexMessage>();
    // One message object is made, although two other clients are connected.
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0]->index, 2u);
    EXPECT_EQ(notices[0]->player.get(), leaving->player());
    EXPECT_EQ(log.count("-Tester(Dummy) "), 3);  // two joins and the leave
}

TEST(Client, AClientRunsItsPlaySettingOnceAtItsFirstConnection) {
    auto g = u_RefPtr<MessageGame>::adopt(new MessageGame(false));
    ASSERT_TRUE(g->construct());
    g->installCommandLists();
    // Set before the connection is added, since joining is what uses it. It is empty afterwards,
    // so a later connection finds no line to run again.
    g->settings().play = "start_level";
    ASSERT_NE(g->addConnection(), nullptr);
    EXPECT_TRUE(g->settings().play.empty());
    EXPECT_TRUE(g->forwardCommand("users"));  // joined
    g->close();
}
