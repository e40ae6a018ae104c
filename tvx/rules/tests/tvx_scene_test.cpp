// The game's level: its settings from the description and on the wire, its
// type tables, and its script face.
#include "tvx/rules/tvx_scene.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/runtime/shared/god_reader.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/tests/log_file.h"
#include "tvx/framework/wire_bytes.h"
#include "vorn2/refcount.h"
#include "vorn2/script.h"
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

// A type of the level's tables: any replicated object, named.
class NamedType : public wire_Object {
public:
    explicit NamedType(const char* name) : name_(name) {}
    int getTypeId() override { return 99; }
    const char* getName() override { return name_.c_str(); }

private:
    std::string name_;
};

struct GameScene : ::testing::Test {
    void SetUp() override {
        game = u_RefPtr<ServerGame>::adopt(new ServerGame);
        ASSERT_TRUE(game->init("--game tvxscene --tp none"));
        tvx_Scene::registerScriptFunctions();
        tvx_Scene::registerScriptGlobals();
    }
    void TearDown() override {
        game->uninit();
        game.reset();
    }
    u_RefPtr<tvx_Scene> newScene() { return u_RefPtr<tvx_Scene>::adopt(new tvx_Scene(game.get(), "x", true)); }
    u_RefPtr<NamedType> named(const char* name) { return u_RefPtr<NamedType>::adopt(new NamedType(name)); }
    static void describe(tvx_Scene& scene, const std::string& text) {
        GodFileReader reader;
        reader.readBuffer(&scene, text.data(), int32_t(text.size()));
    }
    static std::vector<uint8_t> settingsOf(const tvx_Scene& scene) {
        std::vector<char> bytes(size_t(scene.settingsLength()) + 8, '\x55');
        char* cursor = bytes.data();
        scene.writeSettings(&cursor);
        EXPECT_EQ(cursor - bytes.data(), scene.settingsLength());
        return std::vector<uint8_t>(bytes.begin(), bytes.begin() + (cursor - bytes.data()));
    }

    u_RefPtr<ServerGame> game;
};

TEST_F(GameScene, TheDescriptionSetsTheLevelSettings) {
    auto scene = newScene();
    EXPECT_EQ(scene->levelTitle, "New Level");
    EXPECT_EQ(scene->teleportEffect, "TeleportEffect");
    EXPECT_EQ(scene->fallDamageMask, -1);
    describe(*scene,
             "level_name = \"Keep\"\nlevel_load_page = \"loadpage\"\nlevel_load_image = \"keep.tga\"\n"
             "level_finish_sound = \"fanfare\"\nteleport_effect = \"Sparks\"\ndead_body_max = 2.9\n"
             "dead_body_expire_time = 12.5\nadd_ambient_sound = \"wind\"\nadd_ambient_sound = \"drips\"\n"
             "LEVEL_NAME = \"ignored\"\ndead_body_max = \"7\"\ngravity = -600\n");
    EXPECT_EQ(scene->levelTitle, "Keep");
    EXPECT_EQ(scene->levelLoadPage, "loadpage");
    EXPECT_EQ(scene->levelLoadImage, "keep.tga");
    EXPECT_EQ(scene->levelFinishSound, "fanfare");
    EXPECT_EQ(scene->teleportEffect, "Sparks");
    EXPECT_EQ(scene->deadBodyMax, 2);
    EXPECT_EQ(scene->deadBodyExpireTime, 12);
    EXPECT_EQ(scene->ambientSounds, (std::vector<std::string>{"wind", "drips"}));
    // Other keys are the framework scene's.
    EXPECT_EQ(scene->gravityZ(), -600.0f);
    // The end of the description fixes the falling damage's bit.
    EXPECT_EQ(scene->fallDamageMask, 1);
    auto other = newScene();
    other->damageTypeMask("fire");
    describe(*other, "level_name = \"Other\"\n");
    EXPECT_EQ(other->fallDamageMask, 2);
    EXPECT_EQ(other->fallDamageMask, int32_t(other->damageTypeMask("fall")));
}

TEST_F(GameScene, TheSettingsBlockIsLaidOutInOrderAndReadsBack) {
    auto scene = newScene();
    // A fresh scene: four empty texts, its title and teleport effect, 30,
    // 5, -1 as zigzag bytes and no ambient sounds as one 0 byte.
    std::vector<uint8_t> fresh = {0, 0, 0, 9};
    for (char c : std::string("New Level")) fresh.push_back(uint8_t(c));
    fresh.push_back(14);
    for (char c : std::string("TeleportEffect")) fresh.push_back(uint8_t(c));
    fresh.insert(fresh.end(), {60, 10, 0x01, 0});
    EXPECT_EQ(settingsOf(*scene), fresh);

    scene->levelLoadPage = "page";
    scene->levelLoadImage = std::string(200, 'i');
    scene->levelFinishSound = "end";
    scene->levelTitle = "Hall";
    scene->teleportEffect = "";
    scene->deadBodyExpireTime = -70;
    scene->deadBodyMax = 1000;
    scene->fallDamageMask = 0x40000000;
    scene->ambientSounds = {"a", "", "ccc"};
    const std::vector<uint8_t> block = settingsOf(*scene);
    auto copy = newScene();
    const char* at = reinterpret_cast<const char*>(block.data());
    ASSERT_TRUE(copy->readSettings(&at, at + block.size()));
    EXPECT_EQ(at, reinterpret_cast<const char*>(block.data()) + block.size());
    EXPECT_EQ(copy->levelLoadPage, scene->levelLoadPage);
    EXPECT_EQ(copy->levelLoadImage, scene->levelLoadImage);
    EXPECT_EQ(copy->levelFinishSound, scene->levelFinishSound);
    EXPECT_EQ(copy->levelTitle, scene->levelTitle);
    EXPECT_EQ(copy->teleportEffect, scene->teleportEffect);
    EXPECT_EQ(copy->deadBodyExpireTime, -70);
    EXPECT_EQ(copy->deadBodyMax, 1000);
    EXPECT_EQ(copy->fallDamageMask, 0x40000000);
    EXPECT_EQ(copy->ambientSounds, scene->ambientSounds);

    for (size_t cut = 0; cut < block.size(); ++cut) {
        auto cutCopy = newScene();
        const char* from = reinterpret_cast<const char*>(block.data());
        EXPECT_FALSE(cutCopy->readSettings(&from, from + cut)) << cut;
    }
    // A sound count past the bytes left is damage, not a long loop.
    std::vector<uint8_t> huge(fresh.begin(), fresh.end() - 1);
    huge.insert(huge.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 1, 'a'});
    at = reinterpret_cast<const char*>(huge.data());
    EXPECT_FALSE(newScene()->readSettings(&at, at + huge.size()));
}

TEST_F(GameScene, AClientsSceneTakesTheSettingsFromTheCreationOnly) {
    auto scene = newScene();
    scene->levelTitle = "Courtyard";
    scene->ambientSounds = {"birds"};
    scene->deadBodyMax = 9;
    scene->setGravityZ(-300.0f);
    wire_Version* main = scene->getMainVersion();
    ASSERT_NE(dynamic_cast<tvx_SceneVersion*>(main), nullptr);
    const int length = main->serializeLength(main, 0);
    std::vector<char> bytes(size_t(length) + 8);
    char* cursor = bytes.data();
    char* fixups[8] = {};
    char** fixupCursor = fixups;
    ASSERT_TRUE(main->_serializeObject(main, &cursor, &fixupCursor, nullptr));
    ASSERT_EQ(cursor - bytes.data(), length);

    const char* at = bytes.data();
    auto copy = u_RefPtr<tvx_Scene>::adopt(new tvx_Scene(&at, bytes.data() + length, false, true));
    ASSERT_NE(copy->getMainVersion(), nullptr);
    EXPECT_EQ(at, bytes.data() + length);
    EXPECT_EQ(copy->levelTitle, "Courtyard");
    EXPECT_EQ(copy->ambientSounds, std::vector<std::string>{"birds"});
    EXPECT_EQ(copy->deadBodyMax, 9);
    EXPECT_EQ(copy->gravityZ(), -300.0f);
    EXPECT_EQ(copy->getTypeId(), 0x4e);

    // A cut creation makes no scene.
    LogFile log("tvxscene-cut");
    for (int cut : {length - 1, length - scene->settingsLength() + 3}) {
        const char* from = bytes.data();
        auto cutCopy = u_RefPtr<tvx_Scene>::adopt(new tvx_Scene(&from, bytes.data() + cut, false, true));
        EXPECT_EQ(cutCopy->getMainVersion(), nullptr) << cut;
    }
    EXPECT_NE(log.text().find("level settings end early"), std::string::npos);

    // Updates carry no settings: a change after the creation stays home.
    auto update = u_RefPtr<wire_Version>::adopt(main->clone());
    const int before = update->serializeLength(update.get(), 0);
    scene->levelTitle = std::string(100, 't');
    EXPECT_EQ(update->serializeLength(update.get(), 0), before);
    EXPECT_EQ(main->serializeLength(main, 0), length + 100 - 9);
}

TEST_F(GameScene, ASavedSceneKeepsItsSettingsAndVolumeClock) {
    auto scene = newScene();
    scene->levelFinishSound = "gong";
    scene->fallDamageMask = 4;
    const int length = scene->_saveSerializeLength();
    std::vector<char> bytes(static_cast<size_t>(length));
    char* cursor = bytes.data();
    char* fixups[8] = {};
    char** fixupCursor = fixups;
    ASSERT_TRUE(scene->_saveSerialize(&cursor, &fixupCursor));
    ASSERT_EQ(cursor, bytes.data() + bytes.size());
    const char* at = bytes.data();
    auto copy = u_RefPtr<tvx_Scene>::adopt(new tvx_Scene(&at, bytes.data() + bytes.size(), true, true));
    ASSERT_NE(copy->getMainVersion(), nullptr);
    EXPECT_EQ(copy->levelFinishSound, "gong");
    EXPECT_EQ(copy->fallDamageMask, 4);
    // Without the trailing seconds the saved record is damaged.
    at = bytes.data();
    auto cut = u_RefPtr<tvx_Scene>::adopt(new tvx_Scene(&at, bytes.data() + bytes.size() - 1, true, true));
    EXPECT_EQ(cut->getMainVersion(), nullptr);
}

TEST_F(GameScene, ArmourTypesTakeSignedByteIndices) {
    LogFile log("tvxscene-armour");
    auto scene = newScene();
    auto vest = named("vest"), helm = named("helm"), boots = named("boots"), far = named("far");
    int32_t at = 3;
    ASSERT_TRUE(scene->registerArmourType(vest.get(), at));
    EXPECT_EQ(scene->armourTableSize(), 4);
    EXPECT_EQ(scene->getArmourType(0), nullptr);
    EXPECT_EQ(scene->getArmourType(3), vest.get());
    int32_t next = -1;
    ASSERT_TRUE(scene->registerArmourType(helm.get(), next));
    EXPECT_EQ(next, 4);
    EXPECT_EQ(scene->getArmourType(4), helm.get());
    // 200 is -56 as a signed byte; 259 is 3.
    EXPECT_EQ(scene->getArmourType(200), nullptr);
    EXPECT_EQ(scene->getArmourType(259), vest.get());
    EXPECT_EQ(scene->getArmourType(-1), nullptr);
    // A given index replaces what was there.
    int32_t again = 3;
    ASSERT_TRUE(scene->registerArmourType(boots.get(), again));
    EXPECT_EQ(scene->getArmourType(3), boots.get());
    // Entries are weak: a type that goes leaves its place empty.
    helm->destroy();
    helm.reset();
    EXPECT_EQ(scene->getArmourType(4), nullptr);
    for (int32_t bad : {128, 200, -2}) {
        int32_t index = bad;
        EXPECT_FALSE(scene->registerArmourType(far.get(), index)) << bad;
        EXPECT_EQ(index, bad);
    }
    EXPECT_EQ(log.count("armour index"), 3);
    int32_t last = 127;
    EXPECT_TRUE(scene->registerArmourType(far.get(), last));
    int32_t full = -1;
    EXPECT_FALSE(scene->registerArmourType(vest.get(), full));
    EXPECT_EQ(scene->getArmourType(127), far.get());
}

TEST_F(GameScene, PlayerModsKeepSixteenPlaces) {
    LogFile log("tvxscene-mods");
    auto scene = newScene();
    std::vector<u_RefPtr<NamedType>> mods;
    for (int i = 0; i < 17; ++i) mods.push_back(named(("mod" + std::to_string(i)).c_str()));
    for (int i = 0; i < 16; ++i) {
        int32_t index = -1;
        ASSERT_TRUE(scene->AddNewPlayerMod(mods[size_t(i)].get(), index));
        EXPECT_EQ(index, i);
    }
    int32_t index = -1;
    EXPECT_FALSE(scene->AddNewPlayerMod(mods[16].get(), index));
    EXPECT_EQ(index, -1);
    EXPECT_EQ(log.count("too many player mods added"), 1);
    // Index 15 replaces the entry there even with the table full.
    index = 15;
    EXPECT_TRUE(scene->AddNewPlayerMod(mods[16].get(), index));
    EXPECT_EQ(scene->getPlayerMod(15), mods[16].get());
    index = 16;
    EXPECT_FALSE(scene->AddNewPlayerMod(mods[0].get(), index));
    EXPECT_EQ(log.count("play mod index out of range"), 1);
    EXPECT_EQ(scene->getPlayerMod(16), nullptr);
    EXPECT_EQ(scene->getPlayerMod(-1), nullptr);
    EXPECT_EQ(scene->findPlayerMod("mod3"), mods[3].get());
    EXPECT_EQ(scene->findPlayerMod("mod"), nullptr);
    EXPECT_EQ(scene->findPlayerMod("mod15"), nullptr);
    EXPECT_EQ(scene->findPlayerMod(nullptr), nullptr);
    // Entries are strong: the scene keeps a mod alive.
    const int held = u_Refcount_refs(mods[3]->engine);
    EXPECT_GE(held, 2);
    scene->destroy();
    EXPECT_EQ(u_Refcount_refs(mods[3]->engine), held - 1);
}

TEST_F(GameScene, TypesByNameFindTheFirstOfAnExactName) {
    auto scene = newScene();
    auto blast = named("blast"), blast2 = named("blast"), longer = named("blastwave"), burn = named("burn"),
         gas = named("gas");
    scene->addExplosionType(blast.get());
    scene->addExplosionType(blast2.get());
    scene->addExplosionType(longer.get());
    scene->addTrackedDamageType(burn.get());
    scene->addDamageVolumeType(gas.get());
    EXPECT_EQ(scene->findExplosionType("blast"), blast.get());
    EXPECT_EQ(scene->findExplosionType("blastwave"), longer.get());
    EXPECT_EQ(scene->findExplosionType("blas"), nullptr);
    EXPECT_EQ(scene->findExplosionType("Blast"), nullptr);
    EXPECT_EQ(scene->findExplosionType(""), nullptr);
    EXPECT_EQ(scene->findExplosionType(nullptr), nullptr);
    EXPECT_EQ(scene->findExplosionType("burn"), nullptr);
    EXPECT_EQ(scene->findTrackedDamageType("burn"), burn.get());
    EXPECT_EQ(scene->findDamageVolumeType("gas"), gas.get());
    EXPECT_EQ(scene->explosionTypes().size(), 3u);
    scene->destroy();
    EXPECT_EQ(scene->findExplosionType("blast"), nullptr);
    EXPECT_TRUE(scene->explosionTypes().empty());
}

struct ScriptCall {
    ScriptCall() {
        v_ScriptThread** cell = v_ScriptKernel_newThread();
        thread = cell ? *cell : nullptr;
    }
    ~ScriptCall() {
        if (thread) u_Refcount_deref(thread);
    }
    v_ScriptValue& result() { return *v_ScriptThread_getResult(thread); }
    v_ScriptThread* thread = nullptr;
};

v_ScriptValue number(float n) {
    v_ScriptValue v;
    v.setNumber(n);
    return v;
}
v_ScriptValue text(const char* t) {
    v_ScriptValue v;
    v.setString(t);
    return v;
}

TEST_F(GameScene, SceneMethodsCheckTheirArguments) {
    auto scene = newScene();
    ScriptCall s;
    ASSERT_NE(s.thread, nullptr);
    auto call = [&](const char* method, std::vector<v_ScriptValue> args) {
        return scene->callScriptMethod(method, int(args.size()), args.data(), &s.thread);
    };
    EXPECT_TRUE(call("setDeadBodyMax", {number(7.9f)}));
    EXPECT_EQ(scene->deadBodyMax, 7);
    EXPECT_FALSE(call("setDeadBodyMax", {text("3")}));
    EXPECT_FALSE(call("setDeadBodyMax", {number(1), number(2)}));
    EXPECT_EQ(scene->deadBodyMax, 7);
    EXPECT_TRUE(call("getDeadBodyMax", {}));
    EXPECT_EQ(s.result().payload.number, 7.0f);
    EXPECT_TRUE(call("setDeadBodyExpireTime", {number(-2.5f)}));
    EXPECT_EQ(scene->deadBodyExpireTime, -2);
    EXPECT_TRUE(call("setDeadBodyExpireTime", {number(1e20f)}));
    EXPECT_EQ(scene->deadBodyExpireTime, INT32_MAX);
    EXPECT_TRUE(call("getDeadBodyExpireTime", {}));
    EXPECT_FALSE(call("setLevelName", {number(1)}));
    EXPECT_TRUE(call("setLevelName", {text("Crypt")}));
    EXPECT_TRUE(call("getLevelName", {}));
    ASSERT_EQ(s.result().type, v_ScriptValue::String);
    EXPECT_STREQ(s.result().payload.text, "Crypt");
    EXPECT_FALSE(call("addAmbientSound", {}));
    EXPECT_TRUE(call("addAmbientSound", {text("hum")}));
    EXPECT_EQ(scene->ambientSounds, std::vector<std::string>{"hum"});
    // The framework scene's methods come next.
    EXPECT_TRUE(call("setGravity", {number(-10)}));
    EXPECT_EQ(scene->gravityZ(), -10.0f);

    v_ScriptValue value = text("Vault");
    EXPECT_TRUE(scene->setScriptValue("level_name", &value));
    EXPECT_EQ(scene->levelTitle, "Vault");
    value = number(3.7f);
    EXPECT_TRUE(scene->setScriptValue("dead_body_max", &value));
    EXPECT_EQ(scene->deadBodyMax, 3);
    EXPECT_FALSE(scene->setScriptValue("level_name", &value));
    EXPECT_TRUE(scene->setScriptValue("gravity", &value));
    EXPECT_TRUE(scene->isKindOf("Scene"));
    EXPECT_FALSE(scene->isKindOf("BaseScene"));
}

TEST_F(GameScene, GlobalFunctionsAndValues) {
    LogFile log("tvxscene-slog");
    ScriptCall s;
    auto global = [&](const char* name, std::vector<v_ScriptValue> args) {
        return v_ScriptObject__sGlobalCall(name, int(args.size()), args.data(), s.thread);
    };
    EXPECT_TRUE(global("floor", {number(-0.5f)}));
    EXPECT_EQ(s.result().payload.number, -1.0f);
    EXPECT_TRUE(global("floor", {number(2.0f)}));
    EXPECT_EQ(s.result().payload.number, 2.0f);
    EXPECT_FALSE(global("floor", {text("1")}));
    EXPECT_FALSE(global("floor", {}));
    for (int i = 0; i < 20; ++i) {
        EXPECT_TRUE(global("random_float", {text("ignored")}));
        EXPECT_GE(s.result().payload.number, 0.0f);
        EXPECT_LT(s.result().payload.number, 1.0f);
    }
    v_ScriptValue vector;
    vector.setVector(1, 2.5f, 0);
    EXPECT_TRUE(global("slog", {vector}));
    EXPECT_TRUE(global("slog", {text("100%s done")}));
    EXPECT_TRUE(global("slog", {number(0.25f)}));
    EXPECT_TRUE(global("slog", {number(1), number(2)}));
    EXPECT_NE(log.text().find("(1,2.5,0)"), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("100%s done"), std::string::npos);
    EXPECT_NE(log.text().find("0.25"), std::string::npos);

    auto scene = newScene();
    v_ScriptValue a, b, c;
    a.setObject(static_cast<v_ScriptObject*>(scene.get()));
    b.setObject(static_cast<v_ScriptObject*>(scene.get()));
    c.setObject(static_cast<v_ScriptObject*>(game.get()));
    EXPECT_FALSE(global("compare_handles", {a}));
    EXPECT_TRUE(global("compare_handles", {a, b}));
    EXPECT_EQ(s.result().payload.number, 1.0f);
    EXPECT_TRUE(global("compare_handles", {a, c}));
    EXPECT_EQ(s.result().payload.number, 0.0f);

    v_ScriptValue value;
    ASSERT_TRUE(v_ScriptObject__sGlobalGetValue(&value, "pi"));
    EXPECT_EQ(value.payload.number, 3.1415927f);
    ASSERT_TRUE(v_ScriptObject__sGlobalGetValue(&value, "game"));
    EXPECT_EQ(value.getObject(), static_cast<v_ScriptObject*>(game.get()));
    ASSERT_TRUE(v_ScriptObject__sGlobalGetValue(&value, "game_frame_count"));
    EXPECT_EQ(value.type, v_ScriptValue::Number);
}

TEST_F(GameScene, AScriptsHandleDoesNotKeepTheSceneAlive) {
    auto scene = newScene();
    v_ScriptValue handle;
    handle.setObject(static_cast<v_ScriptObject*>(scene.get()));
    EXPECT_FALSE(handle.getObject()->isDead());
    scene->destroy();
    scene.reset();
    EXPECT_TRUE(handle.getObject()->isDead());
}

}  // namespace
