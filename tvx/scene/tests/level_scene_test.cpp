// The level scene in this process: its creation record byte for byte, its
// script class, its registries, and the structures a server builds from a
// level pack through its scene model.
#include "tvx/scene/level_scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/scratch_folder.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/wire_bytes.h"
#include "tvx/models/bounded_controller.h"
#include "tvx/models/model_controller.h"
#include "tvx/models/tests/controller_fixture.h"
#include "tvx/scene/model_bound.h"
#include "tvx/scene/navigation_map.h"
#include "tvx/models/typed_joint.h"
#include "tvx/scene/level_scene_version.h"
#include "tvx/scene/scene_model.h"
#include "tvx/scene/tests/level_pack_builder.h"
#include "vorn2/multifile.h"
#include "vorn2/refcount.h"
#include "vorn2/script.h"
#include "vorn2/streams.h"

namespace {

// A game that counts as a server without a display, so that scenes can be made inside the test
// process. It also notes what the scene asks of it and tells it, which the registry and activation
// tests then compare.
class ServerGame : public qx_Game {
public:
    // Both fields are set here, before the fixture calls init(), so that the start-up already
    // finds a server with no display.
    ServerGame() {
        server_ = true;
        displayEnabled_ = false;
    }
    bool startServer() override { return true; }
    bool createDisplay(int, int, int) override { return true; }
    // The list holds plain pointers without a reference. An object may be gone while its address
    // is still listed, so compare the entries but do not follow them.
    void onSceneObjectAdded(wire_Object* object) override { told.push_back(object); }
    // The group mask is noted before the choice is made, so it is recorded even when null is
    // returned. Null is the answer until a test sets makeController, and stands for a game that
    // offers no controller.
    qx_ModelController* createSceneController(qx_Scene*, uint32_t groups) override {
        askedGroups = groups;
        return makeController ? new qx_ModelController(true) : nullptr;
    }
    std::vector<wire_Object*> told;
    bool makeController = false;
    uint32_t askedGroups = 0;
};

// A controller of the scene's objects that notes its interaction steps and
// keeps its trigger events while `keep` says so.
class NotingController : public qx_BoundedController {
public:
    // The log is held by reference and shared by several controllers, so that one vector shows the
    // order of calls between them. It must outlive the calls made on the controller.
    NotingController(std::vector<std::string>& log, const char* name) : qx_BoundedController(true), log_(log), name_(name) {}
    void processInteractions() override { log_.push_back(name_); }
    // The returned value decides whether the scene keeps this controller in its pending list. With
    // keep false the entry is dropped after the call: in the ordering test two are pending, b
    // answers false, and one is left.
    bool removeFinishedTouches() override {
        log_.push_back(name_ + " touches");
        return keep;
    }
    bool keep = true;

private:
    std::vector<std::string>& log_;
    std::string name_;
};

// Gives each test a freshly initialised server game. Scenes are made with a plain pointer to it,
// so the game has to be there before the first newScene() call and stay while scenes are used.
struct LevelScene : ::testing::Test {
    void SetUp() override {
        // adopt() takes over the reference that a new object starts with. Building a plain
        // u_RefPtr from the pointer would add a second one, and the object would outlive its
        // holder.
        game = u_RefPtr<ServerGame>::adopt(new ServerGame);
        ASSERT_TRUE(game->init("--game levelscene --tp none"));
    }
    void TearDown() override {
        // The scenes and models of a test are locals of its body, so their references are released
        // before this runs. The game is shut down while the fixture still holds it, and let go
        // afterwards.
        game->uninit();
        game.reset();
    }
    u_RefPtr<qx_Scene> newScene() { return u_RefPtr<qx_Scene>::adopt(new qx_Scene(game.get(), "x", true)); }

    u_RefPtr<ServerGame> game;
};

// A type of the level's registries: any replicated object, named.
class NamedType : public wire_Object {
public:
    // The name is copied into a string, so a caller may pass the c_str() of a temporary, as the
    // activation test does with a pack path.
    explicit NamedType(const char* name) : name_(name) {}
    int getTypeId() override { return 99; }
    const char* getName() override { return name_.c_str(); }

private:
    std::string name_;
};

// Writes the scene's creation record and returns the bytes the cursor passed over. The buffer has
// 16 bytes more than the promised length, so a writer that runs a little over shows up as a wrong
// length instead of writing past the buffer.
std::vector<uint8_t> recordOf(const qx_Scene& scene) {
    std::vector<char> bytes(size_t(scene.creationRecordLength()) + 16, '\x55');
    char* cursor = bytes.data();
    scene.writeCreationRecord(&cursor);
    EXPECT_EQ(cursor - bytes.data(), scene.creationRecordLength());
    return std::vector<uint8_t>(bytes.begin(), bytes.begin() + (cursor - bytes.data()));
}

// Builds a multifile in a memory stream, one entry after the other, and then copies the whole
// stream to a file at the given path. The entries may hold damaged content, since the bytes are
// stored as they come.
void writePack(const std::string& path, const std::vector<std::pair<std::string, std::vector<uint8_t>>>& entries) {
    GenericIORef* io = new_ArrayIO(true, 1024);
    MultiFileRef* w = new_MultiFile_GenericIO(io, 2);
    // A failed ASSERT leaves this helper alone, not the test that called it; the caller goes on to
    // its own checks.
    ASSERT_NE(w, nullptr);
    for (const auto& [name, bytes] : entries) {
        GenericIORef* e = MultiFile_WriteFile(w, name.c_str(), 0);
        ASSERT_NE(e, nullptr);
        // An entry without bytes is still opened and closed, so it exists in the pack with length
        // 0. The case with an empty GAME.CFG relies on this.
        if (!bytes.empty()) GenericOI_write(e, bytes.data(), int32_t(bytes.size()));
        MultiFile_CloseFile(w, e);
    }
    // The multifile goes first and the array stream stays, because the finished bytes are still to
    // be read from it. The stream has its own delete below.
    delete_MultiFile(w);
    std::vector<char> out(size_t(GenericOI_Size(io)));
    // Writing left the stream's position behind the data, so it is moved back to the start before
    // reading.
    GenericOI_Seek(io, 0, 0);
    int32_t got = 0;
    GenericOI_read(io, out.data(), int32_t(out.size()), &got);
    delete_GenericIO(io);
    // The file stream is a temporary that closes at the end of this statement, so the pack is
    // complete on disk when the helper returns. The length written is what was actually read.
    std::ofstream(path, std::ios::binary).write(out.data(), got);
}

}  // namespace

TEST_F(LevelScene, TheCreationRecordHoldsGravityCountsAndDamageTypesInOrder) {
    auto scene = newScene();
    // A fresh scene: default gravity, counts of 0 one byte each, an empty
    // list as the single byte 0.
    const std::vector<uint8_t> fresh = {0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x48, 0xC4, 0, 0, 0, 0};
    // The record is 16 bytes: three floats of gravity, three counts and the damage type list. The
    // z bytes 00 00 48 C4 are 0xC4480000 with the low byte first, which is -800, the default
    // gravity.
    EXPECT_EQ(recordOf(*scene), fresh);

    // The local scene counts its types: 63 in one zigzag byte (126), 64 in
    // two; the names follow by length.
    scene->setGravityZ(-600.0f);
    for (const char* n : {"fire", "ice"}) scene->addDamageType(n);
    std::vector<u_RefPtr<qx_ModelType>> types;
    for (int count : {63, 64}) {
        // The types of the first pass stay held and listed, so the second pass adds a single one
        // to reach 64. Each gets its own name, t0, t1 and so on, because a repeated name would
        // replace an entry and not raise the count.
        while (int(types.size()) < count)
            types.push_back(u_RefPtr<qx_ModelType>(
                new qx_ModelType(("t" + std::to_string(types.size())).c_str(), scene.get(), true)));
        // The z bytes 00 00 16 C4 are 0xC4160000, or -600. The byte after them is the first of the
        // three counts and stays 0; the model types are the second count.
        std::vector<uint8_t> expected = {0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x16, 0xC4, 0x00};
        if (count == 63)
            expected.push_back(0x7E);
        else
            expected.insert(expected.end(), {0x80, 0x01});
        // The leading 0 is the third count, and 2 is the number of damage types. Unlike the model
        // type count this number is not zigzag coded, or it would read 4. Each name is a length
        // byte and its characters, without a terminating zero.
        expected.insert(expected.end(), {0x00, 0x02, 4, 'f', 'i', 'r', 'e', 3, 'i', 'c', 'e'});
        EXPECT_EQ(recordOf(*scene), expected) << count;
    }
}

TEST_F(LevelScene, ThirtyTwoDamageTypesReadBackInOrderAndEveryCutIsRefused) {
    auto scene = newScene();
    scene->setGravityZ(-123.5f);
    for (int i = 0; i < 32; ++i) scene->addDamageType(("type" + std::to_string(i)).c_str());
    const std::vector<uint8_t> record = recordOf(*scene);

    auto copy = newScene();
    const char* cursor = reinterpret_cast<const char*>(record.data());
    // The end is worked out from the cursor before the call starts, so it stays fixed while the
    // reader moves the cursor forward.
    ASSERT_TRUE(copy->readCreationRecord(&cursor, cursor + record.size()));
    EXPECT_EQ(copy->damageTypes().entries(), scene->damageTypes().entries());
    EXPECT_EQ(copy->gravityZ(), -123.5f);

    // Tries each shorter prefix, from no bytes at all to one byte missing. Every one lacks
    // something that the counts before it promise, so none may be accepted. A new scene per cut
    // keeps one attempt from affecting the next.
    for (size_t cut = 0; cut < record.size(); ++cut) {
        auto cutCopy = newScene();
        const char* at = reinterpret_cast<const char*>(record.data());
        EXPECT_FALSE(cutCopy->readCreationRecord(&at, at + cut)) << cut;
        // Even a refused read must not have moved the cursor past the end it was given.
        EXPECT_LE(at, reinterpret_cast<const char*>(record.data()) + cut);
    }
    // A name count beyond the bytes left is damage, not a long loop.
    std::vector<uint8_t> huge(record.begin(), record.begin() + 15);
    // The 15 bytes kept are the gravity (12) and three counts of one byte each. The five bytes FF
    // FF FF FF 0F then code the name count 4294967295, seven bits per byte, with just one name of
    // one letter behind it.
    huge.insert(huge.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 1, 'a'});
    const char* at = reinterpret_cast<const char*>(huge.data());
    EXPECT_FALSE(newScene()->readCreationRecord(&at, at + huge.size()));
}

TEST_F(LevelScene, ASceneMadeFromItsSavedRecordHasTheSameState) {
    auto scene = newScene();
    scene->setGravityZ(-250.0f);
    scene->addDamageType("blunt");
    // The buffer is exactly as long as the scene promises, with no slack as in recordOf, so the
    // check of the cursor below holds the two numbers equal.
    std::vector<char> bytes(size_t(scene->_saveSerializeLength()));
    char* cursor = bytes.data();
    char* fixups[4] = {};
    char** fixupCursor = fixups;
    ASSERT_TRUE(scene->_saveSerialize(&cursor, &fixupCursor));
    ASSERT_EQ(cursor, bytes.data() + bytes.size());

    const char* at = bytes.data();
    // This constructor reads the state from the bytes and is given no game, so gravity and damage
    // types can have come from nowhere but the record.
    auto copy = u_RefPtr<qx_Scene>::adopt(new qx_Scene(&at, bytes.data() + bytes.size(), true, false));
    EXPECT_EQ(copy->gravityZ(), -250.0f);
    EXPECT_EQ(copy->damageTypes().entries(), std::vector<std::string>{"blunt"});
}

TEST_F(LevelScene, BaseSceneMethodsCheckTheirArguments) {
    auto scene = newScene();
    v_ScriptThread** cell = v_ScriptKernel_newThread();
    ASSERT_NE(cell, nullptr);
    // callScriptMethod takes the address of a thread pointer, so the cell's content is copied to a
    // local whose address can be passed.
    v_ScriptThread* thread = *cell;
    auto call = [&](const char* method, std::vector<v_ScriptValue> args) {
        return scene->callScriptMethod(method, int(args.size()), args.data(), &thread);
    };
    v_ScriptValue number, vector, text;
    number.setNumber(-320.0f);
    vector.setVector(0, 0, 1);
    text.setString("4");

    // A call with one argument too many and one with an argument of the wrong kind both fail, and
    // must do so before anything is stored: gravity is still the default afterwards.
    EXPECT_FALSE(call("setGravity", {number, number}));
    EXPECT_FALSE(call("setGravity", {vector}));
    EXPECT_EQ(scene->gravityZ(), qx_Scene::kDefaultGravity);
    // A single number sets the z component. The x component is looked at as well, to see that it
    // stays 0.
    EXPECT_TRUE(call("setGravity", {number}));
    EXPECT_EQ(scene->gravity()[0], 0.0f);
    EXPECT_EQ(scene->gravityZ(), -320.0f);
    EXPECT_TRUE(call("getGravity", {}));
    EXPECT_EQ(v_ScriptThread_getResult(thread)->payload.number, -320.0f);
    // Having no scene model is not a failed call. The result is of the handle type with a null
    // object, which a script can test for.
    EXPECT_TRUE(call("getModel", {}));  // none yet
    EXPECT_EQ(v_ScriptThread_getResult(thread)->type, v_ScriptValue::Handle);
    EXPECT_EQ(v_ScriptThread_getResult(thread)->object, nullptr);

    // Without a collision system the ray is clear and nothing is written.
    v_ScriptThread_getResult(thread)->setNumber(7);
    EXPECT_TRUE(call("castRay", {vector, vector, number, text}));
    // The 7 was planted as a marker. It shows that the call reports success without setting a
    // result, so whatever the thread held before is still there.
    EXPECT_EQ(v_ScriptThread_getResult(thread)->payload.number, 7.0f);

    v_ScriptValue value;
    value.setNumber(-50);
    // Setting the value named gravity changes z, as the script method does. The name must match in
    // case, so Gravity is refused below, just as the class name basescene is.
    EXPECT_TRUE(scene->setScriptValue("gravity", &value));
    EXPECT_EQ(scene->gravityZ(), -50.0f);
    EXPECT_FALSE(scene->setScriptValue("Gravity", &value));
    EXPECT_FALSE(scene->getScriptValue("gravity", &value));  // only the global values
    EXPECT_TRUE(scene->isKindOf("BaseScene"));
    EXPECT_FALSE(scene->isKindOf("basescene"));
    // Gives back the reference on the thread that came with newThread; the scene is not asked to
    // do it.
    u_Refcount_deref(thread);
}

TEST_F(LevelScene, RegistriesKeyTypesByNameAndTellTheGame) {
    auto scene = newScene();
    // A model type registers itself with the scene that owns it while it is
    // made: the scene's reference is taken then, so ours is a plain one.
    u_RefPtr<qx_ModelType> first(new qx_ModelType("crate", scene.get(), true));
    // The same name again: this type takes the place of the first in the registry, so the lookup
    // finds it and the count of model types stays 1.
    u_RefPtr<qx_ModelType> second(new qx_ModelType("crate", scene.get(), true));
    // A NamedType knows nothing of scenes, so unlike a model type it has to be registered by hand.
    // The lookups below show that a name in one registry is not found in the others.
    auto spark = u_RefPtr<NamedType>::adopt(new NamedType("spark"));
    scene->registerEffectType(spark.get());
    EXPECT_EQ(scene->findModelType("crate"), second.get());
    EXPECT_EQ(scene->findModelType(""), nullptr);
    EXPECT_EQ(scene->getEffectType("spark"), spark.get());
    EXPECT_EQ(scene->getEffectType("crate"), nullptr);
    EXPECT_EQ(scene->getParticleSystemType("spark"), nullptr);
    EXPECT_EQ(scene->modelTypeCount(), 1);
    EXPECT_EQ(scene->effectTypeCount(), 1);
    // The game hears of each registration in order, including that of the type which was replaced,
    // so this list is longer than the registries are.
    EXPECT_EQ(game->told, (std::vector<wire_Object*>{first.get(), second.get(), spark.get()}));
    // The replaced entry gave its count back: ours is the last.
    u_WeakPtr<qx_ModelType> replaced(second.get());
    // Registering first again puts second out of the registry. If the scene kept its reference to
    // second, the reset below would not release the last one and the weak pointer would still see
    // a living object.
    scene->registerModelType(first.get());
    EXPECT_EQ(scene->findModelType("crate"), first.get());
    second.reset();
    EXPECT_TRUE(replaced.isDead());

    scene->destroy();
    EXPECT_TRUE(scene->modelTypes().empty());
    // The test still holds a reference, so the object's memory may remain after the scene ended
    // it. Either state, dead or destroyed, counts as ended.
    EXPECT_TRUE(first->isDead() || wire_Object_isDestroyed_const(first->object()));
    scene->destroy();  // a second time does nothing
}

TEST_F(LevelScene, ATypeFinalizedWhileListedIsDroppedNotFreedUnderTheRegistry) {
    auto scene = newScene();
    // A maker that adopts the reference the scene already took as the type
    // was made, then lets it go: the listed type is finalized under the
    // scene, which must neither hand it out nor release it again when a type
    // of the same name replaces it or the scene ends.
    for (bool replaced : {true, false}) {
        SCOPED_TRACE(replaced);
        auto gone = u_RefPtr<qx_ModelType>::adopt(new qx_ModelType("crate", scene.get(), true));
        // Made with no scene, so it lists itself nowhere and the call below enters it in the
        // effect registry. Adopting the pointer afterwards takes over a reference that the
        // registry counts on, as with the crate above.
        auto* made = new qx_ModelType("spark", nullptr, true);
        scene->registerEffectType(made);
        auto spark = u_RefPtr<qx_ModelType>::adopt(made);
        gone.reset();
        spark.reset();
        EXPECT_EQ(scene->findModelType("crate"), nullptr);
        EXPECT_EQ(scene->getEffectType("spark"), nullptr);
        // The last pass stops here on purpose, leaving the finalized crate and spark in the
        // registries for the scene's own end.
        if (!replaced) continue;
        u_RefPtr<qx_ModelType> next(new qx_ModelType("crate", scene.get(), true));
        EXPECT_EQ(scene->findModelType("crate"), next.get());
        next->destroy();
    }
    scene->destroy();
}

TEST_F(LevelScene, DamageTypesMetLaterTravelAsAChangeGroup) {
    auto server = newScene();
    // The main version is the scene's live state. The clones taken from it below are snapshots,
    // and comparing two of them tells which groups an update has to carry.
    auto* main = dynamic_cast<qx_SceneVersion*>(server->getMainVersion());
    ASSERT_NE(main, nullptr);
    // Asking for the mask of an unknown name adds it to the list. Here fire becomes entry 0, so
    // its bit is 1.
    server->damageTypeMask("fire");
    auto sent = u_RefPtr<wire_Version>::adopt(main->clone());
    auto same = u_RefPtr<qx_SceneVersion>::adopt(static_cast<qx_SceneVersion*>(main->clone()));
    // diff() leaves the changed groups in the mask. Clearing the mask first makes sure that what
    // it holds afterwards comes from this comparison and not from the clone.
    same->setGroupMask(0);
    EXPECT_EQ(same->diff(sent.get()), 0.0);
    EXPECT_EQ(same->groupMask(), 0u);

    // The update goes out from a snapshot, its group mask first.
    EXPECT_EQ(server->damageTypeMask("ice|fire"), 3u);
    // ice was met second and has bit 2, so "ice|fire" gave 2 + 1 = 3; the bits follow the order of
    // meeting, not the order in the text. This snapshot therefore differs from sent by one name.
    auto update = u_RefPtr<qx_SceneVersion>::adopt(static_cast<qx_SceneVersion*>(main->clone()));
    update->setGroupMask(0);
    EXPECT_GT(update->diff(sent.get()), 0.0);
    ASSERT_EQ(update->groupMask(), unsigned(qx_SceneVersion::kGroupDamageTypes));
    std::vector<char> bytes(size_t(update->serializeLength(update.get(), 0)) + 8, '\x55');
    char* cursor = bytes.data();
    // The caller writes the group mask and _serializeVersion the rest behind it, yet
    // serializeLength counts both. The comparison below is therefore made from the start of the
    // buffer.
    writeVarUint(&cursor, update->groupMask());
    char* fixups[4] = {};
    char** fixupCursor = fixups;
    ASSERT_TRUE(update->_serializeVersion(update.get(), &cursor, &fixupCursor, nullptr, 0));
    EXPECT_EQ(cursor - bytes.data(), update->serializeLength(update.get(), 0));

    // A peer that met a name of its own keeps it after the server's.
    auto peer = newScene();
    peer->damageTypeMask("smoke");
    auto* peerVersion = dynamic_cast<qx_SceneVersion*>(peer->getMainVersion());
    const char* at = bytes.data();
    // Reading starts at the group mask, not behind it, and has to end exactly where the writer
    // stopped.
    ASSERT_TRUE(peerVersion->unserialize(0, &at, cursor, qx_SceneVersion::kGroupDamageTypes));
    EXPECT_EQ(at, cursor);
    // The peer's smoke was entry 0 and moves to entry 2, behind the server's names. Bits now mean
    // the same on both sides for the server's names, but a mask the peer worked out before the
    // update no longer fits its list.
    EXPECT_EQ(peer->damageTypes().entries(), (std::vector<std::string>{"fire", "ice", "smoke"}));
    EXPECT_EQ(peer->damageTypeMask("ice"), 2u);
    // A list cut short is refused.
    at = bytes.data();
    EXPECT_FALSE(peerVersion->unserialize(0, &at, cursor - 1, qx_SceneVersion::kGroupDamageTypes));
}

TEST_F(LevelScene, AServerBuildsGeometryRoomsCollisionAndModesFromThePack) {
    LevelPacks packs("server_scene");
    // The extra lines give game mode C twice, with the numbers 3 and 5, and a navigation map of
    // two nodes.
    ASSERT_TRUE(packs.build("hall", std::string(kTwoRoomLevel) + "gamemode 3 C\ngamemode 5 C\n" +
                                        "navmap\nnode 0 0 10 10 0 4\nnode 10 0 20 10 0 4\nend\n"));
    auto scene = newScene();
    auto model = u_RefPtr<qx_SceneModel>::adopt(new qx_SceneModel(nullptr, true));
    ASSERT_TRUE(model->loadSubMeshes(packs.pack("hall").c_str()));
    EXPECT_EQ(model->numSubMeshes(), 2);
    EXPECT_NE(model->getSubMesh(1), nullptr);
    EXPECT_EQ(model->getSubMesh(-1), nullptr);
    EXPECT_EQ(model->getSubMesh(2), nullptr);
    // The first sub-mesh has a BSP and the second has none. This is what decides further down
    // which of them gets a collision map.
    EXPECT_NE(Geometry_getBSP(model->getSubMesh(0)), nullptr);
    EXPECT_EQ(Geometry_getBSP(model->getSubMesh(1)), nullptr);
    EXPECT_EQ(Geometry_GetFwdTransform_const(model->getSubMesh(1))[9], 20.0f);

    // The sub-meshes are loaded before the scene is given its model. After this call the collision
    // system, room graph and game modes are present, while the navigation map has to wait for
    // addModel().
    scene->setSceneModel(model.get());
    EXPECT_EQ(scene->sceneModel(), model.get());
    ASSERT_NE(scene->collisionSystem(), nullptr);
    EXPECT_NE(scene->collisionSystem()->mapForSubMesh(0), nullptr);
    EXPECT_EQ(scene->collisionSystem()->mapForSubMesh(1), nullptr);
    ASSERT_NE(scene->roomGraph(), nullptr);
    EXPECT_EQ(v_RoomGraph_numRooms(scene->roomGraph()), 1);
    // C has the value 8, which is bit 3 from the first gamemode line. The second line for the same
    // name changes nothing; bit 5 would have given 32, or 40 with both. In the mask below, the
    // unknown D adds no bit.
    EXPECT_EQ(scene->gameModes().entries(), (std::map<std::string, uint32_t>{{"C", 8}}));
    EXPECT_EQ(scene->gameModeMask("C|D"), 8u);

    // The world's adding of the scene model brings the navigation map.
    EXPECT_EQ(scene->navigationMap(), nullptr);
    scene->addModel(model.get());
    ASSERT_NE(scene->navigationMap(), nullptr);
    EXPECT_EQ(scene->navigationMap()->nodeCount(), 2);

    // A second scene model is refused.
    auto other = u_RefPtr<qx_SceneModel>::adopt(new qx_SceneModel(nullptr, true));
    scene->setSceneModel(other.get());
    EXPECT_EQ(scene->sceneModel(), model.get());

    // The level stops a ray that starts in no room; without the level's bit
    // nothing does.
    const float from[3] = {15, 2, 5}, to[3] = {16, 2, 5};
    // castRay returns true for a clear ray and false for a stopped one. Flag 1 includes the level
    // and flag 2 leaves it out.
    EXPECT_FALSE(scene->castRay(from, to, 1, nullptr));
    EXPECT_TRUE(scene->castRay(from, to, 2, nullptr));
    // The end of the scene also empties the scene model, although the test still holds a reference
    // to that model.
    scene->destroy();
    EXPECT_EQ(scene->collisionSystem(), nullptr);
    EXPECT_EQ(scene->navigationMap(), nullptr);
    EXPECT_EQ(model->numSubMeshes(), 0);
}

// A load that fails after the scene built its room graph and collision
// system abandons the scene: made afresh, then destroyed, as the loader
// does. Both go (the leak checker of the sanitizer build sees any that
// stays), and the scene is as a new one.
TEST_F(LevelScene, AnAbandonedLoadFreesWhatTheSceneBuilt) {
    LevelPacks packs("abandoned_scene");
    ASSERT_TRUE(packs.build("hall", kTwoRoomLevel));
    auto scene = newScene();
    auto model = u_RefPtr<qx_SceneModel>::adopt(new qx_SceneModel(nullptr, true));
    ASSERT_TRUE(model->loadSubMeshes(packs.pack("hall").c_str()));
    scene->setSceneModel(model.get());
    ASSERT_NE(scene->collisionSystem(), nullptr);
    ASSERT_NE(scene->roomGraph(), nullptr);
    // Called directly on a scene already in use. It must release the collision system and room
    // graph before taking the starting state, since nothing else would still know them.
    scene->constructObject();
    EXPECT_EQ(scene->collisionSystem(), nullptr);
    EXPECT_EQ(scene->roomGraph(), nullptr);
    const float from[3] = {15, 2, 5}, to[3] = {16, 2, 5};
    // With the collision system gone even the level's bit stops nothing, so the ray is clear.
    EXPECT_TRUE(scene->castRay(from, to, 1, nullptr));
    scene->destroy();
    EXPECT_EQ(scene->collisionSystem(), nullptr);
}

TEST_F(LevelScene, DamagedOrMissingPlacementsLeaveTheServerModelEmpty) {
    ScratchFolder folder("scene_placements");
    // Four bytes with the low byte first, the order of the placement count: u32(2) gives 2, 0, 0,
    // 0.
    auto u32 = [](uint32_t v) {
        return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    };
    // A count of 1 followed by one placement of zeros. The test later takes off its last byte to
    // get a record cut short.
    std::vector<uint8_t> one = u32(1);
    one.resize(4 + qx_SceneModel::kPlacementBytes);
    std::vector<uint8_t> two = u32(2);
    two.resize(4 + qx_SceneModel::kPlacementBytes * 2);
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::vector<uint8_t>>> entries;
        bool loads;
        int32_t subMeshes;
    };
    // A count of 0 is a valid, empty level, which is different from a missing entry or one that
    // ends too early. The case of two placements has to come first: it grows the array, which the
    // capacity check needs in the later cases.
    const std::vector<Case> cases = {
        {"two placements", {{"S_MESHES.BIN", two}}, true, 2},
        {"no placements", {{"S_MESHES.BIN", u32(0)}}, true, 0},
        {"a count past the bytes", {{"S_MESHES.BIN", u32(2)}}, false, 0},
        {"a record cut short", {{"S_MESHES.BIN", std::vector<uint8_t>(one.begin(), one.end() - 1)}}, false, 0},
        {"a cut count", {{"S_MESHES.BIN", {1, 0}}}, false, 0},
        {"no placement entry", {{"GAME.CFG", {}}}, false, 0},
    };
    // One model serves all the cases, so each load also has to clear what the one before it left.
    // A failed load must not show the earlier sub-meshes.
    auto model = u_RefPtr<qx_SceneModel>::adopt(new qx_SceneModel(nullptr, true));
    EXPECT_FALSE(model->loadSubMeshes(folder.file("missing.tv").c_str()));
    for (const Case& c : cases) {
        const std::string path = folder.file(std::string(c.what) + ".tv");
        writePack(path, c.entries);
        EXPECT_EQ(model->loadSubMeshes(path.c_str()), c.loads) << c.what;
        EXPECT_EQ(model->numSubMeshes(), c.subMeshes) << c.what;
        EXPECT_EQ(model->getSubMesh(0) != nullptr, c.subMeshes > 0) << c.what;
        // The array keeps what it grew to.
        EXPECT_GE(model->subMeshCapacity(), 2u) << c.what;
    }
}

TEST_F(LevelScene, ActivationNeedsTheGamesControllerAndStartsTheLevelScript) {
    LevelPacks packs("scene_activate");
    ASSERT_TRUE(packs.build("hall", std::string(kTwoRoomLevel) +
                                        "script\nvoid BaseScene::hall() {\n    setGravity(-400);\n}\nend\n"));
    // The type is named by the pack's path, and the level script's entry in that pack is called
    // hall like the pack itself.
    auto type = u_RefPtr<NamedType>::adopt(new NamedType(packs.pack("hall").c_str()));
    auto model = u_RefPtr<qx_SceneModel>::adopt(new qx_SceneModel(type.get(), true));
    ASSERT_TRUE(model->loadSubMeshes(packs.pack("hall").c_str()));
    auto scene = newScene();
    scene->setSceneModel(model.get());
    ASSERT_NE(scene->collisionSystem(), nullptr);

    // Without the game's controller the level does not start.
    scene->activate(0x10003, nullptr);
    // makeController is still false, so the game returned null. Nothing may be half started then:
    // there is no script thread, no group is required of the collision system, and gravity keeps
    // its default.
    EXPECT_EQ(scene->sceneController(), nullptr);
    EXPECT_EQ(scene->scriptThread(), nullptr);
    EXPECT_EQ(scene->collisionSystem()->requiredGroups(), 0u);
    EXPECT_EQ(scene->gravityZ(), -800.0f);

    game->makeController = true;
    scene->activate(0x10003, nullptr);
    qx_ModelController* controller = scene->sceneController();
    ASSERT_NE(controller, nullptr);
    // The first argument of activate() reaches the game unchanged as the mask it is asked for, and
    // the collision system as the groups it requires.
    EXPECT_EQ(game->askedGroups, 0x10003u);
    EXPECT_EQ(controller->getModel(), model.get());
    EXPECT_EQ(scene->sceneObjects().size(), 1u);
    EXPECT_EQ(scene->collisionSystem()->requiredGroups(), 0x10003u);
    // The level's entry, named like the pack, ran in the scene's thread.
    EXPECT_NE(scene->scriptThread(), nullptr);
    EXPECT_EQ(scene->gravityZ(), -400.0f);

    // Again: the first controller is destroyed and a new one made.
    u_WeakPtr<qx_ModelController> first(controller);
    scene->activate(0x3, nullptr);
    // The old controller may be freed by now, so the pointer kept in controller is compared by
    // address below and must not be followed.
    EXPECT_TRUE(first.isDead() || wire_Object_isDestroyed_const(first->object()));
    EXPECT_NE(scene->sceneController(), controller);
    scene->destroy();
    EXPECT_EQ(scene->sceneController(), nullptr);
}

TEST_F(LevelScene, PendingTouchesAndTheInteractionStepKeepTheirOrder) {
    auto scene = newScene();
    std::vector<std::string> log;
    auto a = u_RefPtr<NotingController>::adopt(new NotingController(log, "a"));
    auto b = u_RefPtr<NotingController>::adopt(new NotingController(log, "b"));
    auto c = u_RefPtr<NotingController>::adopt(new NotingController(log, "c"));
    // b is registered twice to show that a second registration of the same object adds no entry:
    // the step below calls it once.
    for (auto* x : {a.get(), b.get(), c.get(), b.get()}) scene->registerObject(x);
    scene->updateObjects();
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c"}));  // key order, once each

    log.clear();
    scene->addPendingTouch(a.get());
    scene->addPendingTouch(b.get());
    scene->addPendingTouch(a.get());  // moves to the end
    // b asks to be dropped from the pending list and a does not. Both are still called in this
    // round, b first because a was moved behind it.
    b->keep = false;
    scene->processPendingTouches();
    EXPECT_EQ(log, (std::vector<std::string>{"b touches", "a touches"}));
    EXPECT_EQ(scene->pendingTouchCount(), 1u);

    log.clear();
    // b is destroyed while still registered. The next step must not call it, and the scene's
    // objects go from three to two.
    b->destroy();
    b.reset();
    scene->updateObjects();
    EXPECT_EQ(log, (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(scene->sceneObjects().size(), 2u);
}

TEST_F(LevelScene, ARayPassesTheModelControllerGivenToIt) {
    LevelPacks packs("scene_ray");
    ASSERT_TRUE(packs.build("hall", kTwoRoomLevel));
    auto type = u_RefPtr<NamedType>::adopt(new NamedType("crate"));
    auto level = u_RefPtr<qx_SceneModel>::adopt(new qx_SceneModel(type.get(), true));
    ASSERT_TRUE(level->loadSubMeshes(packs.pack("hall").c_str()));
    auto scene = newScene();
    scene->setSceneModel(level.get());
    ASSERT_NE(scene->collisionSystem(), nullptr);

    auto crate = u_RefPtr<ScriptableModel>::adopt(new ScriptableModel(type.get()));
    scene->addModel(crate.get());
    EXPECT_EQ(crate->scene(), scene.get());
    auto mover = u_RefPtr<qx_ModelController>::adopt(new qx_ModelController(true));
    auto other = u_RefPtr<qx_BoundedController>::adopt(new qx_BoundedController(true));
    ASSERT_TRUE(mover->setModel(crate.get()));
    // The box spans 4 to 6 on x and -1 to 1 on the other axes, so the ray along x from 0 to 10
    // runs through its middle.
    const float box[6] = {4, -1, -1, 6, 1, 1};
    auto* bound = new qx_ModelIsotheticBound(box, 0, 2, 0, 2);
    bound->setOwner(mover.get(), true);
    ASSERT_TRUE(mover->setBound(bound));

    v_ScriptThread** cell = v_ScriptKernel_newThread();
    v_ScriptThread* thread = *cell;
    v_ScriptValue from, to, none, flag, byMover, byOther;
    from.setVector(0, 0, 0);
    to.setVector(10, 0, 0);
    // Flag 2 leaves out the level, as the server test shows, so the crate's bound alone can stop
    // this ray.
    flag.setNumber(2);
    byMover.setObject(mover->scriptObject());
    byOther.setObject(other->scriptObject());
    // The script method's result is a number: 0 for a ray that was stopped, 1 for a clear one. The
    // third argument is the object whose own bound the ray should pass.
    auto cast = [&](v_ScriptValue& ignore) {
        std::vector<v_ScriptValue> args{from, to, ignore, flag};
        EXPECT_TRUE(scene->callScriptMethod("castRay", 4, args.data(), &thread));
        return v_ScriptThread_getResult(thread)->payload.number;
    };
    EXPECT_EQ(cast(none), 0.0f);
    EXPECT_EQ(cast(byOther), 0.0f);  // not a model controller: not passed
    EXPECT_EQ(cast(byMover), 1.0f);
    // Flag numbers are cut toward zero into a 32-bit word; a number no word
    // holds fails the call, as a flag that is not a number does.
    struct FlagCase {
        float number;
        bool taken;
    };
    // A word holds signed and unsigned values alike: -2 fits as signed, and 3e9 is above
    // 2147483647 but below 4294967296 and fits as unsigned. 1e10 is too large for either, -3e9 is
    // below -2147483648, and infinity and NaN have no whole value.
    for (const FlagCase& k : {FlagCase{2, true}, FlagCase{-2, true}, FlagCase{3e9f, true}, FlagCase{1e10f, false},
                              FlagCase{-3e9f, false}, FlagCase{std::numeric_limits<float>::infinity(), false},
                              FlagCase{std::nanf(""), false}}) {
        flag.setNumber(k.number);
        std::vector<v_ScriptValue> args{from, to, none, flag};
        EXPECT_EQ(scene->callScriptMethod("castRay", 4, args.data(), &thread), k.taken) << k.number;
    }
    u_Refcount_deref(thread);
    // Taken apart from the inside out: the bound, then the controller, then the scene. The crate
    // is still held by the test afterwards and must have lost its pointer to the scene.
    mover->removeBound();
    mover->destroy();
    scene->destroy();
    EXPECT_EQ(crate->scene(), nullptr);
}

namespace {

// A type whose models are plain models without a mesh.
class CrateType : public qx_ModelType {
public:
    using qx_ModelType::qx_ModelType;
    // Passes the requested transform on to the model, so a spawned crate stands where its start
    // joint lies; the position checks below depend on that.
    u_RefPtr<qx_Model> allocateModel(const TransformRecord* at) override {
        return holdNew(new qx_Model(this, isAutoface(), at, true));
    }
};

// Lets the normal spawning run and notes the outcome of each start in the order the starts are
// reached.
class MonsterGame : public ServerGame {
public:
    u_RefPtr<qx_Model> spawnMonster(qx_Scene* scene, qx_MonsterStartJoint* joint) override {
        u_RefPtr<qx_Model> model = qx_Game::spawnMonster(scene, joint);
        // A start that yields no model is logged with " none" but adds no position. The two lists
        // therefore have different lengths, and their indices part after the first such start.
        spawned.push_back(std::string(joint->name().c_str()) + (model ? "" : " none"));
        if (model) positions.push_back(model->state()->position);
        return model;
    }
    std::vector<std::string> spawned;
    std::vector<vec3> positions;
};

}  // namespace

TEST(LevelSceneModel, AutoCreatedTypeBuildsTheLevelWithItsStartsAndWaypoints) {
    LevelPacks packs("scene_model_type");
    // Kind 15 joints are the monster starts and kind 16 the waypoints of this test. root and group
    // are neither, but they are parents or carry an offset that the joints below them take on.
    ASSERT_TRUE(packs.build("keep", std::string(kTwoRoomLevel) +
                                        "joints\n"
                                        "joint root\n"
                                        "joint first kind 15 at 1 2 3 data s:crate 0 -1\n"
                                        "joint inner under first kind 15 at 0 0 1 data s:crate 0 -1\n"
                                        "joint group at 10 0 0\n"
                                        "joint second under group kind 15 at 1 0 0 data s:crate 0 -1\n"
                                        "joint ghost kind 15 data s:nothing 0 -1\n"
                                        "joint asleep kind 15 flags 0x40 at 7 7 7 data s:crate 0 -1\n"
                                        "joint near kind 16 at 5 5 0 data s1:patrol\n"
                                        "joint far kind 16 at 50 0 0 data s1:patrol\n"
                                        "end\n"));
    auto game = u_RefPtr<MonsterGame>::adopt(new MonsterGame);
    ASSERT_TRUE(game->init("--game scenemodel --tp none"));
    ASSERT_TRUE(game->loadScene(packs.pack("keep").c_str()));
    // Objects being added to the world wait until this commit, so it comes before the scene is
    // used.
    wire_World_commitAddDel(game->world());
    qx_Scene* scene = game->getScene();
    ASSERT_NE(scene, nullptr);
    // The second argument allows a type to be made when none is registered. An empty name gives no
    // type even so, and a valid pack gives none without that permission.
    EXPECT_FALSE(scene->getModelType("", true));
    EXPECT_FALSE(scene->getModelType(packs.pack("keep").c_str(), false));

    // The pack names the scene model's type, made when first asked for.
    u_RefPtr<qx_Model> level = scene->newModelByName(packs.pack("keep").c_str());
    ASSERT_TRUE(level);
    EXPECT_EQ(level->getTypeId(), 31);
    EXPECT_EQ(scene->sceneModel(), level.get());
    EXPECT_EQ(scene->findModelType(packs.pack("keep").c_str())->getTypeId(), 36);
    EXPECT_NE(scene->collisionSystem(), nullptr);
    ASSERT_NE(level->rootJoint(), nullptr);
    EXPECT_EQ(static_cast<qx_SceneModel*>(level.get())->numSubMeshes(), 2);
    EXPECT_FALSE(scene->getModelType(packs.pack("missing").c_str(), true));

    // Scripts reach the scene model through the scene.
    v_ScriptThread* thread = *v_ScriptKernel_newThread();
    ASSERT_TRUE(scene->callScriptMethod("getModel", 0, nullptr, &thread));
    EXPECT_EQ(v_ScriptThread_getResult(thread)->object, static_cast<v_ScriptObject*>(level.get()));
    u_Refcount_deref(thread);

    std::vector<qx_WaypointJoint*> found;
    // The near waypoint at (5, 5, 0) is about 7.07 away and inside the range of 1 to 10. The far
    // one, at 50, is outside.
    scene->findWaypoints(found, "patrol", vec3{0, 0, 0}, 1.0f, 10.0f);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_STREQ(found[0]->name().c_str(), "near");
    scene->findWaypoints(found, "patrol", vec3{0, 0, 0}, 0.0f, 50.0f);  // the far one lies at exactly 50
    // One and not two: the search empties the list before filling it, and its upper limit does not
    // itself belong to the range. The name has to match in case, so the next search leaves the
    // list empty.
    EXPECT_EQ(found.size(), 1u);
    scene->findWaypoints(found, "Patrol", vec3{0, 0, 0}, 0.0f, 100.0f);
    EXPECT_TRUE(found.empty());

    // Monster starts depth first, parents before children; a missing type
    // spawns nothing.
    u_RefPtr<CrateType> crate(new CrateType("crate", scene, true));
    game->spawnMonsters(scene);
    // second is found although its parent is no start itself, ghost is tried although its type
    // does not exist, and the flag on asleep does not keep it from spawning.
    EXPECT_EQ(game->spawned, (std::vector<std::string>{"first", "inner", "second", "ghost none", "asleep"}));
    ASSERT_EQ(game->positions.size(), 4u);
    EXPECT_EQ(game->positions[0].x, 1.0f);
    EXPECT_EQ(game->positions[0].z, 3.0f);
    EXPECT_EQ(game->positions[1].z, 4.0f);  // under its parent start
    // The group's offset of 10 and the joint's own 1 add up to 11 along x.
    EXPECT_EQ(game->positions[2].x, 11.0f);
    wire_World_commitAddDel(game->world());
    // These are the four crates. The level's own model is not part of the count.
    EXPECT_EQ(scene->modelCount(), 4u);
    game->uninit();
}
