// The opponent's "AI::" natives and named values as a behaviour script may
// call them: any method with any number of arguments of any kind (numbers
// that are not finite, absent texts, handles of the AI itself, of players,
// of a thread, null and dead ones), between frames of the brain. Whatever
// the arguments, the call answers and the game goes on.
//
// Input: a sequence of calls. Per call: a byte choosing the method (or a
// value to read or write, or a frame, or a notification), a byte whose low
// three bits are the argument count, then per argument a kind byte and up to
// twelve payload bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/runtime/shared/script_value.h"
#include "platform/std_streams.h"
#include "tvx/combat/ai/tvx_ai_controller.h"
#include "tvx/models/bounded_controller.h"
#include "tvx/models/model.h"
#include "tvx/models/model_version.h"
#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/players/tvx_player.h"
#include "tvx/players/type/player_model_type.h"
#include "tvx/rules/tests/game_instance.h"
#include "tvx/rules/tvx_game.h"
#include "platform/process.h"
#include "vorn2/multifile.h"
#include "vorn2/refcount.h"
#include "vorn2/script.h"
#include "vorn2/streams.h"
#include "vorn2/wire_world.h"

namespace {

constexpr const char* kMethods[] = {
    "getLinkedDummy", "setIgnoreEnemy", "getIgnoreEnemy", "setMinAttackDistance", "getMinAttackDistance",
    "setCombatDistance", "getCombatDistance", "setMoving", "setSecondaryPos", "getTargetDistance", "getPosition",
    "setTarget", "trigger", "canSeePlayer", "stopMoving", "isMoving", "walk", "run", "getTargetPosition",
    "setAccuracy", "getTarget", "getPlayer", "polyCollisionDistance", "setFacing", "getCenteredOrigin",
    "getAIController", "acquireTarget", "hasReachedLocation", "getWaypoint", "executeWaypoint", "getThread",
    "setBasePatrolWaypoint", "updateScriptVals", "patrol", "goToWaypoint", "getJointPos", "getNextWaypoint",
    "useEntities", "playAct", "stopAct", "crouch", "radius", "aimAtPlayer", "getBeacon", "setLookWhereMove",
    "noSuchMethod"};
constexpr const char* kValues[] = {
    "radius", "s_fire_time_m0", "s_fire_time_m1", "s_state", "s_player", "s_aic", "s_self_pos",
    "s_script_thread", "s_script_name", "s_target", "s_target_pos", "s_target_distance",
    "s_base_patrol_waypoint_name", "s_base_patrol_waypoint", "s_requested_state", "s_target_angle",
    "s_look_where_move", "s_walk_speed", "s_run_speed", "s_preferred_speed", "s_combat_distance",
    "s_min_attack_distance", "s_look_at_point", "s_spawn_joint", "s_investigate_pos", "s_unknown"};
constexpr size_t kMethodCount = sizeof kMethods / sizeof *kMethods;
constexpr size_t kValueCount = sizeof kValues / sizeof *kValues;

// A level of only its load description: a scene without geometry or
// navigation map.
std::string writePack() {
    const auto folder = std::filesystem::temp_directory_path() / ("vorn2-fuzz-ai-" + std::to_string(plat::processId()));
    std::filesystem::create_directories(folder);
    GenericIORef* io = new_ArrayIO(true, 256);
    MultiFileRef* archive = new_MultiFile_GenericIO(io, 2);
    if (!archive) std::abort();
    static const char kLoad[] = "@Scene \"fz\" { level_name = \"Fuzz\" }\n";
    GenericIORef* entry = MultiFile_WriteFile(archive, "VORN_LOAD.GOD", 0);
    GenericOI_write(entry, kLoad, int32_t(sizeof kLoad - 1));
    MultiFile_CloseFile(archive, entry);
    delete_MultiFile(archive);
    const std::string path = (folder / "fz.tvs").string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(ArrayIO_buffer(io)), GenericOI_Size(io));
    delete_GenericIO(io);
    return path;
}

struct Body {
    u_RefPtr<tvx_PlayerController> controller;
    u_RefPtr<tvx_Player> player;
    u_RefPtr<qx_Model> model;
};

struct World {
    World() : game("--game tvxfuzz --tp none --tick 0.001 --server 1 --process 0") {
        if (!game.get()) std::abort();
        game.get()->loadScene(writePack().c_str());
        wire_World_commitAddDel(game.get()->world());
        type = u_RefPtr<tvx_PlayerModelType>::adopt(new tvx_PlayerModelType("fuzzed", nullptr, true));
        for (Body& b : bodies) {
            b.controller = u_RefPtr<tvx_PlayerController>::adopt(new tvx_PlayerController("bot", true));
            b.player = u_RefPtr<tvx_Player>::adopt(new tvx_Player(b.controller.get(), true));
            b.controller->setPlayer(b.player.get());
            b.controller->setPrivatePlayer(b.player->privatePlayer.get());
            b.model = u_RefPtr<qx_Model>::adopt(new qx_Model(type.get(), false, nullptr, true));
            b.controller->setModel(b.model.get());
            b.player->state()->model = u_WeakPtr<qx_Model>(b.model.get());
            game.get()->players().push_back(u_WeakPtr<wire_Object>(b.player.get()));
        }
        bodies[1].player->state()->team = 2;
        // A player gone: its handle is dead.
        gone.controller = u_RefPtr<tvx_PlayerController>::adopt(new tvx_PlayerController("gone", true));
        gone.player = u_RefPtr<tvx_Player>::adopt(new tvx_Player(gone.controller.get(), true));
        goneHandle = u_WeakPtr<tvx_Player>(gone.player.get());
        gone.player->destroy();
        gone.player.reset();
        gone.controller->destroy();
        gone.controller.reset();
        const char text[] = "float AI::fuzzing() { while (1) { sleep; } return 0; }\n";
        game.get()->compileScript(text, int(sizeof text - 1), "fuzzing");
        cell = v_ScriptKernel_newThread();
    }

    GameInstance game;
    u_RefPtr<tvx_PlayerModelType> type;
    Body bodies[2];
    Body gone;
    u_WeakPtr<tvx_Player> goneHandle;
    v_ScriptThread** cell = nullptr;
};

World& world() {
    static World* w = new World;
    return *w;
}

struct Input {
    const uint8_t* at;
    const uint8_t* end;
    uint8_t byte() { return at < end ? *at++ : 0; }
    float number() {
        uint32_t bits = 0;
        for (int i = 0; i < 4; ++i) bits |= uint32_t(byte()) << (8 * i);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
};

v_ScriptValue argument(Input& in, tvx_AIController* ai) {
    World& w = world();
    v_ScriptValue v;
    const uint8_t kind = in.byte();
    switch (kind % 12) {
        case 0: break;
        case 1: v.setNumber(in.number()); break;
        case 2: v.setNumber(float(int8_t(in.byte()))); break;
        case 3: {
            static const char* const texts[] = {"", "wp_a", "cover", "Bip01 Head", "default", "missing"};
            v.setString(texts[in.byte() % 6]);
            break;
        }
        case 4:
            // The kernel's absent text.
            v.type = v_ScriptValue::String;
            break;
        case 5: {
            const float x = in.number(), y = in.number(), z = in.number();
            v.setVector(x, y, z);
            break;
        }
        case 6: v.setVector(float(int8_t(in.byte())) * 50, float(int8_t(in.byte())) * 50, 40); break;
        case 7: v.setObject(ai->scriptObject()); break;
        case 8: v.setObject(w.bodies[in.byte() % 2].player->scriptObject()); break;
        case 9: v.setObject(w.goneHandle.get() ? w.goneHandle->scriptObject() : nullptr); break;
        case 10: v.setObject(v_ScriptThread_getThisScriptObject(*w.cell)); break;
        default: v.type = v_ScriptValue::Handle; break;
    }
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    plat::restoreStandardStreams();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    World& w = world();
    Input in{data, data + size};
    auto ai = u_RefPtr<tvx_AIController>::adopt(
        new tvx_AIController(w.bodies[0].controller.get(), in.byte() & 1 ? "fuzzing" : ""));
    ai->restart();
    for (int calls = 0; calls < 64 && in.at < in.end; ++calls) {
        const uint8_t which = in.byte();
        const int count = in.byte() & 7;
        std::vector<v_ScriptValue> args;
        for (int i = 0; i < count; ++i) args.push_back(argument(in, ai.get()));
        v_ScriptValue* list = args.empty() ? nullptr : args.data();
        *v_ScriptThread_getResult(*w.cell) = v_ScriptValue();
        if (which < 2 * kMethodCount) {
            ai->callMethod(kMethods[which % kMethodCount], count, list, w.cell);
        } else if (which < 2 * kMethodCount + kValueCount) {
            const char* name = kValues[which - 2 * kMethodCount];
            v_ScriptValue read;
            ai->getValue(&read, name);
            if (count > 0) ai->setValue(name, &args[0]);
        } else if (which % 4 == 0) {
            ai->update(float(which % 16) * 0.05f);
        } else if (which % 4 == 1) {
            DamageRecord hit;
            ai->notifyDamaged(w.bodies[1].player.get(), hit);
            ai->notifyShotHeard(vec3{1, 2, 3}, 1000.0f);
        } else if (which % 4 == 2) {
            ai->notifyUsed(w.bodies[1].controller.get(), int32_t(which) << 24, vec3{0, 0, 0});
        } else {
            ai->notifyKilled(w.bodies[0].player.get(), nullptr);
        }
    }
    // The brain goes without taking the fuzzer's players with it; its
    // ended threads and their messages go with the kernel's reset.
    ai->player.reset();
    ai.reset();
    w.bodies[0].controller->clearMoveTargets();
    v_ScriptKernel_reset();
    return 0;
}
