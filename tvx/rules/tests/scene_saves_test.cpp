// The level's own part of a saved game: a server's level with its damage
// types, a live damage area, a dead body and its power-up kinds is saved
// and loaded into a new game; a damaged count fails the load.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tvx/combat/tvx_damage_types.h"
#include "tvx/combat/tvx_explosion_type.h"
#include "tvx/framework/tests/log_file.h"
#include "tvx/players/tvx_player.h"
#include "tvx/players/tvx_player_mod.h"
#include "tvx/rules/tests/game_steps.h"
#include "tvx/rules/tests/level_client.h"
#include "tvx/rules/tvx_game.h"
#include "tvx/rules/tvx_scene.h"
#include "tests/support/working_folder.h"
#include "tvx/scene/tests/level_pack_builder.h"

namespace {

// The blast refers to "burn" by its name, so a load has to restore a link between two types as
// well as their numbers. The values 4, 30 and 200 are the ones checked after the load.
constexpr const char* kExplosions =
    "@TrackedDamage \"burn\" { health_sec = 4 }\n"
    "@DamageVolume \"gas\" { radius = 30 }\n"
    "@Explosion \"blast\" { radius = 200 tracked_damage = \"burn\" }\n";
// The order here sets the index: "haste" must come back as 0 and "armour" as 1. It is not
// alphabetical, so a load that sorted the kinds by name would be noticed.
constexpr const char* kPlayerMods = "@PlayerMod \"haste\" { duration = 11 }\n@PlayerMod \"armour\" { duration = 3 }\n";

// A file that can't be opened gives an empty string, not an error, so a caller has to check for
// that. Binary mode keeps the bytes exact, which the search for a float's bytes relies on.
std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The order of the members matters: `in` is built from the path that `packs` holds, so `packs`
// must be declared first, and it is destroyed last. The tests name "keep.sav" without a folder and
// count on being inside the scratch folder.
struct SceneSaves : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(packs.build("keep", std::string(kTwoRoomLevel) + "scene name Keep\n"));
        std::ofstream(packs.scratch.file("explosions.god")) << kExplosions;
        std::ofstream(packs.scratch.file("playermods.god")) << kPlayerMods;
    }
    // This also runs after a failed ASSERT has left the test body early. The tests end their first
    // game themselves and leave the second one to this call.
    void TearDown() override { rules_uninit(); }
    // Looks the level up afresh, because a pointer from before `rules_uninit` belongs to a game
    // that has ended. It needs a running game, and gives null when the scene is missing or of
    // another class.
    tvx_Scene* scene() { return dynamic_cast<tvx_Scene*>(tvx_Game::get()->getScene()); }

    LevelPacks packs{"tvxscenesaves"};
    InFolder in{packs.scratch.path()};
};

// Saves in one game, ends it and loads in a second, so that what is found afterwards comes from
// the save. `level` and `gas` are therefore looked up again after the load.
TEST_F(SceneSaves, TheLevelsTypesAreasBodiesAndPowerUpsComeBack) {
    ASSERT_STREQ(rules_init(serverOptions().c_str()), "Varnholt");
    tvx_Game* game = tvx_Game::get();
    ASSERT_TRUE(game->loadGameData("keep"));
    tvx_Scene* level = scene();
    ASSERT_NE(level, nullptr);
    ASSERT_EQ(level->playerModCount(), 2);
    auto* gas = dynamic_cast<tvx_DamageVolumeType*>(level->findDamageVolumeType("gas"));
    ASSERT_NE(gas, nullptr);
    JointPose at(true);
    // Three different coordinates, so that the y of 2 checked after the load can't be met by a
    // swapped axis.
    at.position = vec3{1, 2, 3};
    // The temporary pointer lets go of the area at the end of this statement. From then on the
    // area lives by the reference the level took.
    level->addDamageVolume(u_RefPtr<tvx_DamageVolume>::adopt(new tvx_DamageVolume(gas, at, nullptr)).get());
    auto body = u_RefPtr<tvx_Player>::adopt(new tvx_Player(nullptr, true));
    // The game gets a reference of its own, while `body` keeps the one it adopted.
    game->giveObject(u_RefPtr<wire_Object>(body.get()));
    level->addDeadBody(body.get());
    ASSERT_TRUE(game->saveGame("keep.sav"));
    rules_uninit();

    ASSERT_STREQ(rules_init(serverOptions().c_str()), "Varnholt");
    ASSERT_TRUE(tvx_Game::get()->loadGame("keep.sav"));
    level = scene();
    ASSERT_NE(level, nullptr);
    auto* blast = dynamic_cast<tvx_ExplosionType*>(level->findExplosionType("blast"));
    ASSERT_NE(blast, nullptr);
    EXPECT_EQ(blast->radius, 200.0f);
    auto* burn = dynamic_cast<tvx_TrackedDamageType*>(level->findTrackedDamageType("burn"));
    ASSERT_NE(burn, nullptr);
    EXPECT_EQ(burn->healthPerSecond, 4.0f);
    // Compares addresses, not values: the link must lead to the very type the level finds by name,
    // and a second copy with the same numbers would fail.
    EXPECT_EQ(blast->trackedDamage.get(), burn);
    gas = dynamic_cast<tvx_DamageVolumeType*>(level->findDamageVolumeType("gas"));
    ASSERT_NE(gas, nullptr);
    EXPECT_EQ(gas->radius, 30.0f);
    ASSERT_EQ(level->damageVolumes().size(), 1u);
    auto* area = dynamic_cast<tvx_DamageVolume*>(level->damageVolumes()[0].get());
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->type.get(), gas);
    // The y of the position {1, 2, 3} given before the save.
    EXPECT_EQ(area->frame.position.y, 2.0f);
    ASSERT_EQ(level->deadBodies().size(), 1u);
    EXPECT_NE(dynamic_cast<tvx_Player*>(level->deadBodies()[0].get()), nullptr);
    // Each power-up kind in its own place.
    ASSERT_EQ(level->playerModCount(), 2);
    // Place, stored index and name must agree, so a list that came back complete but in another
    // order still fails.
    for (int32_t i = 0; i < 2; ++i) {
        auto* mod = dynamic_cast<tvx_PlayerMod*>(level->getPlayerMod(i));
        ASSERT_NE(mod, nullptr) << i;
        EXPECT_EQ(mod->index, i);
        EXPECT_EQ(mod->name, i == 0 ? "haste" : "armour");
    }
}

TEST_F(SceneSaves, ADamagedCountFailsTheLoadWithItsLine) {
    ASSERT_STREQ(rules_init(serverOptions().c_str()), "Varnholt");
    ASSERT_TRUE(tvx_Game::get()->loadGameData("keep"));
    // The first count of the level's part: one explosion type.
    ASSERT_TRUE(tvx_Game::get()->saveGame("keep.sav"));
    rules_uninit();
    // The save was asked for as "keep.sav", but the level's part is looked for in "keep.sgs", so
    // that is the file to damage.
    const std::string path = packs.scratch.file("keep.sgs");
    const std::string whole = bytesOf(path);
    ASSERT_FALSE(whole.empty());
    // The explosion type's record follows its count: its radius of 200 as
    // a float, after health, stamina and the mask.
    const std::string radius("\x00\x00\x48\x43", 4);
    // Takes the first match in the file. The check below that the count byte is 1 guards against
    // having hit the same four bytes elsewhere.
    const size_t at = whole.find(radius);
    ASSERT_NE(at, std::string::npos);
    // Steps back over health (4 bytes), stamina (4), the mask (1) and the count itself (1). With
    // the radius at 100, the mask is at 99, stamina at 95, health at 91 and the count at 90. A new
    // field before the radius in the record changes this sum.
    const size_t count = at - 4 - 4 - 1 - 1;
    ASSERT_EQ(whole[count], '\x01');
    std::string damaged = whole;
    // The count holds seven bits to a byte, lowest first: four bytes of ff give 28 set bits and 0f
    // adds the last four, which makes 4294967295. One byte becomes five, so everything behind it
    // moves by four.
    damaged.replace(count, 1, "\xff\xff\xff\xff\x0f");
    // The stream is a temporary, so the file is written out and closed at the end of this
    // statement, before the load reads it.
    std::ofstream(path, std::ios::binary).write(damaged.data(), std::streamsize(damaged.size()));
    LogFile log("tvxscenesaves");
    ASSERT_STREQ(rules_init(serverOptions().c_str()), "Varnholt");
    EXPECT_FALSE(tvx_Game::get()->loadGame("keep.sav"));
    EXPECT_EQ(log.count("a count of 4294967295 entries"), 1) << log.text();
}

}  // namespace

// A game that plays sound keeps the level's ambient sounds in a chunk of
// their own behind the lists; with none playing it reads back as none.
TEST(SceneSavesOfAClient, TheAmbientChunkReadsBackAfterTheLists) {
    // Declared before `in`, which is built from its path, for the same reason as in the fixture
    // above.
    LevelPacks packs{"tvxclientsaves"};
    ASSERT_TRUE(packs.build("keep", std::string(kTwoRoomLevel) + "scene name Keep\n"));
    InFolder in(packs.scratch.path());
    {
        // This game is made directly, without `rules_init`, so no fixture ends it and the test has
        // to call `close` itself. The block keeps the first game's objects apart from those of the
        // second.
        auto game = u_RefPtr<LevelClient>::adopt(new LevelClient);
        ASSERT_TRUE(game->construct());
        u_RefPtr<qx_Scene> level = game->createScene("levels\\keep\\keep.tvs");
        ASSERT_TRUE(level);
        game->giveObject(u_RefPtr<wire_Object>(level.get()));
        auto* scene = dynamic_cast<tvx_Scene*>(level.get());
        // The pack has no power-up file here, so one kind is made by hand to give the lists an
        // entry ahead of the ambient chunk.
        auto mod = u_RefPtr<tvx_PlayerMod>::adopt(new tvx_PlayerMod("haste", scene, true));
        int32_t index = -1;
        ASSERT_TRUE(scene->AddNewPlayerMod(mod.get(), index));
        // `AddNewPlayerMod` hands the index back through its argument and the caller stores it in
        // the kind. The field has eight bits, so an index above 127 would not fit.
        mod->index = int8_t(index);
        game->giveObject(u_RefPtr<wire_Object>(mod.get()));
        ASSERT_TRUE(game->saveGame("keep.sav"));
        // The test drops its own references before the game closes, so that it doesn't keep the
        // level or the power-up alive beyond the game.
        level.reset();
        mod.reset();
        game->close();
    }
    auto game = u_RefPtr<LevelClient>::adopt(new LevelClient);
    ASSERT_TRUE(game->construct());
    ASSERT_TRUE(game->loadGame("keep.sav"));
    auto scenes = game->objectsOf<tvx_Scene>();
    ASSERT_EQ(scenes.size(), 1u);
    EXPECT_TRUE(scenes[0]->ambientSoundInstances().empty());
    // The one entry written before the chunk is there again, so the lists were read as well as the
    // chunk behind them.
    ASSERT_EQ(scenes[0]->playerModCount(), 1);
    game->close();
}
