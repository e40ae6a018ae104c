// A server's level loads under the rules: a name that differs from the
// current level only in case restarts it in place, a level change in a
// round ends the round and forces a whole reload after the score board, and
// one outside a round loads at once.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/working_folder.h"
#include "tvx/rules/tests/game_steps.h"
#include "tvx/rules/tvx_game.h"
#include "tvx/scene/level_scene.h"
#include "tvx/scene/tests/level_pack_builder.h"

TEST(RulesLevels, TheCurrentLevelRestartsInPlaceUnlessAChangeForcesAReload) {
    LevelPacks packs("tvxruleslevels");
    ASSERT_TRUE(packs.build("keep", "scene name Keep\n"));
    ASSERT_TRUE(packs.build("hall", "scene name Hall\n"));
    InFolder in(packs.scratch.path());
    ASSERT_STREQ(rules_init(serverOptions().c_str()), "Varnholt");
    tvx_Game* game = tvx_Game::get();
    tvx_Rules& rules = *game->getRules();
    game->executeCommand("map keep");
    rules.update(0.01f);
    ASSERT_EQ(rules.state(), tvx_Rules::SERVER_PLAYING);
    u_WeakPtr<qx_Scene> keep(game->getScene());
    ASSERT_FALSE(keep.isDead());

    game->executeCommand("map KEEP");
    rules.update(0.01f);
    EXPECT_EQ(rules.state(), tvx_Rules::SERVER_PLAYING);
    EXPECT_FALSE(keep.isDead());
    EXPECT_EQ(game->getScene(), keep.get());

    rules.changeLevel("keep");
    EXPECT_EQ(rules.state(), tvx_Rules::SERVER_ROUND_OVER);
    EXPECT_TRUE(rules.forcedLevel());
    rules.update(0.01f);
    EXPECT_EQ(rules.state(), tvx_Rules::SERVER_WAITING_FOR_SCORE_BOARD);
    EXPECT_FALSE(keep.isDead());
    rules.update(tvx_Rules::kScoreBoardSeconds);
    EXPECT_EQ(rules.state(), tvx_Rules::SERVER_PLAYING);
    EXPECT_FALSE(rules.forcedLevel());
    EXPECT_TRUE(keep.isDead());
    ASSERT_NE(game->getScene(), nullptr);

    // Outside a round the change loads at once.
    rules.setState(tvx_Rules::SERVER_NO_MAP);
    rules.changeLevel("hall");
    EXPECT_EQ(rules.state(), tvx_Rules::SERVER_PLAYING);
    EXPECT_EQ(rules.levelName(), "hall");
    EXPECT_NE(game->levelFile().find("hall"), std::string::npos) << game->levelFile();
    rules_uninit();
}
