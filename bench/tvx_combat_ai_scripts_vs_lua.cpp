// The game's patrol and hunt behaviours (the game folder's ai.vsc) run by
// sixteen bots through the script kernel, one resumption of every thread a
// frame, beside the same two behaviours written in Lua 5.4 as coroutines
// calling the same operations of the same brains through C functions. Eight
// bots patrol the waypoint rings and eight hunt the patrollers. One
// iteration is 60 frames; the brains' own frames are left out of both.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <lua.hpp>
#include <sstream>
#include <string>

#include "bench/ai_bench_arena.h"
#include "engine/runtime/shared/script_value.h"
#include "platform/std_streams.h"
#include "vorn2/script.h"

namespace {

using namespace ai_bench;

// Both benchmarks take their bots from arena(), prepare them with setBehaviours and time 60 frames
// of behaviour code, clearing the controllers' move targets after each frame. The kernel side
// compiles ai.vsc and steps every thread with one call. The Lua side makes one coroutine per bot
// and resumes each in turn; its C functions get the brain as a light userdata and act on it
// directly. The index decides the role everywhere: 0 to 7 patrol, 8 to 15 hunt. The constant below
// exists for its initialiser, which restores the standard streams before main prints anything.
const bool kStreamsBack = (plat::restoreStandardStreams(), true);

constexpr int kFrames = 60;

// The same two behaviours as ai.vsc, line for line.
const char kLua[] = R"(
function patroller(ai)
    walk(ai)
    setLookWhereMove(ai, 1)
    local here = basePatrolWaypoint(ai)
    local last = here
    if here then setMoving(ai, getPos(here)) end
    while true do
        if here then
            if isMoving(ai) == 0 then
                local nextOne = getNextWaypoint(ai, here, last)
                last = here
                here = nextOne
                if here then setMoving(ai, getPos(here)) end
            end
        end
        coroutine.yield()
    end
end

function hunter(ai)
    local rest = 0
    run(ai)
    setCombatDistance(ai, 300)
    setLookWhereMove(ai, 0)
    while true do
        local m = getNextMessage(ai)
        while m ~= 0 do m = getNextMessage(ai) end
        local t = getTarget(ai)
        if not t then
            acquireTarget(ai, 0)
            t = getTarget(ai)
        end
        if t then
            aimAtPlayer(ai, t)
            if canSeePlayer(ai, t) ~= 0 then
                if fireTime(ai) <= 0 then
                    if rest ~= 0 then
                        setFireTime(ai, 0.25)
                        rest = 0
                    else
                        rest = 1
                    end
                end
                if targetDistance(ai) > combatDistance(ai) then
                    setMoving(ai, getTargetPosition(ai))
                else
                    stopMoving(ai)
                end
            else
                if isMoving(ai) == 0 then setMoving(ai, getTargetPosition(ai)) end
            end
        end
        coroutine.yield()
    end
end
)";

// The brain travels through Lua as a bare pointer with no type check, so scripts must pass it at
// the index the native reads, which is 1 throughout.
tvx_AIController* aiAt(lua_State* L, int i) { return static_cast<tvx_AIController*>(lua_touserdata(L, i)); }
// Pushes three separate results rather than a table. As the last argument of a call Lua expands
// them all, so setMoving(ai, getPos(here)) arrives with four arguments.
int vector3(lua_State* L, const vec3& v) {
    lua_pushnumber(L, v.x);
    lua_pushnumber(L, v.y);
    lua_pushnumber(L, v.z);
    return 3;
}
// The comma operator does the work and then yields 0, the number of results handed to Lua. The
// other one-line natives follow the same form.
int walkL(lua_State* L) { return aiAt(L, 1)->running = false, 0; }
int runL(lua_State* L) { return aiAt(L, 1)->running = true, 0; }
int basePatrolWaypointL(lua_State* L) {
    qx_WaypointJoint* w = aiAt(L, 1)->liveBasePatrolWaypoint();
    // Nil, not a null pointer, stands for "none": Lua counts a null light userdata as true, and
    // the script's "if here" would then go on with it.
    if (w) lua_pushlightuserdata(L, w);
    else lua_pushnil(L);
    return 1;
}
int getPosL(lua_State* L) {
    return vector3(L, static_cast<qx_WaypointJoint*>(lua_touserdata(L, 1))->world().forward.position);
}
int setMovingL(lua_State* L) {
    // Indices 2 to 4 are the three numbers that getPos or getTargetPosition left on the stack.
    const vec3 to{float(lua_tonumber(L, 2)), float(lua_tonumber(L, 3)), float(lua_tonumber(L, 4))};
    lua_pushnumber(L, aiAt(L, 1)->goTo(to, -1.0f, 0.0f) ? 1 : 0);
    return 1;
}
int isMovingL(lua_State* L) {
    const int32_t s = aiAt(L, 1)->moveState;
    // A stuck bot still counts as moving, so the patroller does not pick another waypoint for it.
    // The answer is a number because the script compares it with 0, as ai.vsc does; in Lua a plain
    // 0 would be true in a condition.
    lua_pushnumber(L, s == tvx_AIController::AIM_MOVING || s == tvx_AIController::AIM_STUCK ? 1 : 0);
    return 1;
}
int getNextWaypointL(lua_State* L) {
    // On a patroller's first choice both arguments are the same waypoint, since last starts out
    // equal to here.
    qx_WaypointJoint* w = aiAt(L, 1)->chooseNextWaypoint(static_cast<qx_WaypointJoint*>(lua_touserdata(L, 2)),
                                                         static_cast<qx_WaypointJoint*>(lua_touserdata(L, 3)));
    if (w) lua_pushlightuserdata(L, w);
    else lua_pushnil(L);
    return 1;
}
// No message is ever posted here, on either side.
int getNextMessageL(lua_State* L) {
    // The thread is looked up although its value is not used, so the call keeps some work on the
    // brain. The 0 returned ends the hunter's message loop at its first test.
    benchmark::DoNotOptimize(aiAt(L, 1)->liveThread());
    lua_pushnumber(L, 0);
    return 1;
}
int getTargetL(lua_State* L) {
    tvx_Player* t = aiAt(L, 1)->liveTarget();
    if (t) lua_pushlightuserdata(L, t);
    else lua_pushnil(L);
    return 1;
}
// Turns the script's number into a bool; the hunter passes 0, hence false.
int acquireTargetL(lua_State* L) { return aiAt(L, 1)->acquireTarget(lua_tonumber(L, 2) != 0), 0; }
int canSeePlayerL(lua_State* L) {
    auto* p = static_cast<tvx_Player*>(lua_touserdata(L, 2));
    lua_pushnumber(L, aiAt(L, 1)->canSee(p, 3.14159265f, 2000.0f, 300.0f) ? 1 : 0);
    return 1;
}
int aimAtPlayerL(lua_State* L) { return aiAt(L, 1)->aimAt(static_cast<tvx_Player*>(lua_touserdata(L, 2)), "Bip01 Spine3"), 0; }
int setFireTimeL(lua_State* L) { return aiAt(L, 1)->fireTime[0] = float(lua_tonumber(L, 2)), 0; }
int fireTimeL(lua_State* L) { return lua_pushnumber(L, aiAt(L, 1)->fireTime[0]), 1; }
int setCombatDistanceL(lua_State* L) { return aiAt(L, 1)->combatDistance = float(lua_tonumber(L, 2)), 0; }
int setLookWhereMoveL(lua_State* L) { return aiAt(L, 1)->lookWhereMove = lua_tonumber(L, 2) != 0, 0; }
int targetDistanceL(lua_State* L) { return lua_pushnumber(L, aiAt(L, 1)->targetDistance), 1; }
int combatDistanceL(lua_State* L) { return lua_pushnumber(L, aiAt(L, 1)->combatDistance), 1; }
int getTargetPositionL(lua_State* L) {
    // Without a live target or model the origin is returned, so the script still gets its three
    // numbers.
    tvx_Player* t = aiAt(L, 1)->liveTarget();
    qx_Model* m = t ? t->liveModel() : nullptr;
    return vector3(L, m ? m->state()->position : vec3{0, 0, 0});
}
// Changes the state alone, after which isMoving answers 0.
int stopMovingL(lua_State* L) { return aiAt(L, 1)->moveState = tvx_AIController::AIM_STOPPED, 0; }

// Gives the bots the same start for either benchmark. With scripted false the behaviour name stays
// empty, since the Lua coroutines will drive the brains instead.
void setBehaviours(Arena& a, bool scripted) {
    for (size_t i = 0; i < a.bots.size(); ++i) {
        Bot& b = a.bots[i];
        // Every view along +y, the hunters' away from the patrollers: they
        // search and walk rather than close in with a route search every
        // frame, so the scripts' own work is not drowned by the natives'.
        b.controller->setViewYaw(0.0f);
        // The name is set before restart, and the split at 8 must match the one in
        // BM_BehaviourLua.
        b.ai->behaviourName = scripted ? (i < 8 ? "patroller" : "hunter") : "";
        b.ai->restart();
        // A patroller reads its base waypoint once, before its loop. If it were missing then, here
        // would be nil and the thread would do nothing but yield.
        if (i < 8) b.ai->setBasePatrolWaypoint(b.here);
        // One brain frame as preparation; the timed loops never call update.
        b.ai->update(1.0f / 60.0f);
    }
}

// An inverted rate gives time per bot and frame: 100 iterations are 100 * 60 * 16 = 96000 bot
// frames, so 0.048 s comes out as 0.5 microseconds.
void perBot(benchmark::State& state) {
    state.counters["per_bot_frame"] = benchmark::Counter(double(state.iterations()) * kFrames * kBots,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_BehaviourScripts(benchmark::State& state) {
    Arena& a = arena();
    std::ifstream in(std::string(VORN_SOURCE_DIR) + "/tools/game-tvx/ai.vsc");
    std::stringstream text;
    text << in.rdbuf();
    const std::string source = text.str();
    // Has to succeed before setBehaviours, which restarts the brains under the names of behaviours
    // from this source.
    if (!a.game.get()->compileScript(source.c_str(), int(source.size()), "ai.vsc")) {
        state.SkipWithError("the game's behaviours did not compile");
        return;
    }
    setBehaviours(a, true);
    for (auto _ : state) {
        for (int f = 0; f < kFrames; ++f) {
            v_ScriptKernel_update();
            // Done in the Lua loop as well, so its cost falls on both sides alike.
            for (Bot& b : a.bots) b.controller->clearMoveTargets();
        }
    }
    perBot(state);
}
BENCHMARK(BM_BehaviourScripts)->Unit(benchmark::kMicrosecond);

void BM_BehaviourLua(benchmark::State& state) {
    Arena& a = arena();
    setBehaviours(a, false);
    // The library may call this function several times while it settles the iteration count; each
    // call builds a new state and closes it at the end.
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    const luaL_Reg natives[] = {{"walk", walkL},
                                {"run", runL},
                                {"basePatrolWaypoint", basePatrolWaypointL},
                                {"getPos", getPosL},
                                {"setMoving", setMovingL},
                                {"isMoving", isMovingL},
                                {"getNextWaypoint", getNextWaypointL},
                                {"getNextMessage", getNextMessageL},
                                {"getTarget", getTargetL},
                                {"acquireTarget", acquireTargetL},
                                {"canSeePlayer", canSeePlayerL},
                                {"aimAtPlayer", aimAtPlayerL},
                                {"setFireTime", setFireTimeL},
                                {"fireTime", fireTimeL},
                                {"setCombatDistance", setCombatDistanceL},
                                {"setLookWhereMove", setLookWhereMoveL},
                                {"targetDistance", targetDistanceL},
                                {"combatDistance", combatDistanceL},
                                {"getTargetPosition", getTargetPositionL},
                                {"stopMoving", stopMovingL}};
    for (const luaL_Reg& r : natives) lua_register(L, r.name, r.func);
    // Running the chunk only defines the two global functions; nothing of the behaviours runs yet.
    if (luaL_dostring(L, kLua) != LUA_OK) {
        // The message lives in the Lua state, so it is handed over before the state is closed.
        state.SkipWithError(lua_tostring(L, -1));
        lua_close(L);
        return;
    }
    std::vector<lua_State*> threads;
    for (size_t i = 0; i < a.bots.size(); ++i) {
        lua_State* co = lua_newthread(L);
        // The function and its argument go on the coroutine's own stack, where the first
        // lua_resume expects them.
        lua_getglobal(co, i < 8 ? "patroller" : "hunter");
        lua_pushlightuserdata(co, a.bots[i].ai.get());
        threads.push_back(co);
        // Keep the thread from the collector.
        lua_setfield(L, LUA_REGISTRYINDEX, ("bot" + std::to_string(i)).c_str());
    }
    // Tells the first resumption, which passes the brain as one argument, from later ones, which
    // return from coroutine.yield() and pass none.
    std::vector<int> started(threads.size(), 0);
    for (auto _ : state) {
        for (int f = 0; f < kFrames; ++f) {
            for (size_t i = 0; i < threads.size(); ++i) {
                int results = 0;
                lua_resume(threads[i], L, started[i] ? 0 : 1, &results);
                started[i] = 1;
                // Removes whatever the coroutine yielded, so its stack does not grow from frame to
                // frame; these two behaviours yield no values.
                lua_pop(threads[i], results);
            }
            for (Bot& b : a.bots) b.controller->clearMoveTargets();
        }
    }
    // Frees the coroutines too, so the pointers in threads must not be used after this.
    lua_close(L);
    perBot(state);
}
BENCHMARK(BM_BehaviourLua)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
