// The damage code's description blocks in a server's data load: each block
// makes its type in the level, names resolve against what came before, and
// a name too long to save is refused.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/support/working_folder.h"
#include "tvx/combat/tvx_damage_types.h"
#include "tvx/combat/tvx_explosion_type.h"
#include "tvx/combat/tvx_projectile_type.h"
#include "tvx/rules/tests/game_steps.h"
#include "tvx/rules/tvx_game.h"
#include "tvx/rules/tvx_scene.h"
#include "tvx/scene/tests/level_pack_builder.h"

namespace {

// Two tests put description files into a scratch folder, start the rules there, load the level
// "keep" and look the resulting types up by name in the scene. The first uses small blocks written
// for the purpose, the second copies of the game folder's files. The files are in place before
// rules_init and loadGameData run, and the types are read before rules_uninit, since the scene's
// plain pointers are not kept past it.
TEST(CombatSections, TheBlocksOfTheExplosionFileBecomeTheLevelsTypes) {
    LevelPacks packs{"combat_sections"};
    ASSERT_TRUE(packs.build("keep", "scene name Keep\n"));
    // 256 characters is more than a type's name may have. The last @Explosion block uses it and
    // must leave no type behind.
    const std::string longName(256, 'x');
    std::ofstream(packs.scratch.file("explosions.god"), std::ios::binary)
        << "@TrackedDamage \"burn\" { health_sec = 4 }\n"
           "@DamageVolume \"gas\" { radius = 30 }\n"
           "@Explosion \"blast\" { radius = 200 tracked_damage = \"burn\" }\n"
           "@Explosion \"early\" { tracked_damage = \"later\" }\n"
           "@TrackedDamage \"later\" { }\n"
           "@Explosion \"" << longName << "\" { radius = 1 }\n";
    std::ofstream(packs.scratch.file("projectiles.god"), std::ios::binary)
        << "@Projectile \"rocket\" { expire_explosion = \"blast\" projectile_impact_damage = 40 }\n";
    // Declared after packs, so it is destroyed first, while the owner of the scratch folder still
    // exists.
    InFolder in(packs.scratch.path());
    ASSERT_STREQ(rules_init(serverOptions().c_str()), "Varnholt");
    tvx_Game* game = tvx_Game::get();
    ASSERT_TRUE(game->loadGameData("keep"));
    auto* scene = dynamic_cast<tvx_Scene*>(game->getScene());
    ASSERT_NE(scene, nullptr);
    auto* blast = dynamic_cast<tvx_ExplosionType*>(scene->findExplosionType("blast"));
    ASSERT_NE(blast, nullptr);
    EXPECT_FLOAT_EQ(blast->radius, 200.0f);
    // Compares pointers, not names: the explosion must refer to the very object the scene finds.
    // "burn" stands above "blast" in the file, so it is known by the time the key is read.
    EXPECT_EQ(blast->trackedDamage.get(), scene->findTrackedDamageType("burn"));
    auto* gas = dynamic_cast<tvx_DamageVolumeType*>(scene->findDamageVolumeType("gas"));
    ASSERT_NE(gas, nullptr);
    EXPECT_FLOAT_EQ(gas->minDistance, 30.0f) << "the block's end gives the radius";
    // A name is resolved as its key is read.
    auto* early = dynamic_cast<tvx_ExplosionType*>(scene->findExplosionType("early"));
    ASSERT_NE(early, nullptr);
    // "later" has its block one line further down. The reference stays empty and is not filled in
    // afterwards, though "early" itself is still made.
    EXPECT_FALSE(early->trackedDamage);
    EXPECT_EQ(scene->findExplosionType(longName.c_str()), nullptr);
    // Three @Explosion blocks were read. A count of 2, "blast" and "early", also shows that the
    // long one was not added under a shortened name, which the lookup above would miss.
    EXPECT_EQ(scene->explosionTypes().size(), 2u);
    // The projectile file comes after the explosions it names.
    auto* rocket = dynamic_cast<tvx_ProjectileModelType*>(scene->findModelType("rocket"));
    ASSERT_NE(rocket, nullptr);
    EXPECT_EQ(rocket->projectileExpireExplosion.get(), blast);
    EXPECT_EQ(rocket->impactDamage, 40);
    rules_uninit();
}

}  // namespace

namespace {

// The game folder's own files: every name they use resolves.
TEST(CombatSections, TheGameFoldersProjectilesNameWhatItsExplosionFileHolds) {
    LevelPacks packs{"combat_folder"};
    ASSERT_TRUE(packs.build("keep", "scene name Keep\n"));
    for (const char* file : {"explosions.god", "projectiles.god"}) {
        std::ifstream in(std::string(VORN_SOURCE_DIR) + "/tools/game-tvx/" + file, std::ios::binary);
        ASSERT_TRUE(in) << file;
        // The temporary stream closes at the end of the statement, so the copy is complete before
        // the rules start. Both sides are binary, which keeps the bytes unchanged.
        std::ofstream(packs.scratch.file(file), std::ios::binary) << in.rdbuf();
    }
    InFolder in(packs.scratch.path());
    ASSERT_STREQ(rules_init(serverOptions().c_str()), "Varnholt");
    tvx_Game* game = tvx_Game::get();
    ASSERT_TRUE(game->loadGameData("keep"));
    auto* scene = dynamic_cast<tvx_Scene*>(game->getScene());
    ASSERT_NE(scene, nullptr);
    // Gives null for an unknown name and for a model type of another class, so both mistakes fail
    // the assertion below.
    auto type = [&](const char* name) { return dynamic_cast<tvx_ProjectileModelType*>(scene->findModelType(name)); };
    // An assertion that ends the test, because the checks after it dereference these four types.
    ASSERT_TRUE(type("rocket") && type("grenade") && type("sticky") && type("gas_canister"));
    // A name that does not resolve leaves its reference empty, as "early" shows in the test above,
    // so a filled reference means the name was found.
    EXPECT_TRUE(type("rocket")->worldImpactExplosion && type("rocket")->playerImpactExplosion &&
                type("rocket")->projectileExpireExplosion);
    EXPECT_TRUE(type("grenade")->damageVolume && type("grenade")->projectileExpireExplosion);
    EXPECT_EQ(type("grenade")->worldImpactResult, kImpactBounce);
    EXPECT_EQ(type("sticky")->worldImpactResult, kImpactStick);
    EXPECT_TRUE(type("sticky")->worldImpactExplosion && type("gas_canister")->damageVolume);
    auto* grenadeBlast = dynamic_cast<tvx_ExplosionType*>(scene->findExplosionType("grenade_blast"));
    ASSERT_NE(grenadeBlast, nullptr);
    EXPECT_TRUE(grenadeBlast->trackedDamage);
    rules_uninit();
}

}  // namespace
