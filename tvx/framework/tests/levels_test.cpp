// The game object's levels and children: the level list from the level
// directory, packs loaded into the current scene, fonts and cameras kept
// by the game object.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/runtime/shared/god_reader.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/scene_info.h"
#include "tvx/interface/font_object.h"
#include "tvx/models/camera_object.h"
#include "tvx/models/character_model.h"
#include "tvx/models/character_model_type.h"
#include "tvx/models/model.h"
#include "tvx/models/model_type.h"
#include "tvx/scene/level_scene.h"
#include "tvx/scene/tests/level_pack_builder.h"
#include "vorn2/refcount.h"
#include "vorn2/wire_object.h"

namespace {

class LevelGame : public qx_Game {
public:
    explicit LevelGame(bool server) {
        server_ = server;
        client_ = !server;
        displayEnabled_ = false;
    }
    bool startServer() override { return true; }
    bool startClient() override { return true; }
    bool createDisplay(int, int, int) override { return true; }
    void commit() { wire_World_commitAddDel(world()); }
};

struct Levels : ::testing::Test {
    void start(bool server) {
        game = u_RefPtr<LevelGame>::adopt(new LevelGame(server));
        ASSERT_TRUE(game->init("--game levels --tp none"));
    }
    void TearDown() override {
        if (!game) return;
        game->uninit();
        game.reset();
    }
    u_RefPtr<LevelGame> game;
};

}  // namespace

TEST_F(Levels, APackBecomesTheCurrentSceneAndTheNextOneEndsIt) {
    start(true);
    LevelPacks packs("levels_load");
    ASSERT_TRUE(packs.build("plain", kTwoRoomLevel));
    ASSERT_TRUE(packs.build("heavy", std::string(kTwoRoomLevel) + "scene gravity -600 name Heavy Hall\n"));

    EXPECT_FALSE(game->loadScene(packs.scratch.file("none.tv").c_str()));
    game->commit();
    EXPECT_EQ(game->getScene(), nullptr);

    // No load description: the plain scene, with gravity -800.
    ASSERT_TRUE(game->loadScene(packs.pack("plain").c_str()));
    EXPECT_EQ(game->levelFile(), packs.pack("plain"));
    game->commit();
    qx_Scene* first = game->getScene();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->gravityZ(), -800.0f);
    u_RefPtr<qx_Scene> kept(first);

    ASSERT_TRUE(game->loadScene(packs.pack("heavy").c_str()));
    game->commit();
    ASSERT_NE(game->getScene(), nullptr);
    EXPECT_NE(game->getScene(), first);
    EXPECT_EQ(game->getScene()->gravityZ(), -600.0f);
    EXPECT_TRUE(wire_Object_isDestroyed_const(kept->object()));
}

TEST_F(Levels, TheListHoldsEachFolderWithItsPackNamesAndModes) {
    start(true);
    LevelPacks packs("levels_scan");
    ASSERT_TRUE(packs.build("alpha", "gamemode 1 duel\ngamemode 4 duel\ngamemode 0 coop\nscene name The First Level\n"));
    ASSERT_TRUE(packs.build("beta", "scene gravity -100\n"));
    std::filesystem::create_directories(packs.directory + "/empty");
    std::ofstream(packs.directory + "/notes.txt") << "a file, tried as a folder too\n";
    // A pack that is not an archive still lists, without entries.
    std::filesystem::create_directories(packs.directory + "/junk");
    std::ofstream(packs.directory + "/junk/junk.tv") << "not an archive";

    game->setLevelDirectory(packs.directory.c_str());
    ASSERT_EQ(game->levels().size(), 3u);
    const qx_SceneInfo* alpha = game->levels().at("alpha");
    EXPECT_EQ(alpha->levelName(), "The First Level");
    EXPECT_EQ(alpha->packName(), "alpha");
    EXPECT_EQ(alpha->gameModes(), (std::map<std::string, uint32_t>{{"coop", 1}, {"duel", 2}}));
    EXPECT_EQ(game->levels().at("beta")->levelName(), "");
    EXPECT_TRUE(game->levels().at("junk")->gameModes().empty());

    std::filesystem::remove(packs.pack("beta"));
    game->scanLevels();
    EXPECT_EQ(game->levels().size(), 2u);
    EXPECT_EQ(game->levels().count("beta"), 0u);
    game->scanLevels();
    EXPECT_EQ(game->levels().size(), 2u);
}

TEST_F(Levels, AFontOfTheSameNameReplacesTheFirstAndUnknownBlocksAreSkipped) {
    start(true);
    const std::string text =
        "@Font \"small\" { material = \"a\" }\n@Font \"small\" { material = \"b\" }\n"
        "@VSMParticleEffect \"v\" { }\n@Unknown \"u\" { }\n";
    GodFileReader reader;
    reader.readBuffer(game.get(), text.data(), int32_t(text.size()));
    ASSERT_NE(game->findFont("small"), nullptr);
    EXPECT_EQ(game->findFont("small")->materialName(), "b");
    game->commit();
    EXPECT_EQ(game->getScene(), nullptr);
}

TEST_F(Levels, OnlyAClientKeepsItsCamera) {
    for (bool server : {true, false}) {
        start(server);
        auto camera = u_RefPtr<qx_Camera>::adopt(new qx_Camera(true));
        game->giveObject(u_RefPtr<wire_Object>(camera.get()));
        game->commit();
        EXPECT_EQ(game->getCamera(), server ? nullptr : camera.get()) << server;
        game->resetGame();
        EXPECT_EQ(game->getCamera(), nullptr);
        game->uninit();
        game.reset();
    }
}

TEST_F(Levels, AModelOfTheScenesTypeJoinsTheSceneAndOneOfAnUnownedTypeDoesNot) {
    start(true);
    LevelPacks packs("levels_models");
    ASSERT_TRUE(packs.build("plain", kTwoRoomLevel));
    ASSERT_TRUE(game->loadScene(packs.pack("plain").c_str()));
    game->commit();
    qx_Scene* scene = game->getScene();
    ASSERT_NE(scene, nullptr);
    u_RefPtr<qx_ModelType> owned(new qx_ModelType("crate", scene, true));
    u_RefPtr<qx_ModelType> unowned(new qx_ModelType("stray", nullptr, true));
    u_RefPtr<qx_Model> crate(new qx_Model(owned.get(), false, nullptr, true));
    u_RefPtr<qx_Model> stray(new qx_Model(unowned.get(), false, nullptr, true));
    EXPECT_EQ(game->getModelOwner(crate.get()).get(), scene);
    EXPECT_EQ(game->getModelOwner(stray.get()).get(), nullptr);
    EXPECT_EQ(game->getModelOwner(scene).get(), nullptr);
    game->giveObject(u_RefPtr<wire_Object>(crate.get()));
    game->giveObject(u_RefPtr<wire_Object>(stray.get()));
    game->commit();
    EXPECT_EQ(scene->modelCount(), 1u);
    EXPECT_EQ(crate->scene(), scene);
    EXPECT_EQ(stray->scene(), nullptr);
    // The scene's end lets its models go.
    scene->destroy();
    EXPECT_EQ(crate->scene(), nullptr);
}

TEST_F(Levels, OrientationsTurnToFaceTheCamera) {
    start(false);
    auto camera = u_RefPtr<qx_Camera>::adopt(new qx_Camera(true));
    Quaternion q{0.1f, 0.2f, 0.3f, 0.9f};
    game->orientToCamera(q, vec3{0, 10, 0});  // no camera yet: unchanged
    EXPECT_EQ(q.w, 0.9f);
    game->giveObject(u_RefPtr<wire_Object>(camera.get()));
    game->commit();
    ASSERT_EQ(game->getCamera(), camera.get());
    // The camera at the origin looks along +Y, its image's up along +Z.
    const float h = std::sqrt(0.5f);
    struct Case {
        vec3 at;
        Quaternion expected;
    } cases[] = {
        {{0, 10, 0}, {0, 0, 0, 1}},         // ahead: the camera's axes
        {{10, 0, 0}, {0, 0, -h, h}},        // to the right: a quarter turn about Z
        {{0, 0, 10}, {h, 0, 0, h}},         // straight up: the camera's X kept
        {{0.01f, 0, 0}, {-h, 0, 0, h}},     // at the camera: its own rotation
    };
    for (const Case& c : cases) {
        game->orientToCamera(q, c.at);
        const float sign = q.w < 0 ? -1.0f : 1.0f;
        EXPECT_NEAR(sign * q.x, c.expected.x, 1e-5) << c.at.x << " " << c.at.y << " " << c.at.z;
        EXPECT_NEAR(sign * q.y, c.expected.y, 1e-5) << c.at.x << " " << c.at.y << " " << c.at.z;
        EXPECT_NEAR(sign * q.z, c.expected.z, 1e-5) << c.at.x << " " << c.at.y << " " << c.at.z;
        EXPECT_NEAR(sign * q.w, c.expected.w, 1e-5) << c.at.x << " " << c.at.y << " " << c.at.z;
    }
}

TEST_F(Levels, CharacterModelsAreKeptInOrderAndOneDeletionTakesOneEntry) {
    start(true);
    u_RefPtr<qx_CharacterModelType> type(new qx_CharacterModelType("guard", nullptr, true));
    std::vector<u_RefPtr<qx_CharacterModel>> made;
    for (int i = 0; i < 3; ++i) {
        made.emplace_back(new qx_CharacterModel(type.get(), nullptr, true));
        game->giveObject(u_RefPtr<wire_Object>(made.back().get()));
    }
    game->commit();
    ASSERT_EQ(game->characterModels().size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(game->characterModels()[size_t(i)].get(), made[size_t(i)].get());
    game->onCharacterModelDeleted(made[1].get());
    ASSERT_EQ(game->characterModels().size(), 2u);
    EXPECT_EQ(game->characterModels()[1].get(), made[2].get());
    auto stranger = u_RefPtr<qx_CharacterModel>(new qx_CharacterModel(type.get(), nullptr, true));
    game->onCharacterModelDeleted(stranger.get());  // not listed: nothing
    EXPECT_EQ(game->characterModels().size(), 2u);
    game->resetGame();
    EXPECT_TRUE(game->characterModels().empty());
}

TEST_F(Levels, AnEffectBlockMakesATypeOfTheCurrentSceneHeldBySceneAndWorld) {
    start(true);
    LevelPacks packs("levels_effects");
    ASSERT_TRUE(packs.build("plain", kTwoRoomLevel));
    const std::string text = "@Effect \"spark\" { }\n";
    GodFileReader early;
    early.readBuffer(game.get(), text.data(), int32_t(text.size()));  // no scene yet: nobody's registry
    ASSERT_TRUE(game->loadScene(packs.pack("plain").c_str()));
    game->commit();
    qx_Scene* scene = game->getScene();
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->getEffectType("spark"), nullptr);
    GodFileReader reader;
    reader.readBuffer(game.get(), text.data(), int32_t(text.size()));
    game->commit();
    wire_Object* spark = scene->getEffectType("spark");
    ASSERT_NE(spark, nullptr);
    // The scene and the world each hold the type: its end in the scene's
    // destruction and the world's letting go of it free it once.
    scene->destroy();
    for (int i = 0; i < 3; ++i) game->run();
}
