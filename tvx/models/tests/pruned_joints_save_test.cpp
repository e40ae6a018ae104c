// Models through a whole saved game whose joint trees the load prunes to
// the joints the saved game names: nothing keeps a joint that went, neither
// a track controller's control nor a waypoint's links.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/runtime/shared/god_reader.h"
#include "platform/files.h"
#include "tests/support/scratch_folder.h"
#include "tvx/framework/api_clock.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/tests/bare_game.h"
#include "tvx/models/character_model_type.h"
#include "tvx/models/model.h"
#include "tvx/models/track_controller.h"
#include "tvx/models/typed_joint.h"
#include "tvx/scene/level_scene.h"
#include "vorn2/refcount.h"
#include "vorn2/wire_world.h"

namespace {

// A client game with the framework's own factory.
class SavingGame : public BareGame {
public:
    SavingGame() : BareGame(false) { construct(); }
    std::vector<qx_Model*> models() const { return objectsOf<qx_Model>(); }
};

// Builds the model folder "figure.mf" of the scratch folder from the text.
void buildFigure(const ScratchFolder& scratch, const char* description) {
    const std::string text = scratch.file("figure.txt"), folder = scratch.file("figure.mf");
    std::ofstream(text) << description;
    ASSERT_EQ(std::system((std::string(VORN_BIN_DIR) + "/levelbuild '" + text + "' '" + folder + "' > /dev/null").c_str()),
              0);
}

// Saves a game of a scene with the type "figure" of that folder, after
// `populate` has made its models and controllers; then loads it into a new
// game, which it hands back.
u_RefPtr<SavingGame> saveAndLoad(const ScratchFolder& scratch, const std::function<void(SavingGame&, qx_Scene&)>& populate,
                                 const std::function<void()>& between = {}) {
    qx_CharacterModelType::unloadCharacterMeshes();
    {
        auto game = u_RefPtr<SavingGame>::adopt(new SavingGame);
        EXPECT_TRUE(game->constructed);
        auto scene = u_RefPtr<qx_Scene>::adopt(new qx_Scene(game.get(), "figures", true));
        game->giveObject(u_RefPtr<wire_Object>(scene.get()));
        auto* figure = new qx_CharacterModelType("figure", scene.get(), true);
        game->giveObject(u_RefPtr<wire_Object>(figure));
        const std::string block = "filename = \"" + scratch.file("figure.mf") + "\"";
        GodFileReader().readBuffer(figure, block.data(), int32_t(block.size()));
        wire_World_commitAddDel(game->world());
        populate(*game, *scene);
        wire_World_commitAddDel(game->world());
        EXPECT_TRUE(game->saveGame("figures.sav"));
        game->close();
    }
    qx_CharacterModelType::unloadCharacterMeshes();
    if (between) between();
    auto game = u_RefPtr<SavingGame>::adopt(new SavingGame);
    EXPECT_TRUE(game->constructed);
    game->startLoad("figures.sav", 0, 0);
    const bool loaded = game->loadGame("figures.sav");
    game->endOperation();
    EXPECT_TRUE(loaded);
    return game;
}

qx_Joint* jointNamed(qx_Model* model, const char* name) {
    return model && model->rootJoint() ? dynamic_cast<qx_Joint*>(model->rootJoint()->findByName(name)) : nullptr;
}

bool isTail(ModelJoint* joint) { return std::strcmp(joint->name().c_str(), "tail") == 0; }

qx_TrackJointController* trackControlOn(qx_Joint* joint) {
    return joint && !joint->controls().empty()
               ? dynamic_cast<qx_TrackJointController*>(joint->controls().begin()->second.front())
               : nullptr;
}

}  // namespace

TEST(PrunedJointsOfASavedGame, ATrackedJointThatWentIsNotKept) {
    ScratchFolder scratch("prunedjoints");
    InFolder here(scratch.path());
    // The root, then body, arm and tail below it; tail is a leaf.
    buildFigure(scratch, "modelfolder\njoint Root\njoint body at 0 0 1\njoint arm under body at 1 0 0\n"
                         "joint tail at -1 0 0\n");
    auto game = saveAndLoad(scratch, [](SavingGame& g, qx_Scene& scene) {
        u_RefPtr<qx_Model> driven = scene.newModelByName("figure"), other = scene.newModelByName("figure");
        ASSERT_TRUE(driven && other);
        // The driven model's tail is gone, so its saved joints are Root, body
        // and arm; its root's control tracks the other model's tail, whose id
        // the saved control keeps, and its body's an id both trees keep.
        driven->rootJoint()->pruneTree(isTail);
        ASSERT_EQ(jointNamed(driven.get(), "tail"), nullptr);
        auto track = u_RefPtr<qx_TrackController>::adopt(
            new qx_TrackController(driven.get(), "", other.get(), "", nullptr, nullptr, 0, true));
        g.giveObject(u_RefPtr<wire_Object>(track.get()));
        driven->addController(track.get());
        for (const char* driving : {"Root", "body"}) {
            qx_Joint* joint = jointNamed(driven.get(), driving);
            const char* tracked = joint->parent() ? "arm" : "tail";
            joint->addJointControl(new qx_TrackJointController(track.get(), joint, jointNamed(other.get(), tracked),
                                                               other.get(), other->rootJoint(), 1, nullptr, nullptr));
        }
    });
    ASSERT_TRUE(game);
    qx_Model* driven = nullptr;
    for (qx_Model* m : game->models())
        if (trackControlOn(jointNamed(m, "Root"))) driven = m;
    ASSERT_NE(driven, nullptr);
    // The load pruned the rebuilt tail, which the saved joints do not name:
    // the root's control tracks nothing rather than the joint that went.
    EXPECT_EQ(jointNamed(driven, "tail"), nullptr);
    qx_TrackJointController* control = trackControlOn(jointNamed(driven, "Root"));
    EXPECT_EQ(control->tracked(), nullptr);
    ScaledJointPose out;
    control->apply(jointNamed(driven, "Root"), driven->state(), gameClock().sample(), out);
    EXPECT_EQ(out.weight, 1.0f);
    qx_TrackJointController* kept = trackControlOn(jointNamed(driven, "body"));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->tracked(), jointNamed(driven, "arm"));
    game->close();
    qx_CharacterModelType::unloadCharacterMeshes();
}

TEST(PrunedJointsOfASavedGame, AWaypointLinkToAJointThatWentIsNull) {
    ScratchFolder scratch("prunedlinks");
    InFolder here(scratch.path());
    buildFigure(scratch, "modelfolder\njoint Root\njoint a kind 16 data 0\njoint b kind 16 data 0\nlinks\nlink a : b\n");
    // The folder gains a waypoint after the game was saved: the saved joints
    // do not name it, so the load prunes it, and a's link to it goes.
    auto game = saveAndLoad(
        scratch, [](SavingGame&, qx_Scene& scene) { ASSERT_TRUE(scene.newModelByName("figure")); },
        [&] { buildFigure(scratch, "modelfolder\njoint Root\njoint a kind 16 data 0\njoint b kind 16 data 0\njoint c kind 16 data 0\n"
                                   "links\nlink a : b c\n"); });
    ASSERT_TRUE(game);
    ASSERT_EQ(game->models().size(), 1u);
    qx_Model* model = game->models()[0];
    EXPECT_EQ(jointNamed(model, "c"), nullptr);
    qx_Joint* a = jointNamed(model, "a");
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(qx_Model::numWaypointLinks(a), 2);
    EXPECT_EQ(qx_Model::getWaypointLink(a, 0), jointNamed(model, "b"));
    EXPECT_EQ(qx_Model::getWaypointLink(a, 1), nullptr);
    game->close();
    qx_CharacterModelType::unloadCharacterMeshes();
}
