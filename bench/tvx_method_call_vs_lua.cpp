// A script calling methods on the game object, beside Lua 5.4 calling a
// method on a table through its metatable. Ours goes the way every call of a
// game object goes: the object's script entry, the framework's callMethod
// with the class and method name resolved once and kept, then the kernel
// runs the script function "BaseGame::add". A third row builds the full
// name as text on every call, the cost the kept names avoid.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <lua.hpp>
#include <vector>

#include "engine/runtime/shared/script_value.h"
#include "platform/std_streams.h"
#include "tests/support/memory_sink.h"
#include "tvx/framework/game/qx_game.h"
#include "vorn2/refcount.h"
#include "vorn2/script.h"

namespace {

// The engine library points the standard streams at its log as it loads;
// the figures go where the benchmark was started.
const bool kStreamsBack = (plat::restoreStandardStreams(), true);

const char kScript[] = R"(
float BaseGame::add(float n) {
    return n + 1;
}

float Driver::calls(float n) {
    float i;
    i = 0;
    while (i < n) {
        game->add(i);
        i += 1;
    }
    return i;
}
)";

const char kLua[] = R"(
local Game = {}
Game.__index = Game
function Game.add(self, n)
    return n + 1
end
game = setmetatable({}, Game)

function calls(n)
    local i = 0
    while i < n do
        game:add(i)
        i = i + 1
    end
    return i
end
)";

// The framework's game object with the hooks a game fills left empty.
class BenchGame : public qx_Game {
public:
    bool startClient() override { return false; }
    bool startServer() override { return false; }
    bool createDisplay(int, int, int) override { return false; }
};

// The same object, its full names built as text on every call.
class TextBuildingGame : public BenchGame {
public:
    bool scriptCall(const char* method, int count, v_ScriptValue* args, v_ScriptThread** thread) override {
        char full[256];
        std::snprintf(full, sizeof full, "BaseGame::%s", method);
        if (v_ScriptKernel_callMethod(*thread, this, full, count, args)) return true;
        return v_ScriptObject__sGlobalCall(method, count, args, *thread);
    }
};

// The kernel alone: the full name given as it is, as the floor of any
// dispatch on top of it.
class KernelOnlyGame : public BenchGame {
public:
    bool scriptCall(const char*, int count, v_ScriptValue* args, v_ScriptThread** thread) override {
        return v_ScriptKernel_callMethod(*thread, this, "BaseGame::add", count, args);
    }
};

BenchGame* gGame = nullptr;

void noRef(v_ScriptObject*) {}
bool notDead(v_ScriptObject*) { return false; }
bool noSet(v_ScriptObject*, const char*, v_ScriptValue*) { return false; }
bool noType(v_ScriptObject*, const char*) { return false; }
bool noCall(v_ScriptObject*, const char*, int, v_ScriptValue*, v_ScriptThread**) { return false; }
// "game" names the game object.
bool driverValue(v_ScriptObject*, v_ScriptValue* result, const char* name) {
    if (std::strcmp(name, "game") != 0 || !gGame) return false;
    result->setObject(gGame);
    return true;
}
constexpr v_ScriptObjectTable kDriverTable = {noRef, noRef, notDead, noCall, driverValue, noSet, noType};
v_ScriptObject gDriver{&kDriverTable};

bool loadScripts() {
    static bool loaded = [] {
        v_ScriptKernel_initialize();
        v_ScriptKernel_setLimit("steps", 1 << 30);
        MemorySink sink;
        return sink.compile(kScript, int32_t(sizeof kScript - 1), "bench", 0, 2) &&
               loadCompiledFunctions(sink.data) >= 0;
    }();
    return loaded;
}

[[gnu::noinline]] float runScript(float n) {
    v_ScriptThread* thread = *v_ScriptKernel_newThread();
    v_ScriptValue arg;
    arg.setNumber(n);
    v_ScriptKernel_callMethod(thread, &gDriver, "Driver::calls", 1, &arg);
    float result = v_ScriptThread_getResult(thread)->payload.number;
    u_Refcount_deref(thread);
    return result;
}

lua_State* luaState() {
    static lua_State* L = [] {
        lua_State* s = luaL_newstate();
        luaL_openlibs(s);
        luaL_dostring(s, kLua);
        return s;
    }();
    return L;
}

[[gnu::noinline]] double runLua(double n) {
    lua_State* L = luaState();
    lua_getglobal(L, "calls");
    lua_pushnumber(L, n);
    lua_pcall(L, 1, 1, 0);
    double r = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return r;
}

constexpr int kCalls = 10000;

template <class Game>
void Framework(benchmark::State& state) {
    if (!loadScripts()) {
        state.SkipWithError("the script does not compile");
        return;
    }
    auto game = u_RefPtr<qx_Game>::adopt(new Game);
    gGame = static_cast<BenchGame*>(game.get());
    for (auto _ : state) {
        float done = runScript(float(kCalls));
        if (done != float(kCalls)) {
            state.SkipWithError("the script's calls did not all run");
            break;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCalls);
    gGame = nullptr;
}

void Lua(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(runLua(double(kCalls)));
    state.SetItemsProcessed(int64_t(state.iterations()) * kCalls);
}

// The machine's load swings between runs: ours, the kernel alone and Lua
// in turn in every iteration, reporting the median ratios.
void MethodCallsInTurn(benchmark::State& state) {
    if (!loadScripts()) {
        state.SkipWithError("the script does not compile");
        return;
    }
    auto framework = u_RefPtr<qx_Game>::adopt(new BenchGame);
    auto kernel = u_RefPtr<qx_Game>::adopt(new KernelOnlyGame);
    std::vector<double> toLua, toKernel;
    auto seconds = [](auto run) {
        auto start = std::chrono::steady_clock::now();
        run();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    for (auto _ : state) {
        gGame = static_cast<BenchGame*>(framework.get());
        double ours = seconds([] { benchmark::DoNotOptimize(runScript(float(kCalls))); });
        gGame = static_cast<BenchGame*>(kernel.get());
        double floor = seconds([] { benchmark::DoNotOptimize(runScript(float(kCalls))); });
        double lua = seconds([] { benchmark::DoNotOptimize(runLua(double(kCalls))); });
        toLua.push_back(ours / lua);
        toKernel.push_back(ours / floor);
    }
    gGame = nullptr;
    auto median = [](std::vector<double>& v) {
        std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    state.counters["framework/lua"] = median(toLua);
    state.counters["framework/kernel"] = median(toKernel);
}

BENCHMARK(MethodCallsInTurn);
BENCHMARK_TEMPLATE(Framework, BenchGame)->Name("MethodCalls_10000/framework");
BENCHMARK(Lua)->Name("MethodCalls_10000/lua");
BENCHMARK_TEMPLATE(Framework, TextBuildingGame)->Name("MethodCalls_10000/framework_text_per_call");
BENCHMARK_TEMPLATE(Framework, KernelOnlyGame)->Name("MethodCalls_10000/kernel_only");

}  // namespace

BENCHMARK_MAIN();
