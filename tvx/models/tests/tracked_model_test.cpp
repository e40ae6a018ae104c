// A model spawning a tracked model: a model of the named type made through
// the holder's scene, living on this peer only, with a track controller that
// follows the holder, copying its hidden state in first person.
#include <gtest/gtest.h>

#include "tvx/framework/game/qx_game.h"
#include "tvx/models/model.h"
#include "tvx/models/model_type.h"
#include "tvx/models/track_controller.h"
#include "tvx/scene/level_scene.h"
#include "vorn2/refcount.h"
#include "vorn2/wire_object.h"

namespace {

class ServerGame : public qx_Game {
public:
    ServerGame() {
        server_ = true;
        displayEnabled_ = false;
    }
    bool startServer() override { return true; }
    bool createDisplay(int, int, int) override { return true; }
};

// Models of the type are plain models without a mesh.
class PlainType : public qx_ModelType {
public:
    using qx_ModelType::qx_ModelType;
    u_RefPtr<qx_Model> allocateModel(const TransformRecord* at) override {
        return holdNew(new qx_Model(this, isAutoface(), at, true));
    }
};

struct TrackedSpawn : ::testing::Test {
    void SetUp() override {
        game = u_RefPtr<ServerGame>::adopt(new ServerGame);
        ASSERT_TRUE(game->init("--game trackedspawn --tp none"));
        scene = u_RefPtr<qx_Scene>::adopt(new qx_Scene(game.get(), "x", true));
        holderType = u_RefPtr<PlainType>(new PlainType("holder", scene.get(), true));
        weaponType = u_RefPtr<PlainType>(new PlainType("weapon", scene.get(), true));
        holder = scene->newModelByName("holder");
        ASSERT_TRUE(holder);
    }
    void TearDown() override {
        holder.reset();
        holderType.reset();
        weaponType.reset();
        if (scene) scene->destroy();
        scene.reset();
        game->uninit();
        game.reset();
    }

    u_RefPtr<ServerGame> game;
    u_RefPtr<qx_Scene> scene;
    u_RefPtr<PlainType> holderType, weaponType;
    u_RefPtr<qx_Model> holder;
};

}  // namespace

TEST_F(TrackedSpawn, TheNewModelFollowsItsHolderOnThisPeerOnly) {
    u_RefPtr<qx_Model> weapon = holder->spawnTrackedModel("weapon", "grip", "hand");
    ASSERT_TRUE(weapon);
    EXPECT_EQ(weapon->modelType(), weaponType.get());
    EXPECT_TRUE(wire_Object_isNonSynchronized(weapon->object()));
    ASSERT_EQ(weapon->controllers().size(), 1u);
    auto* track = dynamic_cast<qx_TrackController*>(weapon->controllers()[0].get());
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->getTarget(), holder.get());
    EXPECT_EQ(track->options(), uint32_t(kTrackHidden | kTrackFirstPerson));
    EXPECT_TRUE(wire_Object_isNonSynchronized(track->object()));
    // The holder itself stays as it was.
    EXPECT_FALSE(wire_Object_isNonSynchronized(holder->object()));
    EXPECT_TRUE(holder->controllers().empty());
}

TEST_F(TrackedSpawn, AnUnknownTypeOrAModelWithoutASceneGivesNothing) {
    EXPECT_FALSE(holder->spawnTrackedModel("nothing", "grip", "hand"));
    EXPECT_FALSE(holder->spawnTrackedModel("", "grip", "hand"));
    u_RefPtr<PlainType> loose(new PlainType("loose", nullptr, true));
    u_RefPtr<qx_Model> alone = loose->spawnModel(nullptr);
    ASSERT_TRUE(alone);
    EXPECT_FALSE(alone->spawnTrackedModel("weapon", "grip", "hand"));
    EXPECT_TRUE(alone->controllers().empty());
}
