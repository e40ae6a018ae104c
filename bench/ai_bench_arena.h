/*
 * Builds a server game for timing the bots' brains: level and body texts are written to a scratch
 * folder, converted by the levelbuild tool and loaded, then the bots are put together from
 * controller, player, body and brain. Each stage uses the results of the one before, and a failed
 * check aborts the process, so no benchmark runs on a half-built level. Benchmarks share one
 * instance through arena(), so what one of them changes there the next one finds.
 */
#pragma once
// The opponents' benchmarks' level: a hall of 2000 by 2000 with a wall
// across it, its navigation map and a ring of waypoints, and sixteen bots
// in two teams facing each other, each with its brain.
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/runtime/shared/god_reader.h"
#include "tests/support/scratch_folder.h"
#include "tvx/combat/ai/tvx_ai_controller.h"
#include "tvx/framework/api_clock.h"
#include "tvx/models/model.h"
#include "tvx/models/model_joint.h"
#include "tvx/models/model_version.h"
#include "tvx/models/typed_joint.h"
#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/players/tvx_player.h"
#include "tvx/players/type/player_model_type.h"
#include "tvx/rules/tests/game_instance.h"
#include "tvx/rules/tvx_game.h"
#include "tvx/rules/tvx_scene.h"
#include "tvx/scene/level_scene.h"
#include "tvx/scene/scene_model.h"
#include "vorn2/wire_world.h"

namespace ai_bench {

// Two rows of eight. The constructor and enemyOf write the row length as a plain 8, so a new count
// here needs those changed as well.
constexpr int kBots = 16;

// The wall has a gap at y 20 to 40; the waypoints are two rings of four.
inline const char* kLevel =
    "levelpack arena\n"
    "submesh 0 0 0\n"
    "room hall submesh 0 box -4000 -4000 -4000 4000 4000 4000\n"
    "bsp 0\n"
    "  plane 1 0 0 -50\n"
    "  plane 1 0 0 -60\n"
    "  plane 0 1 0 -20\n"
    "  plane 0 1 0 -40\n"
    "  node 0 plane 0 front node 1 back hull 0\n"
    "  node 1 plane 1 front hull 1 back node 2\n"
    "  node 2 plane 2 front node 3 back hull 2\n"
    "  node 3 plane 3 front hull 3 back hull 4\n"
    "  hull 2 flags 0x04\n"
    "  hull 3 flags 0x04\n"
    "end\n"
    "collision 0 fixed\n"
    "bound low\n  box 50 -4000 -4000 60 20 4000\n"
    "bound high\n  box 50 40 -4000 60 4000 4000\n"
    "group low high\ngroup low high\ngroup low high\ngroup low high\ngroup low high\n"
    "end\n"
    "navmap\n"
    "node -1000 -1000 50 1000 0 300\n"
    "node 50 20 60 40 0 300\n"
    "node 60 -1000 1000 1000 0 300\n"
    "end\n"
    "joints\n"
    "joint root\n"
    "joint hall kind 20 flags 0 data 0 0 0\n"
    "joint w0 kind 16 at -800 -800 0 data 0\n"
    "joint w1 kind 16 at -800 800 0 data 0\n"
    "joint w2 kind 16 at 800 800 0 data 0\n"
    "joint w3 kind 16 at 800 -800 0 data 0\n"
    "joint w4 kind 16 at -300 -300 0 data 0\n"
    "joint w5 kind 16 at -300 300 0 data 0\n"
    "joint w6 kind 16 at 300 300 0 data 0\n"
    "joint w7 kind 16 at 300 -300 0 data 0\n"
    "links\n"
    "link w0 : w1 w4\nlink w1 : w2 w5\nlink w2 : w3 w6\nlink w3 : w0 w7\n"
    "link w4 : w5 w0\nlink w5 : w6 w1\nlink w6 : w7 w2\nlink w7 : w4 w3\n"
    "end\n";

inline const char* kBody =
    "modelfolder\njoint root\njoint \"Bip01 Spine3\" at 0 0 10\njoint \"Bip01 Head\" at 0 0 25\n"
    "joint Camera at 0 0 28\n";

// Holds the owning references, since the game's player list is given only a weak one. Members are
// released in reverse order, the brain before the controller it was made with.
struct Bot {
    u_RefPtr<tvx_PlayerController> controller;
    u_RefPtr<tvx_Player> player;
    u_RefPtr<qx_Model> model;
    u_RefPtr<tvx_AIController> ai;
    // Borrowed from the loaded scene's model, so it must not be used after that scene is gone.
    qx_WaypointJoint* here = nullptr;
    qx_WaypointJoint* last = nullptr;
};

struct Arena {
    Arena() : game("--game aibench --tp none --tick 0.001 --server 1 --process 0") {
        if (!game.get()) std::abort();
        // Each stream is a temporary that closes at the end of its statement, so both files are
        // written out before levelbuild reads them.
        std::ofstream(scratch.file("arena.txt")) << kLevel;
        std::ofstream(scratch.file("body.txt")) << kBody;
        // Input and output names, split at the space: "arena.txt levels" gives arena.txt and
        // levels.
        for (const char* what : {"arena.txt levels", "body.txt body.mf"}) {
            const std::string parts(what);
            const std::string in = parts.substr(0, parts.find(' ')), out = parts.substr(parts.find(' ') + 1);
            const std::string command = std::string(VORN_BIN_DIR) + "/levelbuild " + scratch.file(in) + " " +
                                        scratch.file(out) + " >/dev/null 2>&1";
            if (std::system(command.c_str()) != 0) std::abort();
        }
        if (!game.get()->loadScene(scratch.file("levels/arena/arena.tv").c_str())) std::abort();
        wire_World_commitAddDel(game.get()->world());
        scene = dynamic_cast<tvx_Scene*>(game.get()->getScene());
        if (!scene || !scene->navigationMap() || !scene->collisionSystem()) std::abort();
        scene->activate(0, nullptr);
        type = u_RefPtr<tvx_PlayerModelType>::adopt(new tvx_PlayerModelType("bot", scene, true));
        // The box reaches 40 below the body's origin. With the bodies placed at z 40 its underside
        // is at 40 - 40 = 0, the height of the waypoints.
        const std::string block = "filename = \"" + scratch.file("body.mf") +
                                  "\" bbox_max_x = 16 bbox_min_x = -16 bbox_max_y = 16 bbox_min_y = -16 "
                                  "bbox_max_z = 33 bbox_min_z = -40 run_speed = 300 walk_speed = 100";
        GodFileReader().readBuffer(type.get(), block.data(), int32_t(block.size()));
        for (int i = 0; i < kBots; ++i) {
            Bot& b = bots.emplace_back();
            b.controller = u_RefPtr<tvx_PlayerController>::adopt(new tvx_PlayerController("bot", true));
            b.player = u_RefPtr<tvx_Player>::adopt(new tvx_Player(b.controller.get(), true));
            b.controller->setPlayer(b.player.get());
            b.controller->setPrivatePlayer(b.player->privatePlayer.get());
            b.model = u_RefPtr<qx_Model>::adopt(new qx_Model(type.get(), false, nullptr, true));
            type->initModel(b.model.get(), nullptr);
            // Two rows facing each other across the west half.
            const vec3 at{-900.0f + 100.0f * float(i % 8), i < 8 ? -500.0f : 500.0f, 40};
            // Bot 3 stands at (-600, -500) and bot 11 at (-600, 500). All bots are west of the
            // wall at x 50, so it cuts no sight line between a facing pair.
            b.model->state()->position = at;
            b.model->state()->resetMotion();
            b.model->updateRootJoint();
            b.model->setScene(scene);
            b.controller->setModel(b.model.get());
            // Each row looks at the other (a view of yaw 0 looks along +y):
            // every sight test is in view and casts its ray, as the limit's
            // loop does.
            if (i >= 8) {
                // Direction and yaw are set separately and must agree: half a turn from +y is -y.
                b.controller->setLookDirection(vec3{0, -1, 0});
                b.controller->setViewYaw(3.14159265f);
            }
            b.player->state()->model = u_WeakPtr<qx_Model>(b.model.get());
            b.player->state()->team = i < 8 ? 1 : 2;
            // A spawned body's health and stamina: a body out of stamina
            // would not walk.
            tvx_PackRange range;
            tvx_PrivatePlayerVersion* pv = b.player->privatePlayer->state();
            // The range is passed only when the controller reports one, otherwise null.
            pv->setHealth(100.0f, b.controller->healthRange(range) ? &range : nullptr);
            pv->setStamina(100.0f, b.controller->staminaRange(range) ? &range : nullptr, 0);
            game.get()->players().push_back(u_WeakPtr<wire_Object>(b.player.get()));
            // The brain is made last, when its controller already has a player, a body in the
            // scene and a team.
            b.ai = u_RefPtr<tvx_AIController>::adopt(new tvx_AIController(b.controller.get(), ""));
            b.ai->restart();
            // Both rows share the waypoints: bots 0 and 8 start at w0 on the outer ring, bots 5
            // and 13 at w5 on the inner one.
            const std::string ring = "w" + std::to_string(i % 8);
            b.here = dynamic_cast<qx_WaypointJoint*>(scene->sceneModel()->findJoint(ring.c_str()));
            b.last = b.here;
        }
    }
    // The enemy a bot looks for: the one facing it.
    Bot& enemyOf(int i) { return bots[size_t((i + 8) % kBots)]; }

    // Field order matters: the folder is made first and removed last, and the bots go before the
    // type and the game they use.
    ScratchFolder scratch{"ai_bench"};
    GameInstance game;
    tvx_Scene* scene = nullptr;
    u_RefPtr<tvx_PlayerModelType> type;
    std::vector<Bot> bots;
};

// Built at the first call and never deleted, so the game's teardown does not run at exit.
inline Arena& arena() {
    static Arena* a = new Arena;
    return *a;
}

}  // namespace ai_bench
