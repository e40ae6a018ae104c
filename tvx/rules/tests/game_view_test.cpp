// The white flash and the exhaustion fade drawn over a client's frame, and
// a client that cannot load its level's mesh.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <string>

#include "tests/support/working_folder.h"
#include "tvx/rules/tests/level_client.h"
#include "tvx/rules/tvx_game.h"
#include "tvx/scene/level_scene.h"
#include "tvx/scene/tests/level_pack_builder.h"

namespace {

TEST(GameOverlays, TheFlashFadesWithTheSquareRootOfTheBlindTimeLeft) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
    const struct {
        float seconds;
        int alpha;
    } cases[] = {
        {14.0f, 255}, {7.01f, 255}, {7.0f, 255}, {1.75f, 127}, {0.07f, 25}, {0.0f, -1}, {-3.0f, -1},
        {inf, -1},    {-inf, -1},   {nan, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(tvx_Game::flashAlpha(c.seconds), c.alpha) << c.seconds;
}

TEST(GameOverlays, TheFadeDeepensAsStaminaFallsTowardsTheTypesLowest) {
    const float nan = std::nanf("");
    const struct {
        float stamina;
        int32_t lowest;
        int alpha;
    } cases[] = {
        {0.0f, -50, -1},   {-49.0f, -50, 255}, {-100.0f, -50, 255}, {-12.25f, -50, 127},
        {-1.0f, -1, -1},   {-1.0f, 0, -1},     {nan, -50, -1},      {-std::numeric_limits<float>::infinity(), -50, -1},
        {-0.5f, -2, 180},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tvx_Game::exhaustionAlpha(c.stamina, c.lowest), c.alpha) << c.stamina << " " << c.lowest;
}

}  // namespace

// A client whose level arrives without a mesh it can load leaves its
// server, saying why; one that loads it plays on.
TEST(GameLevel, AClientThatCannotLoadTheLevelsMeshLeavesItsServerSayingWhy) {
    LevelPacks packs{"tvxnomesh"};
    ASSERT_TRUE(packs.build("keep", "scene name Keep\n"));
    std::ofstream(packs.scratch.file("levels/broken.tvs"), std::ios::binary) << "not a pack";
    const std::string longName = std::string(240, 'n') + ".tvs";
    std::ofstream(packs.scratch.file("levels/" + longName), std::ios::binary) << "not a pack";
    const std::string longPack = "levels\\" + longName;
    InFolder in(packs.scratch.path());
    struct Case {
        const char* pack;
        bool leaves;
    };
    for (const Case c : {Case{"levels\\keep\\keep.tvs", false}, Case{"levels\\broken.tvs", true},
                         Case{longPack.c_str(), true}}) {
        auto game = u_RefPtr<LevelClient>::adopt(new LevelClient);
        ASSERT_TRUE(game->construct());
        game->loadMessages("MSG_COULDNT_LOAD_MAP \"no level here\"\n");
        wire_Observer* server = game->addConnection();
        ASSERT_NE(server, nullptr);
        u_RefPtr<wire_Observer> held(server);
        game->useServer(server);
        u_RefPtr<qx_Scene> scene = game->createScene(c.pack);
        ASSERT_TRUE(scene) << c.pack;
        wire_World_updateAddedRemovedObservers(game->world());
        EXPECT_EQ(wire_World_hasObservers(game->world()), !c.leaves) << c.pack;
        const char* said = wire_Observer_getPeerGoodbye(server->observer());
        // At most 255 characters of it.
        EXPECT_EQ(std::string(said ? said : ""), c.leaves ? (std::string("no level here\n") + c.pack).substr(0, 255) : "")
            << c.pack;
        EXPECT_EQ(scene->sceneModel() != nullptr, !c.leaves) << c.pack;
        scene.reset();
        held.reset();
        game->close();
    }
}
