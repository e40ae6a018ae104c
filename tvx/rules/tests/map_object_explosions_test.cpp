// Map objects of the game's level that name an explosion: destroyed by a
// player's hit, the explosion the level knows goes off at the object's
// joint for that player; without a known explosion or a player only the
// framework's fall runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/runtime/shared/god_reader.h"
#include "tvx/combat/tests/combat_doubles.h"
#include "tvx/combat/tvx_explosion_type.h"
#include "tvx/effects/effect_spawn_entry.h"
#include "tvx/effects/effect_type.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/tests/content_tool.h"
#include "tvx/rules/tests/server_level_game.h"
#include "tvx/rules/tvx_scene.h"
#include "tvx/rules/tvx_scene_controller.h"
#include "tvx/scene/map_section.h"
#include "tvx/scene/scene_model.h"
#include "tvx/scene/tests/level_pack_builder.h"
#include "vorn2/wire_world.h"

namespace {

using LevelGame = ServerLevelGame;

// Two barrels that name "boom", a crate that names an explosion no block
// describes, and a keg that names none, each with its collision in the
// section of the map-entity joint.
const char* kYard =
    "joints\njoint root\njoint gate kind 20 value 3 flags 0 data 0 0 0\n"
    "joint s0 kind 15 at 1 0 0 data s:barrel 0 -1\njoint s1 kind 15 at 3 0 0 data s:barrel 0 -1\n"
    "joint s2 kind 15 at 5 0 0 data s:crate 0 -1\njoint s3 kind 15 at 7 0 0 data s:keg 0 -1\nend\n"
    "mapobject barrel\ninstance joint 2 collision 0 0 0\ninstance joint 3 collision 0 0 0\n"
    "instance joint 4 collision 0 0 0\ninstance joint 5 collision 0 0 0\n";

const char* kFolder =
    "modelfolder\njoint root\n"
    "hitmesh\nbound body category 1 touch 1 block 1\n  box -0.5 -0.5 0 0.5 0.5 1\nend\n";

const char* kTypes =
    "@MapObject \"barrel\" { filename = \"barrel.mf\" health_max = 10 expire_explosion = \"boom\" }\n"
    "@MapObject \"crate\" { filename = \"barrel.mf\" health_max = 10 expire_explosion = \"nothere\" }\n"
    "@MapObject \"keg\" { filename = \"barrel.mf\" health_max = 10 }\n";

struct MapObjectExplosions : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(packs.build("yard", std::string(kTwoRoomLevel) + kYard));
        std::ofstream(packs.scratch.file("barrel.txt")) << kFolder;
        ASSERT_EQ(runLevelbuild(packs.scratch.file("barrel.txt"), packs.scratch.file("barrel.mf")), 0);
        std::ofstream(packs.scratch.file("mapobjects.god")) << kTypes;
        std::filesystem::current_path(packs.scratch.path());
        game = u_RefPtr<LevelGame>::adopt(new LevelGame);
        ASSERT_TRUE(game->init("--game mapexplosions --tp none"));
        ASSERT_TRUE(game->loadScene(packs.pack("yard").c_str()));
        commit();
        scene = dynamic_cast<tvx_Scene*>(game->getScene());
        ASSERT_NE(scene, nullptr);
        const std::string effects = "@Effect \"flash\" { life_span = 1 }\n";
        GodFileReader().readBuffer(game.get(), effects.data(), int32_t(effects.size()));
        flash = dynamic_cast<qx_EffectType*>(scene->getEffectType("flash"));
        ASSERT_NE(flash, nullptr);
        auto boom = u_RefPtr<tvx_ExplosionType>::adopt(new tvx_ExplosionType("boom", scene));
        boom->effect = u_RefPtr<wire_Object>(flash);
        scene->addExplosionType(boom.get());
        level = scene->newModelByName(packs.pack("yard").c_str());
        ASSERT_TRUE(dynamic_cast<qx_SceneModel*>(level.get()));
        commit();
        scene->activate(0, nullptr);
        commit();
        controller = dynamic_cast<tvx_SceneController*>(scene->sceneController());
        ASSERT_NE(controller, nullptr);
        ASSERT_EQ(controller->mapObjects().size(), 4u);
    }
    void TearDown() override {
        level.reset();
        if (game) game->uninit();
        game.reset();
        std::filesystem::current_path(previous);
    }
    void commit() {
        wire_World_commitAddDel(game->world());
        wire_World_delDeadObjects(game->world());
    }
    // A hit of 20 on the object's section, by the attacker.
    void destroy(int32_t index, wire_Object* attacker) {
        for (const auto& held : controller->mapObjects()[size_t(index)].sections)
            if (auto* section = held.isDead() ? nullptr : dynamic_cast<qx_MapEntityController*>(held.get()))
                for (const auto& [first, part] : section->mapObjectParts())
                    if (part.index == index && part.collisionMap && !part.collisionMap->bounds.empty()) {
                        DamageRecord damage;
                        damage.amounts[0] = 20.0f;
                        damage.hitBound = part.collisionMap->bounds[0].get();
                        damage.attacker = attacker;
                        section->takeDamage(&damage);
                        return;
                    }
        FAIL() << "no section carries object " << index;
    }
    bool standing(int32_t index) const { return controller->stateBits().test(uint32_t(index)); }

    std::filesystem::path previous = std::filesystem::current_path();
    LevelPacks packs{"map_explosions"};
    u_RefPtr<LevelGame> game;
    tvx_Scene* scene = nullptr;
    qx_EffectType* flash = nullptr;
    u_RefPtr<qx_Model> level;
    tvx_SceneController* controller = nullptr;
    combat_doubles::Players players;
};

TEST_F(MapObjectExplosions, APlayersHitSetsOffTheExplosionTheFallenObjectNamesAtItsJoint) {
    auto shooter = u_RefPtr<combat_doubles::Player>::adopt(new combat_doubles::Player);
    auto playerController = u_RefPtr<combat_doubles::Target>::adopt(new combat_doubles::Target);
    playerController->player = shooter.get();
    auto plain = u_RefPtr<combat_doubles::Target>::adopt(new combat_doubles::Target);
    struct Case {
        const char* what;
        int32_t index;
        wire_Object* attacker;
        size_t explosions;
    };
    const Case cases[] = {
        {"a controller without a player", 0, plain.get(), 0},
        {"a player's hit", 1, playerController.get(), 1},
        {"a fallen object hit again", 1, playerController.get(), 0},
        {"an explosion the level lacks", 2, playerController.get(), 0},
        {"no explosion named", 3, playerController.get(), 0},
    };
    for (const Case& c : cases) {
        const size_t before = flash->pendingRequests().size();
        destroy(c.index, c.attacker);
        EXPECT_FALSE(standing(c.index)) << c.what << ": the framework's fall runs";
        ASSERT_EQ(flash->pendingRequests().size() - before, c.explosions) << c.what;
        if (!c.explosions) continue;
        // At the object's joint, upright.
        const EffectSpawnEntry* at = flash->pendingRequests().back();
        const vec3 joint = controller->mapObjects()[size_t(c.index)].joint->world().forward.position;
        EXPECT_EQ(at->position.x, joint.x) << c.what;
        EXPECT_EQ(at->position.x, 3.0f) << c.what;
        EXPECT_EQ(at->orientation.w, 1.0f) << c.what;
    }
}

}  // namespace
