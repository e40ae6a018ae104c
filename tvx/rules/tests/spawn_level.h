#pragma once
// A server game on a level with player starts over a floor and a player
// type with a 32 x 32 x 80 box, as the rules load them: the fixture of the
// tests of spawns, deaths, corpses, pickups and the rules' players.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/working_folder.h"
#include "tvx/models/model.h"
#include "tvx/models/model_version.h"
#include "tvx/models/typed_joint.h"
#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/players/tvx_player.h"
#include "tvx/players/type/player_model_type.h"
#include "tvx/rules/tests/game_steps.h"
#include "tvx/rules/tvx_game.h"
#include "tvx/rules/tvx_scene.h"
#include "tvx/scene/level_scene.h"
#include "tvx/scene/scene_model.h"
#include "tvx/scene/tests/level_pack_builder.h"
#include "vorn2/wire_world.h"

namespace spawn_level {

// A floor from z -100 to 0 (the collision map of the level's one map
// section), three player starts 100 units above it (the middle one of team
// 2) and a monster start.
inline const char* kArena =
    "submesh 0 0 0\n"
    "room hall submesh 0 box -4000 -4000 -4000 4000 4000 4000\n"
    "bsp 0\n"
    "  plane 0 0 1 -5000\n"
    "  node 0 plane 0 front hull 0 back hull 1\n"
    "end\n"
    "collision 0 fixed\n"
    "bound floor\n"
    "  box -4000 -4000 -100 4000 4000 0\n"
    "group floor\n"
    "group floor\n"
    "end\n"
    "joints\n"
    "joint root\n"
    "joint hall kind 20 flags 0 data 0 0 0\n"
    "joint west kind 13 at -1000 0 100 data s:player 0 -1\n"
    "joint middle kind 13 flags 0x800000 at 0 0 100 data s:player 0 -1\n"
    "joint east kind 13 at 1000 0 100 data s:player 0 -1\n"
    "joint lair kind 15 at 2000 0 100 data s:player 0 -1\n"
    "end\n";

// The soldier's model folder (its joints and hit mesh) under this type's
// name.
inline const char* kPlayerType =
    "@Player \"player\" {\n"
    "  filename = \"soldier.mf\"\n"
    "  bbox_min_x = -16 bbox_max_x = 16 bbox_min_y = -16 bbox_max_y = 16\n"
    "  bbox_min_z = -40 bbox_max_z = 40\n"
    "  min_fall_vel = 500 fall_health_damage = 10\n"
    "  @PlayerGib \"splat\" { }\n"
    "}\n";

struct Arena : ::testing::Test {
    // Files of the game folder, written before the game starts.
    virtual void writeFiles() {}
    // The level's lines after the pack's first.
    virtual std::string levelLines() { return kArena; }
    void SetUp() override {
        ASSERT_TRUE(packs.build("arena", levelLines()));
        write("models/players/player.god", kPlayerType);
        std::filesystem::create_directories(packs.scratch.file("models/players/player"));
        std::filesystem::copy(std::string(VORN_GAME_DIR) + "/tvx/models/players/Soldier/soldier.mf",
                              packs.scratch.file("models/players/player/soldier.mf"),
                              std::filesystem::copy_options::recursive);
        writeFiles();
        in = std::make_unique<InFolder>(packs.scratch.path());
        ASSERT_STREQ(rules_init(serverOptions().c_str()), "Varnholt");
        game = tvx_Game::get();
        rules = game->getRules();
        game->executeCommand("map arena");
        rules->update(0.01f);
        ASSERT_EQ(rules->state(), tvx_Rules::SERVER_PLAYING);
        scene = dynamic_cast<tvx_Scene*>(game->getScene());
        ASSERT_NE(scene, nullptr);
        type = dynamic_cast<tvx_PlayerModelType*>(scene->findModelType("player"));
        ASSERT_NE(type, nullptr);
    }
    void TearDown() override {
        if (game) rules_uninit();
        in.reset();
    }
    void write(const std::string& name, const std::string& text) {
        const std::string path = packs.scratch.file(name);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    ModelJoint* joint(const char* name) {
        qx_SceneModel* level = scene->sceneModel();
        return level ? level->findJoint(name) : nullptr;
    }
    // A bot of the game, not yet spawned.
    tvx_Player* bot(const char* name = "bot") {
        tvx_Player* p = game->createBotPlayer(name);
        if (p) wire_World_commitAddDel(game->world());
        return p;
    }
    // A bot spawned at the joint and released, with full health.
    tvx_Player* standing(const char* at = "middle", const char* name = "bot") {
        tvx_Player* p = bot(name);
        if (!p || !p->spawnAtJoint(joint(at), type) || !p->completeSpawn()) return nullptr;
        p->privatePlayer->state()->setHealth(100.0f, nullptr);
        return p;
    }
    vec3 positionOf(qx_Model* m) { return m && m->state() ? m->state()->position : vec3{0, 0, 0}; }

    LevelPacks packs{"spawn_level"};
    std::unique_ptr<InFolder> in;
    tvx_Game* game = nullptr;
    tvx_Rules* rules = nullptr;
    tvx_Scene* scene = nullptr;
    tvx_PlayerModelType* type = nullptr;
};

}  // namespace spawn_level
