// Player types as a server's data load makes them, through the game's
// description dispatcher and the players' folder in the sequencer's order:
// the game folder's own types with their weapons, armour and character
// model, and a repeated block of one label.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/working_folder.h"
#include "tvx/combat/types/armour_model_type.h"
#include "tvx/combat/types/weapon_model_type.h"
#include "tvx/framework/tests/log_file.h"
#include "tvx/players/model/player_model.h"
#include "tvx/players/tvx_player_mod.h"
#include "tvx/players/type/player_model_type.h"
#include "tvx/rules/tests/game_steps.h"
#include "tvx/rules/tvx_game.h"
#include "tvx/rules/tvx_scene.h"
#include "tvx/scene/tests/level_pack_builder.h"

namespace fs = std::filesystem;

namespace {

struct PlayerTypeLoad : ::testing::Test {
    void SetUp() override { ASSERT_TRUE(packs.build("keep", "scene name Keep\n")); }
    void write(const std::string& name, const std::string& text) {
        const std::string path = packs.scratch.file(name);
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    // The server's scene after its data load; the game ends with `check`.
    template <class Check>
    void load(Check check) {
        InFolder in(packs.scratch.path());
        ASSERT_STREQ(rules_init(serverOptions().c_str()), "Varnholt");
        tvx_Game* game = tvx_Game::get();
        ASSERT_TRUE(game->loadGameData("keep"));
        auto* scene = dynamic_cast<tvx_Scene*>(game->getScene());
        ASSERT_NE(scene, nullptr);
        check(*game, *scene);
        rules_uninit();
    }
    LevelPacks packs{"playertypes"};
};

}  // namespace

TEST_F(PlayerTypeLoad, ASecondPlayerBlockOfOneLabelIsIgnored) {
    write("models/players/grunt.god",
          "@Player \"Grunt\" { run_speed = 111 }\n@Player \"Grunt\" { run_speed = 222 walk_speed = 5 }\n");
    load([](tvx_Game& game, tvx_Scene& scene) {
        auto* grunt = dynamic_cast<tvx_PlayerModelType*>(scene.findModelType("Grunt"));
        ASSERT_NE(grunt, nullptr);
        EXPECT_EQ(grunt->run_speed, 111);
        EXPECT_EQ(grunt->walk_speed, 100);
        EXPECT_EQ(grunt->godFileName, "models\\players\\grunt.god");
        EXPECT_EQ(game.playerTypeNames(), std::vector<std::string>{"Grunt"});
    });
}

TEST_F(PlayerTypeLoad, TheGameFoldersTypesLoadWithTheirWeaponsArmourAndModel) {
    // The game folder's data beside the test's level.
    const std::string folder = std::string(VORN_GAME_DIR) + "/tvx";
    for (const char* entry : {"weapons.god", "armour.god", "models", "effects.god", "playermods.god"})
        fs::copy(folder + "/" + entry, packs.scratch.file(entry), fs::copy_options::recursive);
    LogFile log("playertypes-folder");
    load([](tvx_Game& game, tvx_Scene& scene) {
        auto* soldier = dynamic_cast<tvx_PlayerModelType*>(scene.findModelType("Soldier"));
        auto* raider = dynamic_cast<tvx_PlayerModelType*>(scene.findModelType("Raider"));
        auto* plain = dynamic_cast<tvx_PlayerModelType*>(scene.findModelType("player"));
        ASSERT_TRUE(soldier && raider && plain);
        EXPECT_EQ(game.playerTypeNames().size(), 3u);
        EXPECT_EQ(raider->inherited(), soldier);
        EXPECT_EQ(plain->inherited(), soldier) << "the type players and bots ask for by default";
        EXPECT_EQ(raider->run_speed, 360);
        EXPECT_EQ(raider->walk_speed, soldier->walk_speed);
        // The raider's own pistol, in the slot the soldier's text names.
        auto* pistol = dynamic_cast<tvx_WeaponModelType*>(scene.findWeaponType("Pistol"));
        auto* own = dynamic_cast<tvx_WeaponModelType*>(scene.findWeaponType("Raider_Pistol"));
        ASSERT_TRUE(pistol && own);
        EXPECT_EQ(own->parent(), pistol);
        EXPECT_EQ(soldier->getWeaponType(1), pistol);
        EXPECT_EQ(raider->getWeaponType(1), own);
        EXPECT_EQ(raider->getWeaponType(2), scene.findWeaponType("Launcher"));
        EXPECT_EQ(raider->getMaxAmmo(1), 12);
        EXPECT_EQ(soldier->allowedArmour.size(), 2u);
        EXPECT_EQ(raider->getSpawnInfo("").start_armour, std::vector<std::string>{"Vest"});
        // The character model: the joints the player classes look for,
        // the armour's pairs on them, and the death animations.
        EXPECT_EQ(raider->filename(), soldier->filename());
        for (const char* joint : {"Camera", "Bip01 Head", "Bip01 R Hand", "Bip01 L Hand", "Gun", "Launch"})
            EXPECT_GT(soldier->findJointId(joint), 0) << joint;
        auto* vest = dynamic_cast<tvx_ArmourModelType*>(scene.findArmourType("Vest"));
        ASSERT_NE(soldier->findAllowedArmourEntry(vest), nullptr);
        ASSERT_EQ(soldier->findAllowedArmourEntry(vest)->size(), 1u);
        EXPECT_EQ(soldier->findAllowedArmourEntry(vest)->front().playerJoint, soldier->findJointId("Bip01 Spine"));
        ASSERT_EQ(soldier->deathActs.size(), 2u);
        for (const tvx_DeathAct& death : soldier->deathActs)
            EXPECT_GE(soldier->animations().find(death.anim.c_str(), true), 0) << death.anim;
        EXPECT_EQ(soldier->lookTrackJoints[0].jointId, soldier->findJointId("Bip01 Head"));
        // The hit mesh names the body parts: the head's damage map is found
        // by the head's part.
        ASSERT_EQ(soldier->damageMapIndex.size(), 3u);
        EXPECT_NE(soldier->findDamageMap(soldier->damageMapIndex[0].partId), nullptr);
        EXPECT_FALSE(soldier->painActs[1].partIds.empty());
        // The weapons' muzzle flashes, the launcher's glow while its trigger
        // is held, and the shimmer of a hasted player.
        auto* launcher = dynamic_cast<tvx_WeaponModelType*>(scene.findWeaponType("Launcher"));
        ASSERT_NE(launcher, nullptr);
        for (tvx_fireMode* mode : {pistol->getFireMode(0), pistol->getFireMode(1), launcher->getFireMode(0)}) {
            ASSERT_NE(mode, nullptr);
            EXPECT_NE(mode->muzzle_effect.get(), nullptr) << mode->getUpperBodyFireAnimName();
        }
        EXPECT_NE(launcher->getFireMode(0)->trigger_down_muzzle_effect.get(), nullptr);
        auto* haste = dynamic_cast<tvx_PlayerMod*>(scene.getPlayerMod(0));
        ASSERT_NE(haste, nullptr);
        ASSERT_EQ(haste->effects.size(), 1u);
        EXPECT_NE(haste->effects[0].type.get(), nullptr);
    });
    EXPECT_EQ(log.count("^1"), 0) << log.text();
}

TEST_F(PlayerTypeLoad, TheSoldiersModelPlaysEveryMovementAndEachWeaponsAnimations) {
    const std::string folder = std::string(VORN_GAME_DIR) + "/tvx";
    for (const char* entry : {"weapons.god", "armour.god", "models"})
        fs::copy(folder + "/" + entry, packs.scratch.file(entry), fs::copy_options::recursive);
    load([](tvx_Game&, tvx_Scene& scene) {
        auto* soldier = dynamic_cast<tvx_PlayerModelType*>(scene.findModelType("Soldier"));
        ASSERT_NE(soldier, nullptr);
        auto model = u_RefPtr<tvx_PlayerModel>::adopt(new tvx_PlayerModel(soldier, nullptr, true));
        for (int32_t index : {model->idleAnim, model->fallAnim, model->jumpAnim, model->crouchIdleAnim,
                              model->climbAnim, model->crouchClimbAnim})
            EXPECT_GE(index, 0);
        for (const auto* table : {&model->runAnims, &model->walkAnims, &model->crouchWalkAnims, &model->jumpDirAnims,
                                  &model->ubRunAnims})
            for (int32_t sector = 0; sector < 8; ++sector) EXPECT_GE((*table)[sector], 0) << sector;
        // What the weapon in hand and its fire modes play.
        for (int32_t slot : {1, 2}) {
            tvx_WeaponModelType* weapon = soldier->getWeaponType(slot);
            ASSERT_NE(weapon, nullptr);
            std::vector<std::string> names{weapon->getUpperBodyAnimName(), weapon->getHolsterAnimName(),
                                           weapon->getUnholsterAnimName()};
            for (int32_t m = 0; m < 2; ++m)
                if (tvx_fireMode* mode = weapon->getFireMode(m)) {
                    names.push_back(mode->getUpperBodyFireAnimName());
                    names.push_back(mode->getUpperBodyReloadAnimName());
                }
            for (const std::string& name : names) EXPECT_GE(soldier->animations().find(name.c_str(), true), 0) << name;
        }
        model->destroy();
    });
}

// No pain act matching a hit: the first is used, and only a verbose game
// says so.
TEST_F(PlayerTypeLoad, WithoutAMatchingPainActTheFirstIsUsedAndAVerboseGameSaysSo) {
    const std::string folder = std::string(VORN_GAME_DIR) + "/tvx";
    for (const char* entry : {"weapons.god", "armour.god", "models"})
        fs::copy(folder + "/" + entry, packs.scratch.file(entry), fs::copy_options::recursive);
    LogFile log("playertypes-pain");
    load([](tvx_Game& game, tvx_Scene& scene) {
        auto* soldier = dynamic_cast<tvx_PlayerModelType*>(scene.findModelType("Soldier"));
        ASSERT_NE(soldier, nullptr);
        auto model = u_RefPtr<tvx_PlayerModel>::adopt(new tvx_PlayerModel(soldier, nullptr, true));
        // No damage type: no pain act matches. Quiet at health 31, verbose
        // at 30.
        for (bool verbose : {false, true}) {
            game.settings().verbose = verbose;
            EXPECT_EQ(model->choosePainAct(0, verbose ? 30 : 31, 5, tvx_PlayerModel::kHitFront, -1), 0) << verbose;
        }
        game.settings().verbose = false;
        model->destroy();
    });
    EXPECT_EQ(log.count("No pain act:H=30 S=5 "), 1) << log.text();
    EXPECT_EQ(log.count("No pain act:H=31"), 0);
}
