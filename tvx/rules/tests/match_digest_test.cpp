// The digest of a world's replicated state: it is the same however often it
// is taken, and it follows every change a joining peer would be sent.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/working_folder.h"
#include "tvx/rules/state_digest.h"
#include "tvx/rules/tests/game_steps.h"
#include "tvx/rules/tvx_game.h"
#include "tvx/rules/tvx_scene.h"
#include "tvx/scene/tests/level_pack_builder.h"

TEST(MatchDigest, FollowsWhatAJoiningPeerWouldBeSentAndNothingElse) {
    LevelPacks packs("tvxmatchdigest");
    ASSERT_TRUE(packs.build("keep", "scene name Keep\n"));
    InFolder in(packs.scratch.path());
    ASSERT_STREQ(rules_init(serverOptions().c_str()), "Varnholt");
    tvx_Game* game = tvx_Game::get();
    unsigned empty = 0;
    const std::string before = replicatedStateDigest(*game, empty);
    game->executeCommand("map keep");
    game->getRules()->update(0.01f);
    auto* scene = dynamic_cast<tvx_Scene*>(game->getScene());
    ASSERT_NE(scene, nullptr);

    unsigned objects = 0, again = 0;
    const std::string level = replicatedStateDigest(*game, objects);
    EXPECT_EQ(level.size(), 32u);
    EXPECT_GT(objects, empty) << "the level's objects are taken in";
    EXPECT_NE(level, before);
    EXPECT_EQ(replicatedStateDigest(*game, again), level) << "taking it changes nothing";
    EXPECT_EQ(again, objects);

    // A field of the level's creation record, changed and set back.
    const int32_t kept = scene->deadBodyMax;
    scene->deadBodyMax = kept + 3;
    const std::string changed = replicatedStateDigest(*game, again);
    EXPECT_NE(changed, level);
    scene->deadBodyMax = kept;
    EXPECT_EQ(replicatedStateDigest(*game, again), level);
    rules_uninit();
}
