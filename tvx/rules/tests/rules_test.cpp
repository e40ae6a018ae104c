// The server's state machine and the rules commands: what each state
// change tells the clients and the log, the round and the score board, a
// failed load, a client's requests and the round time a client is told.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tvx/framework/command.h"
#include "tvx/framework/tests/log_file.h"
#include "tvx/rules/messages/message_classes.h"
#include "tvx/rules/server/tvx_client.h"
#include "tvx/rules/tests/client_doubles.h"
#include "tvx/rules/tests/message_doubles.h"
#include "vorn2/wire_world.h"

namespace {

// A server with one client that plays (its controller arrived) and one
// that has no player yet.
struct RulesServer {
    explicit RulesServer(bool process = false) {
        game = u_RefPtr<MessageGame>::adopt(new MessageGame(true, process));
        constructed = game->construct();
        playing = clientOf(game->addConnection());
        waiting = clientOf(game->addConnection());
        controller = u_RefPtr<TestController>::adopt(new TestController);
        // As the bookkeeping does for a controller that came from its client.
        if (playing) playing->setController(controller.get());
        if (playing) game->getRules()->onObjectAdded(playing);
        game->objectsOf<tvx_Player>();
    }
    ~RulesServer() { game->close(); }
    tvx_Rules& rules() { return *game->getRules(); }
    tvx_Player* player() { return playing->player(); }
    int32_t playerState() { return player()->state()->rulesState; }
    // The command messages sent since the last call, as "index:payload
    // bytes" for each recipient that is the playing client.
    std::vector<std::string> sent() {
        std::vector<std::string> out;
        for (tvx_CommandMessage* m : game->objectsOf<tvx_CommandMessage>()) {
            EXPECT_TRUE(m->isValid(playing));
            EXPECT_FALSE(m->isValid(waiting));
            std::string line = std::to_string(m->command) + ":";
            for (uint8_t b : m->payload) line += std::to_string(b) + ",";
            out.push_back(line);
            m->destroy();
        }
        return out;
    }

    u_RefPtr<MessageGame> game;
    bool constructed = false;
    tvx_Client* playing = nullptr;
    tvx_Client* waiting = nullptr;
    u_RefPtr<TestController> controller;
};

using Lines = std::vector<std::string>;

}  // namespace

TEST(Rules, StatesHaveNamesAndTimersCountDownToZero) {
    const char* names[] = {"SERVER_STARTUP", "SERVER_PLAYING", "SERVER_ROUND_OVER", "SERVER_NO_MAP",
                           "SERVER_WAITING_FOR_SCORE_BOARD", "SERVER_WAITING_FOR_PLAYERS"};
    for (int32_t s = 0; s < 6; ++s) EXPECT_STREQ(tvx_Rules::stateName(s), names[s]);
    EXPECT_STREQ(tvx_Rules::stateName(6), "BAD STATE VALUE!");
    EXPECT_STREQ(tvx_Rules::stateName(-1), "BAD STATE VALUE!");

    auto g = u_RefPtr<MessageGame>::adopt(new MessageGame(false));
    tvx_Rules& rules = *g->getRules();
    struct Case {
        float timer, dt, after;
    } cases[] = {{3.0f, 5.0f, 0.0f}, {3.0f, 1.0f, 2.0f}, {-1.0f, 1.0f, -1.0f}, {0.0f, 1.0f, 0.0f}};
    for (const Case& c : cases) {
        rules.setRoundTimer(c.timer);
        rules.countDown(c.dt);
        EXPECT_EQ(rules.roundTimer(), c.after) << c.timer << " " << c.dt;
    }
}

TEST(Rules, APlayingStateGoesToEveryClientWithAPlayerAndTheLog) {
    LogFile log("tvxrulesstate");
    RulesServer s;
    ASSERT_TRUE(s.constructed && s.player());
    // The controller's arrival told the new player the round time, alone.
    EXPECT_EQ(s.playerState(), tvx_Player::kDead);
    s.sent();
    s.rules().setState(tvx_Rules::SERVER_WAITING_FOR_PLAYERS);
    EXPECT_EQ(s.rules().state(), tvx_Rules::SERVER_PLAYING);
    // A round of no length has no limit.
    EXPECT_EQ(s.rules().roundTimer(), tvx_Rules::kNoLimit);
    EXPECT_EQ(s.sent(), (Lines{"31:10,", "31:2,"}));
    const std::string text = log.text();
    const size_t waiting = text.find("Server State: SERVER_WAITING_FOR_PLAYERS");
    ASSERT_NE(waiting, std::string::npos);
    EXPECT_NE(text.find("Server State: SERVER_PLAYING", waiting), std::string::npos);
}

TEST(Rules, ABackgroundServerLogsNoStateButStillSendsIt) {
    LogFile log("tvxrulesprocess");
    RulesServer s(true);
    ASSERT_TRUE(s.constructed && s.player());
    s.sent();
    s.rules().setState(tvx_Rules::SERVER_NO_MAP);
    EXPECT_EQ(s.sent(), Lines{"31:6,"});
    EXPECT_EQ(log.count("Server State: "), 0);
}

TEST(Rules, ARoundEndsOnceThenTheScoreBoardLastsFiveSecondsBeforeTheLoad) {
    LogFile log("tvxrulesround");
    RulesServer s;
    ASSERT_TRUE(s.constructed && s.player());
    s.rules().setState(tvx_Rules::SERVER_PLAYING);
    s.rules().setRoundTimer(2.0f);
    s.rules().update(1.5f);
    EXPECT_EQ(s.rules().state(), tvx_Rules::SERVER_PLAYING);
    s.rules().update(1.0f);
    EXPECT_EQ(s.rules().state(), tvx_Rules::SERVER_ROUND_OVER);
    EXPECT_EQ(s.playerState(), tvx_Player::kRoundOver);
    // One step in ROUND_OVER, then the score board.
    s.rules().update(0.5f);
    EXPECT_EQ(s.rules().state(), tvx_Rules::SERVER_WAITING_FOR_SCORE_BOARD);
    EXPECT_EQ(s.rules().roundTimer(), tvx_Rules::kScoreBoardSeconds);
    for (int i = 0; i < 4; ++i) s.rules().update(1.0f);
    EXPECT_EQ(s.rules().state(), tvx_Rules::SERVER_WAITING_FOR_SCORE_BOARD);
    // The load comes in the step the timer runs out; with no level named
    // there is nothing to load.
    s.rules().update(1.5f);
    EXPECT_EQ(s.rules().state(), tvx_Rules::SERVER_NO_MAP);
    EXPECT_EQ(s.playerState(), tvx_Player::kNoLevel);
    EXPECT_EQ(log.count("Can't determine next level to load"), 1);
    EXPECT_EQ(log.count("Failed to load"), 0);
}

TEST(Rules, ALevelThatIsNoPackLeavesTheServerWithoutAMap) {
    LogFile log("tvxrulesnomap");
    RulesServer s;
    ASSERT_TRUE(s.constructed && s.player());
    s.game->installCommandLists();
    s.game->executeCommand("map nosuch");
    EXPECT_EQ(s.rules().state(), tvx_Rules::SERVER_STARTUP);
    EXPECT_EQ(s.rules().levelName(), "nosuch");
    s.rules().update(0.01f);
    EXPECT_EQ(s.rules().state(), tvx_Rules::SERVER_NO_MAP);
    EXPECT_EQ(s.playerState(), tvx_Player::kNoLevel);
    EXPECT_EQ(log.count("Failed to load nosuch"), 1);
    // Nothing happens without a map, and an unknown level changes nothing.
    s.rules().update(1.0f);
    s.rules().changeLevel("nosuch");
    EXPECT_EQ(s.rules().state(), tvx_Rules::SERVER_NO_MAP);
    EXPECT_FALSE(s.rules().forcedLevel());
    // A client that joins now is told there is no level.
    auto late = u_RefPtr<TestController>::adopt(new TestController);
    s.waiting->setController(late.get());
    s.rules().onPlayerAdded(s.waiting);
    EXPECT_EQ(s.waiting->player()->state()->rulesState, tvx_Player::kNoLevel);
}

TEST(Rules, AClientsSuicideWatchesAndGiveAllNeedsADeveloper) {
    LogFile log("tvxrulesrequests");
    RulesServer s;
    ASSERT_TRUE(s.constructed && s.player());
    s.player()->setState(tvx_Player::kPlaying);
    s.game->handleClientCommand(s.playing, 31, nullptr, 0);
    EXPECT_EQ(s.controller->kills, 1);
    EXPECT_EQ(s.playerState(), tvx_Player::kWatching);
    // Not playing: no kill, still watching.
    s.game->handleClientCommand(s.playing, 31, nullptr, 0);
    EXPECT_EQ(s.controller->kills, 1);
    s.game->handleClientCommand(s.playing, 36, nullptr, 0);
    EXPECT_EQ(s.game->objectsOf<qx_Message>().size(), 1u);
    s.playing->setAccessLevel(tvx_Client::kDeveloperAccess);
    for (qx_Message* m : s.game->objectsOf<qx_Message>()) m->destroy();
    s.game->handleClientCommand(s.playing, 36, nullptr, 0);
    EXPECT_TRUE(s.game->objectsOf<qx_Message>().empty());
}

TEST(Rules, AClientsPlayerTakesTheTypeItsPlayermodelNames) {
    RulesServer s;
    ASSERT_TRUE(s.constructed && s.player());
    EXPECT_EQ(s.player()->requestedModelTypeName, "player");
    s.controller->modelName = "Raider";
    s.rules().updatePlayer(s.player(), 0.01f);
    EXPECT_EQ(s.player()->requestedModelTypeName, "Raider");
    s.controller->modelName.clear();
    s.rules().updatePlayer(s.player(), 0.01f);
    EXPECT_EQ(s.player()->requestedModelTypeName, "Raider") << "an empty name asks for nothing";
}

TEST(Rules, AClientTakesOnlyAWholeFiniteRoundTime) {
    auto g = u_RefPtr<MessageGame>::adopt(new MessageGame(false));
    tvx_Rules& rules = *g->getRules();
    auto send = [&](std::vector<uint8_t> bytes) {
        g->handleClientCommand(nullptr, 33, bytes.data(), int32_t(bytes.size()));
    };
    auto floatBytes = [](float f) {
        std::vector<uint8_t> b(4);
        std::memcpy(b.data(), &f, 4);
        return b;
    };
    send(floatBytes(90.0f));
    EXPECT_EQ(rules.roundTimer(), 90.0f);
    send({1, 2, 3});
    send({1, 2, 3, 4, 5});
    send(floatBytes(std::numeric_limits<float>::quiet_NaN()));
    send(floatBytes(std::numeric_limits<float>::infinity()));
    EXPECT_EQ(rules.roundTimer(), 90.0f);
    // A client counts it down itself.
    g->getRules()->clientUpdate(30.0f);
    EXPECT_EQ(rules.roundTimer(), 60.0f);
}

TEST(Rules, ACommandIndexFromTheLimitOnIsNeverSent) {
    RulesServer s;
    ASSERT_TRUE(s.constructed && s.player());
    s.sent();
    const uint8_t byte = 1;
    s.rules().sendCommand(992, &byte, 1, 0, tvx_Rules::kMessagePayload);
    s.rules().sendCommand(993, &byte, 1, 0, tvx_Rules::kMessagePayload);
    EXPECT_EQ(s.sent(), Lines{"1023:1,"});
}
