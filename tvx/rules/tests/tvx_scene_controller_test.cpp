// The level's start points: a body in the broad phase at each player start,
// named by the ids -2, -3, ..., and only the empty ones offered to spawns.
#include "tvx/rules/tvx_scene_controller.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tvx/framework/game/qx_game.h"
#include "tvx/models/typed_joint.h"
#include "tvx/rules/tests/server_level_game.h"
#include "tvx/rules/tvx_scene.h"
#include "tvx/scene/model_bound.h"
#include "tvx/scene/scene_collision.h"
#include "tvx/scene/scene_model.h"
#include "tvx/scene/tests/level_pack_builder.h"
#include "vorn2/refcount.h"
#include "vorn2/wire_world.h"

namespace {

using LevelGame = ServerLevelGame;

// Three player starts far from the level's geometry, a monster start and a
// plain joint, which are no start points.
const char* kStarts =
    "joints\n"
    "joint root\n"
    "joint north kind 13 at 1000 0 0 data s:player 0 -1\n"
    "joint beast kind 15 at 2000 0 0 data s:crate 0 -1\n"
    "joint east kind 13 flags 0x400000 at 3000 0 0 data s:player 6 -1\n"
    "joint marker at 4000 0 0\n"
    "joint South kind 13 at 5000 0 0 data s:player 2 -1\n"
    "end\n";

struct StartPoints : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(packs.build("keep", std::string(kTwoRoomLevel) + kStarts));
        game = u_RefPtr<LevelGame>::adopt(new LevelGame);
        ASSERT_TRUE(game->init("--game startpoints --tp none"));
        ASSERT_TRUE(game->loadScene(packs.pack("keep").c_str()));
        wire_World_commitAddDel(game->world());
        scene = dynamic_cast<tvx_Scene*>(game->getScene());
        ASSERT_NE(scene, nullptr);
        ASSERT_NE(scene->sceneModel(), nullptr);
        scene->activate(0, nullptr);
        controller = dynamic_cast<tvx_SceneController*>(scene->sceneController());
        ASSERT_NE(controller, nullptr);
    }
    void TearDown() override {
        for (qx_ModelBound* body : standing) {
            if (scene && scene->collisionSystem()) scene->collisionSystem()->remove(body);
            delete body;
        }
        if (game) game->uninit();
        game.reset();
    }
    std::vector<std::string> names(bool onlyFree, uint32_t kinds = 0, uint32_t flags = 0, const char* name = nullptr) {
        std::vector<qx_StartJoint*> found;
        controller->collectStartJoints(found, onlyFree, kinds, flags, name);
        std::vector<std::string> out;
        for (qx_StartJoint* joint : found) out.emplace_back(joint->name().c_str());
        return out;
    }
    // A player's body standing at the point.
    void standAt(float x, float y, float z) {
        const float box[6] = {x - 16, y - 16, z - 30, x + 16, y + 16, z + 30};
        auto* body = new qx_ModelIsotheticBound(box, 0, 2, 2, 0);
        scene->collisionSystem()->add(body);
        body->update();
        standing.push_back(body);
    }

    LevelPacks packs{"start_points"};
    u_RefPtr<LevelGame> game;
    tvx_Scene* scene = nullptr;
    tvx_SceneController* controller = nullptr;
    std::vector<qx_ModelBound*> standing;
};

using Names = std::vector<std::string>;

TEST_F(StartPoints, EachStartHasABodyNamedByANegativeId) {
    EXPECT_EQ(controller->getTypeId(), 0x5d);
    ASSERT_EQ(controller->startBodies().size(), 3u);
    for (int i = 0; i < 3; ++i) {
        qx_ModelBound* body = controller->startBodies()[size_t(i)];
        EXPECT_EQ(body->index, -2 - i);
        EXPECT_EQ(controller->getSubBound(-2 - i), body);
        EXPECT_TRUE(body->isPlacedIn(scene->collisionSystem()));
    }
    EXPECT_EQ(controller->getSubBound(-5), nullptr);
    EXPECT_EQ(controller->getSubBound(-1000000), nullptr);
    // The box is 230 x 230 x 180 round the start (the broad phase's box
    // has a unit to spare).
    const int32_t* box = controller->startBodies()[1]->integerBox();
    EXPECT_NEAR(box[0], 3000 - 115, 1);
    EXPECT_NEAR(box[3], 3000 + 115, 1);
    EXPECT_NEAR(box[1], -115, 1);
    EXPECT_NEAR(box[2], -90, 1);
    EXPECT_NEAR(box[5], 90, 1);
    EXPECT_EQ(names(false), (Names{"north", "east", "South"}));
}

TEST_F(StartPoints, OnlyEmptyStartsAreOffered) {
    EXPECT_EQ(names(true), (Names{"north", "east", "South"}));
    standAt(3050, 20, 0);
    EXPECT_EQ(names(true), (Names{"north", "South"}));
    EXPECT_EQ(names(false), (Names{"north", "east", "South"}));
    standAt(1000, 0, 0);
    standAt(4900, -100, 50);
    EXPECT_EQ(names(true), Names{});
}

TEST_F(StartPoints, NamesAndFlagsNarrowTheStarts) {
    EXPECT_EQ(names(false, 0, 0, "south"), Names{"South"});
    EXPECT_EQ(names(false, 0, 0, ""), (Names{"north", "east", "South"}));
    EXPECT_EQ(names(false, 0, 0, "sou"), Names{});
    EXPECT_EQ(names(false, 0, 0x400000), Names{"east"});
    EXPECT_EQ(names(false, 2), (Names{"east", "South"}));
    EXPECT_EQ(names(false, 6), Names{"east"});
    EXPECT_EQ(names(false, 2, 0, "SOUTH"), Names{"South"});
}

TEST_F(StartPoints, DestroyingTheControllerTakesItsBodiesOut) {
    NBodySystem* system = scene->collisionSystem();
    const int32_t members = system->memberCount();
    controller->destroy();
    EXPECT_EQ(system->memberCount(), members - 3);
    EXPECT_TRUE(controller->startBodies().empty());
    EXPECT_EQ(controller->getSubBound(-2), nullptr);
}

}  // namespace
