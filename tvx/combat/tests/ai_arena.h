#pragma once
// A server game on a small level for the opponents' tests: one hall with a
// wall across it (a gap between y = -20 and y = 60), its navigation map, a
// ring of waypoints and two beacons; bodies of a player type whose model
// folder has a head, a spine and a camera joint.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/runtime/shared/god_reader.h"
#include "tests/support/working_folder.h"
#include "tvx/combat/ai/tvx_ai_controller.h"
#include "tvx/framework/api_clock.h"
#include "tvx/framework/tests/content_tool.h"
#include "tvx/models/model.h"
#include "tvx/models/model_version.h"
#include "tvx/models/typed_joint.h"
#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/players/model/player_model.h"
#include "tvx/players/tvx_player.h"
#include "tvx/players/type/player_model_type.h"
#include "tvx/rules/tests/game_steps.h"
#include "tvx/rules/tvx_game.h"
#include "tvx/rules/tvx_scene.h"
#include "tvx/scene/scene_model.h"
#include "tvx/scene/tests/level_pack_builder.h"
#include "vorn2/wire_world.h"

extern "C" const char* rules_init(const char* parameters);
extern "C" void rules_uninit();

namespace ai_arena {

// The wall: x from 50 to 60, everywhere but y -20 to 60. The waypoints: a
// ring a, b, c, d west of the wall (a links to b and d, and so on), e with
// one link back to a, f with three onward links; beacons "cover" east of
// the wall and west of it.
inline const char* kArena =
    "submesh 0 0 0\n"
    "room hall submesh 0 box -4000 -4000 -4000 4000 4000 4000\n"
    "bsp 0\n"
    "  plane 1 0 0 -50\n"
    "  plane 1 0 0 -60\n"
    "  plane 0 1 0 20\n"
    "  plane 0 1 0 -60\n"
    "  node 0 plane 0 front node 1 back hull 0\n"
    "  node 1 plane 1 front hull 1 back node 2\n"
    "  node 2 plane 2 front node 3 back hull 2\n"
    "  node 3 plane 3 front hull 3 back hull 4\n"
    "  hull 2 flags 0x04\n"
    "  hull 3 flags 0x04\n"
    "end\n"
    "collision 0 fixed\n"
    "bound low\n"
    "  box 50 -4000 -4000 60 -20 4000\n"
    "bound high\n"
    "  box 50 60 -4000 60 4000 4000\n"
    "group low high\n"
    "group low high\n"
    "group low high\n"
    "group low high\n"
    "group low high\n"
    "end\n"
    "navmap\n"
    "node -1000 -1000 50 1000 0 300\n"
    "node 50 -20 60 60 0 300\n"
    "node 60 -1000 1000 1000 0 300\n"
    "end\n"
    "joints\n"
    "strings cover\n"
    "joint root\n"
    "joint hall kind 20 flags 0 data 0 0 0\n"
    "joint wp_a kind 16 at -400 -400 0 data 0\n"
    "joint wp_b kind 16 at -400 400 0 data 0\n"
    "joint wp_c kind 16 at -800 400 0 data 0\n"
    "joint wp_d kind 16 at -800 -400 0 data 0\n"
    "joint wp_e kind 16 at -600 0 0 data 0\n"
    "joint wp_f kind 16 at -600 -200 0 data 0\n"
    "joint dummy at -600 -300 0\n"
    "joint cover_east kind 16 at 300 0 0 data s1:cover\n"
    "joint cover_west kind 16 at -300 0 0 data s1:cover\n"
    "joint cover_far kind 16 at 900 0 0 data s1:cover\n"
    "links\n"
    "link wp_a : wp_b wp_d\n"
    "link wp_b : wp_c wp_a\n"
    "link wp_c : wp_d wp_b\n"
    "link wp_d : wp_a wp_c\n"
    "link wp_e : wp_a\n"
    "link wp_f : dummy wp_b wp_c wp_d\n"
    "end\n";

// The body: 32 wide, from z -40 to 33 about its origin.
inline const char* kBodyFolder =
    "modelfolder\n"
    "joint root\n"
    "joint \"Bip01 Spine3\" at 0 0 10\n"
    "joint \"Bip01 Head\" at 0 0 25\n"
    "joint Camera at 0 0 28\n";

struct Arena : ::testing::Test {
    struct Body {
        tvx_PlayerController* controller = nullptr;
        tvx_Player* player = nullptr;
        qx_Model* model = nullptr;
    };

    // The level pack the game loads: by default the arena, written here.
    virtual std::string levelPack() { return packs.build("arena", kArena) ? packs.pack("arena") : ""; }
    void SetUp() override {
        const std::string pack = levelPack();
        ASSERT_FALSE(pack.empty());
        std::ofstream(packs.scratch.file("body.txt")) << kBodyFolder;
        ASSERT_EQ(runLevelbuild(packs.scratch.file("body.txt"), packs.scratch.file("body.mf")), 0);
        in = std::make_unique<InFolder>(packs.scratch.path());
        ASSERT_STREQ(rules_init(serverOptions().c_str()), "Varnholt");
        game = tvx_Game::get();
        ASSERT_TRUE(game->loadScene(pack.c_str()));
        wire_World_commitAddDel(game->world());
        scene = dynamic_cast<tvx_Scene*>(game->getScene());
        ASSERT_NE(scene, nullptr);
        scene->activate(0, nullptr);
        ASSERT_NE(scene->navigationMap(), nullptr);
        type = describe("soldier", "filename = \"" + packs.scratch.file("body.mf") +
                                       "\" bbox_max_x = 16 bbox_min_x = -16 bbox_max_y = 16 bbox_min_y = -16 "
                                       "bbox_max_z = 33 bbox_min_z = -40 run_speed = 300 walk_speed = 100 "
                                       "ai_chase_time = 7 ai_weapon_change_chance = 0.25");
    }
    void TearDown() override {
        ais.clear();
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            if (!(*it)->isDead()) (*it)->destroy();
        made.clear();
        // The scene lists its types until the game ends it.
        if (game) {
            game->players().clear();
            rules_uninit();
        }
        held.clear();
        game = nullptr;
    }
    tvx_PlayerModelType* describe(const char* name, const std::string& block) {
        auto* t = new tvx_PlayerModelType(name, scene, true);
        // A type its scene took is held as the types' tests hold theirs.
        held.push_back(std::strcmp(u_Refcount_stateName(t->engine), "born") == 0
                           ? u_RefPtr<wire_Object>::adopt(t)
                           : u_RefPtr<wire_Object>(t));
        made.push_back(t);
        GodFileReader().readBuffer(t, block.data(), int32_t(block.size()));
        return t;
    }
    template <class T>
    T* keep(T* object) {
        held.push_back(u_RefPtr<wire_Object>::adopt(object));
        made.push_back(object);
        return object;
    }
    // A computer player of the team with its body standing at `at`; a body
    // of `as` has a player model of that type.
    Body body(const vec3& at, int32_t team = 1, tvx_PlayerModelType* as = nullptr) {
        Body b;
        b.controller = keep(new tvx_PlayerController("bot", true));
        b.player = keep(new tvx_Player(b.controller, true));
        b.controller->setPlayer(b.player);
        b.controller->setPrivatePlayer(b.player->privatePlayer.get());
        b.model = keep(as ? new tvx_PlayerModel(as, nullptr, true) : new qx_Model(type, false, nullptr, true));
        EXPECT_TRUE((as ? as : type)->initModel(b.model, nullptr));
        place(b, at);
        b.model->setScene(scene);
        EXPECT_TRUE(b.controller->setModel(b.model));
        b.player->state()->model = u_WeakPtr<qx_Model>(b.model);
        b.player->state()->team = team;
        // A spawned body's health and stamina.
        tvx_PackRange range;
        tvx_PrivatePlayerVersion* pv = b.player->privatePlayer->state();
        pv->setHealth(100.0f, b.controller->healthRange(range) ? &range : nullptr);
        pv->setStamina(100.0f, b.controller->staminaRange(range) ? &range : nullptr, 0);
        game->players().push_back(u_WeakPtr<wire_Object>(b.player));
        return b;
    }
    // Moves the body (its joints and its bound) to `at`.
    void place(const Body& b, const vec3& at) {
        b.model->state()->position = at;
        b.model->state()->resetMotion();
        b.model->updateRootJoint();
        if (b.controller->getModel() == b.model) b.controller->clearImpulse();
    }
    // A brain for the body, held as the rules hold it.
    tvx_AIController* brain(const Body& b, const char* behaviour = "") {
        ais.push_back(u_RefPtr<tvx_AIController>::adopt(new tvx_AIController(b.controller, behaviour)));
        b.player->ai = u_WeakPtr<wire_Object>(ais.back().get());
        return ais.back().get();
    }
    qx_WaypointJoint* waypoint(const char* name) {
        auto* w = dynamic_cast<qx_WaypointJoint*>(scene->sceneModel()->findJoint(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // The game clock `seconds` ago.
    static u_Time ago(double seconds) {
        return gameClock().sample() - u_Time(std::llround(seconds * gameClock().ticksPerSecond));
    }

    LevelPacks packs{"tvxai"};
    std::unique_ptr<InFolder> in;
    tvx_Game* game = nullptr;
    tvx_Scene* scene = nullptr;
    tvx_PlayerModelType* type = nullptr;
    std::vector<u_RefPtr<wire_Object>> held;
    std::vector<wire_Object*> made;
    std::vector<u_RefPtr<tvx_AIController>> ais;
};

}  // namespace ai_arena
