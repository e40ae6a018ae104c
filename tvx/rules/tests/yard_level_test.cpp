// The game's own level, the Yard, on a dedicated server of the game's
// folder: its level script runs as the level starts.
#include <gtest/gtest.h>

#include "tvx/rules/tests/game_folder_server.h"
#include "tvx/rules/tvx_scene.h"

using YardLevel = GameFolderServer;

TEST_F(YardLevel, ItsLevelScriptKeepsABodyForEachOfSixteenPlayers) {
    auto* scene = dynamic_cast<tvx_Scene*>(game->getScene());
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->deadBodyMax, 16) << "the script beside the pack ran its entry";
}
