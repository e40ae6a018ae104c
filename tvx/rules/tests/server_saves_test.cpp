// "savegame" and "loadgame" on a dedicated server's console: plain names
// only, a load only into a server without a level, and a loaded game that
// plays on.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tvx/framework/tests/log_file.h"
#include "tvx/rules/tests/game_folder_server.h"
#include "tvx/scene/tests/level_pack_builder.h"

namespace {

using ServerSaves = GameFolderServer;

bool run(tvx_Game* game, const std::string& line) { return game->executeCommandFrom(line.c_str(), nullptr); }

}  // namespace

TEST_F(ServerSaves, OnlyAPlainNameOfAFileInTheFolderIsSavedTo) {
    LogFile log("tvxserversaves");
    const std::string bad[] = {"../out", "sub/out", "sub\\out", "a..b", std::string(65, 'q'), "tab\tname"};
    for (const std::string& name : bad) EXPECT_FALSE(run(game, "savegame " + name)) << name;
    EXPECT_EQ(log.count("Saved game name refused"), int(std::size(bad))) << log.text();
    for (const char* file : {"../out.sgs", "sub", "a..b.sgs", "tab"})
        EXPECT_FALSE(std::filesystem::exists(file)) << file;
    ASSERT_TRUE(run(game, "savegame " + std::string(64, 'q')));
    EXPECT_TRUE(std::filesystem::exists(std::string(64, 'q') + ".sgs"));
    EXPECT_FALSE(run(game, "savegame"));
}

TEST_F(ServerSaves, AGameSavedFromTheConsoleLoadsIntoAFreshServerAndPlaysOn) {
    for (const char* line : {"addbot Ann", "addbot Rex,Raider"}) game->executeCommand(line);
    frames(10);
    ASSERT_EQ(players().size(), 2u);
    ASSERT_TRUE(run(game, "savegame yard.sav"));
    int gameId = -1, clientId = -1;
    EXPECT_TRUE(game->savedGameInfo("yard", gameId, clientId));
    {
        LogFile log("tvxserversaves");
        EXPECT_FALSE(run(game, "loadgame yard")) << "a server playing a level";
        EXPECT_EQ(log.count("loadgame: this server plays a level"), 1) << log.text();
    }
    EXPECT_EQ(players().size(), 2u);
    stop();

    ASSERT_STREQ(rules_init(serverOptions().c_str()), "Varnholt");
    game = tvx_Game::get();
    EXPECT_FALSE(run(game, "loadgame nothing"));
    EXPECT_EQ(game->getScene(), nullptr);
    ASSERT_TRUE(run(game, "loadgame yard"));
    EXPECT_EQ(game->getRules()->state(), tvx_Rules::SERVER_PLAYING);
    EXPECT_EQ(game->getRules()->levelName(), "level1");
    EXPECT_EQ(game->getRules()->aiControllers().size(), 2u) << "the bots think again";
    // The round goes on: the players stay in the level as saved.
    frames(20);
    EXPECT_EQ(game->getRules()->state(), tvx_Rules::SERVER_PLAYING);
    ASSERT_EQ(players().size(), 2u);
    for (const char* name : {"Ann", "Rex"}) {
        tvx_Player* p = player(name);
        ASSERT_NE(p, nullptr) << name;
        EXPECT_EQ(p->state()->rulesState, tvx_Player::kPlaying) << name;
        EXPECT_NE(p->liveModel(), nullptr) << name;
    }
}

// The save of a level whose pack has no sub-meshes saves but cannot load:
// the failed load leaves the server as it was, without a level, and it ends
// cleanly.
TEST(ServerSavesFailing, AFailedLoadLeavesNoSceneBehind) {
    LevelPacks packs("tvxfailedload");
    ASSERT_TRUE(packs.build("bare", "scene name Bare\n"));
    InFolder in(packs.scratch.path());
    ASSERT_STREQ(rules_init(serverOptions().c_str()), "Varnholt");
    tvx_Game* game = tvx_Game::get();
    game->executeCommand("map bare");
    for (int i = 0; i < 3; ++i) ASSERT_EQ(rules_run(), 0u);
    ASSERT_NE(game->getScene(), nullptr);
    ASSERT_TRUE(run(game, "savegame bare"));
    rules_uninit();

    ASSERT_STREQ(rules_init(serverOptions().c_str()), "Varnholt");
    game = tvx_Game::get();
    EXPECT_FALSE(run(game, "loadgame bare"));
    EXPECT_EQ(game->getScene(), nullptr);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(rules_run(), 0u);
    rules_uninit();
}
