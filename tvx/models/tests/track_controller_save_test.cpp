// A track controller's joint control through a whole saved game: the joint
// it tracks is looked up once the loaded model's joint tree has been pruned
// to the joints its saved game names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/runtime/shared/god_reader.h"
#include "platform/files.h"
#include "tests/support/scratch_folder.h"
#include "tvx/framework/api_clock.h"
#include "tvx/framework/qx_game.h"
#include "tvx/models/character_model_type.h"
#include "tvx/models/model.h"
#include "tvx/models/track_controller.h"
#include "tvx/models/typed_joint.h"
#include "tvx/scene/level_scene.h"
#include "vorn2/refcount.h"
#include "vorn2/wire_world.h"

namespace {

// A client game with the framework's own factory.
class SavingGame : public qx_Game {
public:
    SavingGame() {
        client_ = true;
        constructed = wire_World_construct(world());
    }
    bool preConstruct() override { return wire_World::preConstruct(); }
    bool postConstruct() override { return wire_World::postConstruct(); }
    void preDestroy() override { wire_World::preDestroy(); }
    void postDestroy() override { wire_World::postDestroy(); }
    bool createDisplay(int, int, int) override { return true; }

    std::vector<qx_Model*> models() const {
        std::vector<qx_Model*> out;
        for (unsigned i = wire_World_objectsBegin(world()); i < wire_World_objectsEnd(world());
             i = wire_World_objectsNext(world(), i))
            if (auto* m = dynamic_cast<qx_Model*>(getObject(i)); m && !m->isDead()) out.push_back(m);
        return out;
    }
    void close() {
        std::vector<u_RefPtr<wire_Object>> all;
        for (unsigned i = wire_World_objectsBegin(world()); i < wire_World_objectsEnd(world());
             i = wire_World_objectsNext(world(), i))
            if (wire_Object* o = getObject(i)) all.emplace_back(o);
        for (auto& o : all) o->destroy();
        all.clear();
        wire_World_commitAddDel(world());
        wire_World_delDeadObjects(world());
        wire_World_destroy(world());
    }
    bool constructed = false;
};

struct InFolder {
    explicit InFolder(const std::string& path) : saved(plat::currentDirectory()) {
        plat::setCurrentDirectory(path.c_str());
    }
    ~InFolder() { plat::setCurrentDirectory(saved.c_str()); }
    std::string saved;
};

// The root, then body, arm and tail below it; tail is a leaf.
constexpr const char* kJoints = R"(modelfolder
joint Root
joint body at 0 0 1
joint arm under body at 1 0 0
joint tail at -1 0 0
)";

bool isTail(ModelJoint* joint) { return std::strcmp(joint->name().c_str(), "tail") == 0; }

qx_Joint* jointNamed(qx_Model* model, const char* name) {
    return dynamic_cast<qx_Joint*>(model->rootJoint()->findByName(name));
}

}  // namespace

TEST(TrackControllerSaves, ATrackedJointTheLoadPrunesIsNotKept) {
    ScratchFolder scratch("tracksaves");
    InFolder here(scratch.path());
    const std::string text = scratch.file("figure.txt"), folder = scratch.file("figure.mf");
    std::ofstream(text) << kJoints;
    ASSERT_EQ(std::system((std::string(VORN_BIN_DIR) + "/levelbuild '" + text + "' '" + folder + "' > /dev/null").c_str()),
              0);
    qx_CharacterModelType::unloadCharacterMeshes();
    {
        auto game = u_RefPtr<SavingGame>::adopt(new SavingGame);
        ASSERT_TRUE(game->constructed);
        auto scene = u_RefPtr<qx_Scene>::adopt(new qx_Scene(game.get(), "tracks", true));
        game->giveObject(u_RefPtr<wire_Object>(scene.get()));
        auto* figure = new qx_CharacterModelType("figure", scene.get(), true);
        game->giveObject(u_RefPtr<wire_Object>(figure));
        const std::string block = "filename = \"" + folder + "\"";
        GodFileReader().readBuffer(figure, block.data(), int32_t(block.size()));
        wire_World_commitAddDel(game->world());
        u_RefPtr<qx_Model> driven = scene->newModelByName("figure"), other = scene->newModelByName("figure");
        ASSERT_TRUE(driven && other);
        // The driven model's tail is gone, so its saved joints are Root, body
        // and arm; its root's control tracks the other model's tail, whose id
        // the saved control keeps.
        driven->rootJoint()->pruneTree(isTail);
        ASSERT_EQ(jointNamed(driven.get(), "tail"), nullptr);
        auto track = u_RefPtr<qx_TrackController>::adopt(
            new qx_TrackController(driven.get(), "", other.get(), "", nullptr, nullptr, 0, true));
        game->giveObject(u_RefPtr<wire_Object>(track.get()));
        driven->addController(track.get());
        qx_Joint* root = jointNamed(driven.get(), "Root");
        root->addJointControl(new qx_TrackJointController(track.get(), root, jointNamed(other.get(), "tail"), other.get(),
                                                          other->rootJoint(), 1, nullptr, nullptr));
        // The body's control tracks an id that both trees keep.
        qx_Joint* body = jointNamed(driven.get(), "body");
        body->addJointControl(new qx_TrackJointController(track.get(), body, jointNamed(other.get(), "arm"), other.get(),
                                                          other->rootJoint(), 1, nullptr, nullptr));
        wire_World_commitAddDel(game->world());
        ASSERT_TRUE(game->saveGame("track.sav"));
        game->close();
    }
    qx_CharacterModelType::unloadCharacterMeshes();
    auto game = u_RefPtr<SavingGame>::adopt(new SavingGame);
    ASSERT_TRUE(game->constructed);
    game->startLoad("track.sav", 0, 0);
    const bool loaded = game->loadGame("track.sav");
    game->endOperation();
    ASSERT_TRUE(loaded);
    auto controlOn = [](qx_Joint* joint) {
        return joint && !joint->controls().empty()
                   ? dynamic_cast<qx_TrackJointController*>(joint->controls().begin()->second.front())
                   : nullptr;
    };
    qx_TrackJointController* control = nullptr;
    qx_Model* driven = nullptr;
    for (qx_Model* m : game->models())
        if (qx_TrackJointController* c = controlOn(jointNamed(m, "Root"))) {
            driven = m;
            control = c;
        }
    ASSERT_NE(control, nullptr);
    qx_TrackJointController* kept = controlOn(jointNamed(driven, "body"));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->tracked(), jointNamed(driven, "arm"));
    // The load pruned the rebuilt tail, which the saved joints do not name:
    // the control tracks nothing rather than the joint that went.
    EXPECT_EQ(jointNamed(driven, "tail"), nullptr);
    EXPECT_EQ(control->tracked(), nullptr);
    ScaledJointPose out;
    control->apply(jointNamed(driven, "Root"), driven->state(), gameClock().sample(), out);
    EXPECT_EQ(out.weight, 1.0f);
    game->close();
    qx_CharacterModelType::unloadCharacterMeshes();
}
