// Character model types and a model of one, served in one process and
// built in another from a model folder the content tool wrote: the types
// arrive with their parent and their folder (sent only where it differs),
// the client builds the same joint tree and loads the mesh ahead, and the
// server loads no mesh; the server hides the model and the client hears it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/runtime/shared/god_reader.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/working_folder.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/tests/binding_doubles.h"
#include "tvx/framework/tests/content_tool.h"
#include "tvx/framework/tests/peer_world.h"
#include "tvx/framework/tests/role_game.h"
#include "tvx/models/character_model.h"
#include "tvx/models/character_model_type.h"
#include "tvx/models/tests/null_sounds.h"
#include "tvx/models/typed_joint.h"
#include "tvx/scene/level_scene.h"
#include "vorn2/engine.h"
#include "vorn2/refcount.h"
#include "vorn2/wire_world.h"

namespace {

constexpr const char* kApp = "tvxchar";

constexpr const char* kFolder = R"(modelfolder
mesh
submesh 0 0 0
list scalls
call
v 0 0 0
v 1 0 0
v 0 1 0
run 0 1 2
end
joint root
joint body kind 0 data 0
joint hand under body kind 16 data s1:gate
links
link hand : root
)";

template <class T>
u_RefPtr<T> hold(T* object) {
    return std::strcmp(u_Refcount_stateName(object->engine), "born") == 0 ? u_RefPtr<T>::adopt(object)
                                                                           : u_RefPtr<T>(object);
}

qx_CharacterModelType* describe(PeerWorld& w, qx_Scene* scene, const char* name, const std::string& block) {
    auto* type = new qx_CharacterModelType(name, scene, true);
    w.objects.push_back(hold<wire_Object>(type));
    GodFileReader().readBuffer(type, block.data(), int32_t(block.size()));
    w.world->giveObject(w.objects.back());
    return type;
}

}  // namespace

// The peer: a scene, a kit type with the folder, a guard that inherits it,
// a type with a folder of its own name and a guard model; served until the
// client goes.
TEST(CharacterPeer, Server) {
    const char* folder = std::getenv("VORN_CHARACTER_FOLDER");
    if (!peerPort() || !folder) GTEST_SKIP() << "runs only as the peer of CharacterReplication";
    // The sounds outlive the types that hold them.
    NullSounds sounds;
    // The game object only says the role: the test's world is constructed
    // first and runs the frames.
    PeerWorld w(kApp);
    ASSERT_TRUE(w.ok);
    auto game = u_RefPtr<qx_Game>::adopt(new RoleGame(true));
    wire_AddressRecord at;
    ASSERT_TRUE(listenForOne(*w.world, kApp, at));
    auto scene = hold(new qx_Scene(game.get(), "level", true));
    w.objects.push_back(scene);
    w.world->giveObject(scene);
    describe(w, scene.get(), "kit",
             std::string("filename = \"") + folder + "\" hit_points = 40 bbox_max_z = 64 sound_hide = \"hum\"");
    qx_CharacterModelType* guard = describe(w, scene.get(), "guard", "inherit(\"kit\") mass = 3 autoface = 1");
    describe(w, scene.get(), std::string(folder).c_str(), "autoface = 1");
    // A server loads no mesh.
    EXPECT_EQ(Engine_getMesh(Engine_GetEngine(), folder), nullptr);
    const TransformRecord start{Quaternion{0, 0, 0, 1}, vec3{4, 5, 6}};
    u_RefPtr<qx_Model> model = guard->spawnModel(&start);
    ASSERT_TRUE(model);
    ASSERT_NE(model->findJoint("hand"), nullptr);
    w.objects.push_back(model);
    w.world->giveObject(model);
    // Hidden once the client has had it a while.
    int connectedFrames = 0;
    EXPECT_TRUE(serveOneClient(*w.world, at, w.observer, [&] {
        if (++connectedFrames == 20) model->setHidden(true);
    }));
}

TEST(CharacterReplication, TypesArriveWithTheirParentAndFolderAndTheClientBuildsTheSameModel) {
    ScratchFolder scratch("characters");
    // The game folder, inside which the files a peer names are opened;
    // the server test starts in it too.
    InFolder in(scratch.path());
    writeTestSounds(scratch.path());
    const std::string text = scratch.file("guard.txt"), path = scratch.file("guard.mf");
    std::ofstream(text) << kFolder;
    ASSERT_EQ(runLevelbuild(text, path), 0);
    PeerServer server("CharacterPeer.Server", {{"VORN_CHARACTER_FOLDER", path}});
    ASSERT_TRUE(server.started());
    {
        NullSounds sounds;
        PeerWorld w(kApp);
        ASSERT_TRUE(w.ok);
        auto game = u_RefPtr<qx_Game>::adopt(new RoleGame(false));
        qx_CharacterModel* model = nullptr;
        const bool arrived = joinUntil(*w.world, kApp, server.port(), w.observer, [&] {
            std::vector<qx_CharacterModel*> models = w.all<qx_CharacterModel>();
            model = models.empty() ? nullptr : models[0];
            return model && model->modelType() && w.all<qx_CharacterModelType>().size() == 3 && model->state() &&
                   (model->state()->state & qx_ModelVersion::kHidden);
        });
        ASSERT_TRUE(arrived);
        std::map<std::string, qx_CharacterModelType*> types;
        for (qx_CharacterModelType* t : w.all<qx_CharacterModelType>()) types[t->name()] = t;
        ASSERT_EQ(types.size(), 3u);
        qx_CharacterModelType *kit = types["kit"], *guard = types["guard"], *own = types[path];
        ASSERT_TRUE(kit && guard && own);
        // Sent as they differ from the parent or the defaults; the rest from
        // the parent, or the name for the folder.
        EXPECT_EQ(guard->record().liveParent(), kit);
        EXPECT_EQ(guard->record().mask & ModelTypeRecord::kFilename, 0u);
        EXPECT_EQ(guard->filename(), path);
        EXPECT_EQ(guard->record().box[4], 64);
        EXPECT_TRUE(guard->isAutoface());
        EXPECT_EQ(own->record().mask & ModelTypeRecord::kFilename, 0u);
        EXPECT_EQ(own->filename(), path);
        EXPECT_EQ(kit->record().mask & ModelTypeRecord::kFilename, ModelTypeRecord::kFilename);
        // Descriptions that do not replicate stay with the server.
        EXPECT_EQ(guard->mass, 0.0f);
        // The client read the folder and loaded the mesh ahead.
        EXPECT_EQ(guard->findJointId("hand"), 2);
        EXPECT_NE(Engine_getMesh(Engine_GetEngine(), path.c_str()), nullptr);
        EXPECT_EQ(model->modelType(), guard);
        EXPECT_EQ(model->orientationKind(), 0);
        auto* hand = dynamic_cast<qx_WaypointJoint*>(model->findJoint("hand"));
        ASSERT_NE(hand, nullptr);
        EXPECT_EQ(hand->id(), 2);
        EXPECT_EQ(hand->getLink(0), model->rootJoint());
        EXPECT_NE(model->mesh(), nullptr);
        // The server hid the model: the client hears the type's hide sound,
        // which loops, so the model holds it.
        EXPECT_EQ(guard->sound(ModelTypeRecord::kSoundHide), sounds.sound("hum"));
        EXPECT_EQ(model->numHeldSounds(), 1);
        leave(*w.world, w.observer.get());
    }
    qx_CharacterModelType::unloadCharacterMeshes();
    EXPECT_EQ(server.wait(), 0);
}
