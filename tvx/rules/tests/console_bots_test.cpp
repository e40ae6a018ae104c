// Bots added and removed by name through a dedicated server's console, on
// the game's own folder: each is made with a brain and a type the folder
// has, spawns and plays.
#include <gtest/gtest.h>

#include <string>

#include "tvx/combat/ai/tvx_ai_controller.h"
#include "tvx/framework/tests/log_file.h"
#include "tvx/rules/tests/game_folder_server.h"

namespace {

using ConsoleBots = GameFolderServer;

tvx_AIController* brainOf(tvx_Player* p) { return p ? dynamic_cast<tvx_AIController*>(p->ai.get()) : nullptr; }

}  // namespace

TEST_F(ConsoleBots, AddbotSplitsAtTheFirstTwoCommasAndTheBotSpawnsAndPlays) {
    struct Case {
        const char* line;
        const char* name;
        const char* type;
        const char* behaviour;
    } const cases[] = {
        {"addbot Bob", "Bob", "player", "player"},
        {"addbot Rex,Raider,hunter", "Rex", "Raider", "hunter"},
        {"addbot Ann,Soldier", "Ann", "Soldier", "player"},
        {"addbot Kit,,patroller", "Kit", "player", "patroller"},
        {"addbot Joe,Raider,a,b", "Joe", "Raider", "a,b"},
        {"addbot ,Raider", "Raider", "Raider", "player"},
    };
    for (const Case& c : cases) {
        game->executeCommand(c.line);
        tvx_Player* p = player(c.name);
        ASSERT_NE(p, nullptr) << c.line;
        EXPECT_EQ(p->requestedModelTypeName, c.type) << c.line;
        ASSERT_NE(brainOf(p), nullptr) << c.line;
        EXPECT_EQ(brainOf(p)->behaviourName, c.behaviour) << c.line;
        EXPECT_FALSE(p->respawnOnDeath) << c.line;
    }
    // The level has four starts: the first four bots take them.
    frames(10);
    for (size_t i = 0; i < 4; ++i) {
        tvx_Player* p = player(cases[i].name);
        ASSERT_NE(p, nullptr) << cases[i].line;
        EXPECT_EQ(p->state()->rulesState, tvx_Player::kPlaying) << cases[i].line;
        EXPECT_NE(p->liveModel(), nullptr) << cases[i].line;
        EXPECT_NE(p->getPlayerModelType(), nullptr) << cases[i].line;
    }
    EXPECT_EQ(game->getRules()->aiControllers().size(), std::size(cases));
}

TEST_F(ConsoleBots, ANameTooLongOrWithControlCharactersOrNoTextMakesNoBot) {
    const std::string longest(32, 'n');
    LogFile log("tvxconsolebots");
    for (const std::string& line : {"addbot " + longest + "x", std::string("addbot Bo\x01") + "b", std::string("addbot")})
        game->executeCommand(line.c_str());
    EXPECT_TRUE(players().empty());
    EXPECT_EQ(log.count("addbot: a bot's name is at most 32 characters without control characters"), 2) << log.text();
    game->executeCommand(("addbot " + longest).c_str());
    EXPECT_NE(player(longest), nullptr) << "32 characters are a name";
    game->executeCommand("addbot Ghost,Nobody");
    EXPECT_EQ(player("Ghost"), nullptr) << "a type the folder does not have";
}

TEST_F(ConsoleBots, DelbotRemovesTheBotsOfANameAndLowerCaseAllRemovesEvery) {
    for (const char* line : {"addbot Bob", "addbot Bob,Raider", "addbot bob", "addbot All", "addbot Eve"})
        game->executeCommand(line);
    frames(3);
    ASSERT_EQ(players().size(), 5u);
    game->executeCommand("delbot Bob");
    EXPECT_EQ(player("Bob"), nullptr);
    EXPECT_NE(player("bob"), nullptr) << "names match with their case";
    game->executeCommand("delbot All");
    EXPECT_EQ(player("All"), nullptr);
    EXPECT_EQ(players().size(), 2u) << "All is a name";
    game->executeCommand("delbot Nobody");
    EXPECT_EQ(players().size(), 2u);
    game->executeCommand("delbot all");
    EXPECT_TRUE(players().empty());
    EXPECT_TRUE(game->getRules()->aiControllers().empty());
    frames(3);
}
