// The script interpreter against Lua 5.4 on the same workloads, each
// written in both languages: a numeric loop with a remainder, recursive
// calls, method calls on a native object, and the loop and the recursion
// again sleeping every few hundred passes as game scripts do (resumed by the
// kernel's update; coroutines yielding at the same points in Lua). Both objects find their
// methods as a game's objects do: "Class::method" through the kernel, which
// looks for a script function and then for a registered native method.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <lua.hpp>
#include <string>
#include <unordered_map>

#include "engine/runtime/shared/script_value.h"
#include "tests/support/memory_sink.h"
#include "vorn2/parse.h"
#include "vorn2/refcount.h"
#include "vorn2/script.h"

namespace {

const char kScript[] = R"(
float Obj::loop(float n) {
    float s, i;
    s = 0;
    i = 0;
    while (i < n) {
        s += i % 7;
        i += 1;
    }
    return s;
}

float Obj::fib(float n) {
    if (n < 2) return n;
    return fib(n - 1) + fib(n - 2);
}

float Obj::sleepyLoop(float n) {
    float s, i;
    s = 0;
    i = 0;
    while (i < n) {
        s += i % 7;
        i += 1;
        if (i % 256 == 0) sleep;
    }
    return s;
}

float Obj::sleepyFib(float n) {
    if (n < 2) return n;
    if (n == 10) sleep;
    return sleepyFib(n - 1) + sleepyFib(n - 2);
}

float Obj::calls(float n) {
    float i;
    i = 0;
    while (i < n) {
        counter->add(1);
        i += 1;
    }
    return counter->total();
}
)";

const char kLua[] = R"(
function loop(n)
    local s, i = 0, 0
    while i < n do
        s = s + i % 7
        i = i + 1
    end
    return s
end

function fib(n)
    if n < 2 then return n end
    return fib(n - 1) + fib(n - 2)
end

function sleepyLoop(n)
    local s, i = 0, 0
    while i < n do
        s = s + i % 7
        i = i + 1
        if i % 256 == 0 then coroutine.yield() end
    end
    return s
end

function sleepyFib(n)
    if n < 2 then return n end
    if n == 10 then coroutine.yield() end
    return sleepyFib(n - 1) + sleepyFib(n - 2)
end

function calls(n)
    local i = 0
    while i < n do
        counter:add(1)
        i = i + 1
    end
    return counter:total()
end
)";

// A game object's script entry: its methods are "<Class>::<method>", script
// functions or native methods registered under that name. As the game's
// objects do, it makes each full name once and keeps it (in the kernel's
// kept names, which the kernel knows by their address).
class KeptNames {
public:
    explicit KeptNames(const char* className) : className_(className) {}
    const char* fullName(const char* method) {
        Front& front = front_[(std::uintptr_t(method) * 0x9E3779B97F4A7C15ull) >> 58];
        // Scripts' method names are kept too: their address alone confirms them.
        if (front.key == method && (front.kept || std::strcmp(front.method->c_str(), method) == 0)) return front.full;
        return lookUp(method, front);
    }

private:
    struct Front {
        const char* key = nullptr;
        const std::string* method = nullptr;
        const char* full = nullptr;
        bool kept = false;
    };
    [[gnu::noinline]] const char* lookUp(const char* method, Front& front) {
        auto [it, made] = byMethod_.try_emplace(method);
        if (made) it->second = v_ScriptKernel_keepName((className_ + "::" + method).c_str());
        front = {method, &it->first, it->second, v_ScriptKernel_keepName(method) == method};
        return it->second;
    }
    std::string className_;
    std::array<Front, 64> front_{};
    std::unordered_map<std::string, const char*> byMethod_;
};

template <const char* kClass>
KeptNames gNames{kClass};

template <const char* kClass>
bool callAs(v_ScriptObject* o, const char* method, int count, v_ScriptValue* args, v_ScriptThread** thread) {
    const char* full = gNames<kClass>.fullName(method);
    return full && v_ScriptKernel_callMethod(*thread, o, full, count, args);
}

void noRef(v_ScriptObject*) {}
bool notDead(v_ScriptObject*) { return false; }
bool noValue(v_ScriptObject*, v_ScriptValue*, const char*) { return false; }
bool noSet(v_ScriptObject*, const char*, v_ScriptValue*) { return false; }
bool noType(v_ScriptObject*, const char*) { return false; }

constexpr char kCounterClass[] = "Counter";
constexpr char kSelfClass[] = "Obj";

// The native object of the method-call workload.
struct Counter {
    v_ScriptObject script{&kTable};
    double total = 0;
    static Counter* of(v_ScriptObject* o) { return reinterpret_cast<Counter*>(o); }
    static bool add(v_ScriptObject* o, int count, v_ScriptValue* args, v_ScriptThread**) {
        if (count != 1) return false;
        of(o)->total += args[0].payload.number;
        return true;
    }
    static bool getTotal(v_ScriptObject* o, int, v_ScriptValue*, v_ScriptThread** thread) {
        v_ScriptThread_getResult(*thread)->setNumber(float(of(o)->total));
        return true;
    }
    static constexpr v_ScriptObjectTable kTable = {noRef, noRef, notDead, callAs<kCounterClass>,
                                                   noValue, noSet, noType};
};

Counter gCounter;

// Self of the scripts: its methods are the script functions "Obj::<name>";
// "counter" names the native object.
struct Self {
    v_ScriptObject script{&kTable};
    static bool getValue(v_ScriptObject*, v_ScriptValue* result, const char* name) {
        if (std::strcmp(name, "counter") != 0) return false;
        result->setObject(&gCounter.script);
        return true;
    }
    static constexpr v_ScriptObjectTable kTable = {noRef, noRef, notDead, callAs<kSelfClass>,
                                                   getValue, noSet, noType};
};

Self gSelf;

bool loadScripts() {
    static bool loaded = [] {
        v_ScriptKernel_initialize();
        v_ScriptKernel_setLimit("steps", 1 << 30);
        v_ScriptObject_registerMethodFunction("Counter::add", Counter::add);
        v_ScriptObject_registerMethodFunction("Counter::total", Counter::getTotal);
        MemorySink sink;
        return sink.compile(kScript, int32_t(sizeof kScript - 1), "bench", 0, 2) &&
               loadCompiledFunctions(sink.data) >= 0;
    }();
    return loaded;
}

// Not inlined, so that an instruction counter can be pointed at one run.
[[gnu::noinline]] float runScript(const char* name, float n) {
    v_ScriptThread* thread = *v_ScriptKernel_newThread();
    v_ScriptValue arg;
    arg.setNumber(n);
    v_ScriptKernel_callMethod(thread, &gSelf.script, name, 1, &arg);
    float result = v_ScriptThread_getResult(thread)->payload.number;
    u_Refcount_deref(thread);
    return result;
}

// The same, on a thread that sleeps: resumed by the kernel's update, once
// a frame as a game's scripts are, until it ends.
[[gnu::noinline]] float runSleepingScript(const char* name, float n) {
    v_ScriptThread* thread = *v_ScriptKernel_newThread();
    v_ScriptValue arg;
    arg.setNumber(n);
    v_ScriptKernel_callMethod(thread, &gSelf.script, name, 1, &arg);
    while (v_ScriptThread_getState(thread) == V_SCRIPT_THREAD_WAITING) v_ScriptKernel_update();
    float result = v_ScriptThread_getResult(thread)->payload.number;
    u_Refcount_deref(thread);
    return result;
}

int luaAdd(lua_State* L) {
    gCounter.total += lua_tonumber(L, 2);
    return 0;
}
int luaTotal(lua_State* L) {
    lua_pushnumber(L, gCounter.total);
    return 1;
}

lua_State* luaState() {
    static lua_State* L = [] {
        lua_State* s = luaL_newstate();
        luaL_openlibs(s);
        luaL_dostring(s, kLua);
        // counter: a table whose methods are C functions.
        lua_newtable(s);
        lua_pushcfunction(s, luaAdd);
        lua_setfield(s, -2, "add");
        lua_pushcfunction(s, luaTotal);
        lua_setfield(s, -2, "total");
        lua_setglobal(s, "counter");
        return s;
    }();
    return L;
}

[[gnu::noinline]] double runLua(const char* name, double n) {
    lua_State* L = luaState();
    lua_getglobal(L, name);
    lua_pushnumber(L, n);
    lua_pcall(L, 1, 1, 0);
    double r = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return r;
}

// The function on a new coroutine, resumed until it returns.
[[gnu::noinline]] double runLuaCoroutine(const char* name, double n) {
    lua_State* L = luaState();
    lua_State* co = lua_newthread(L);
    lua_getglobal(co, name);
    lua_pushnumber(co, n);
    int results = 0;
    int status = lua_resume(co, L, 1, &results);
    while (status == LUA_YIELD) {
        lua_pop(co, results);
        status = lua_resume(co, L, 0, &results);
    }
    double r = status == LUA_OK ? lua_tonumber(co, -1) : 0.0;
    lua_pop(L, 1);
    return r;
}

void Script(benchmark::State& state, const char* name, float n) {
    if (!loadScripts()) {
        state.SkipWithError("the script does not compile");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(runScript(name, n));
}

void Lua(benchmark::State& state, const char* name, double n) {
    for (auto _ : state) benchmark::DoNotOptimize(runLua(name, n));
}

BENCHMARK_CAPTURE(Script, NumericLoop_10000, "Obj::loop", 10000.0f);
BENCHMARK_CAPTURE(Lua, NumericLoop_10000, "loop", 10000.0);
BENCHMARK_CAPTURE(Script, RecursiveFib_15, "Obj::fib", 15.0f);
BENCHMARK_CAPTURE(Lua, RecursiveFib_15, "fib", 15.0);
// Each sleeping run must answer what the same function answers awake.
void SleepingScript(benchmark::State& state, const char* name, const char* awake, float n) {
    if (!loadScripts()) {
        state.SkipWithError("the script does not compile");
        return;
    }
    if (runSleepingScript(name, n) != runScript(awake, n)) return state.SkipWithError("a sleeping run answers otherwise");
    for (auto _ : state) benchmark::DoNotOptimize(runSleepingScript(name, n));
}

void LuaCoroutine(benchmark::State& state, const char* name, const char* awake, double n) {
    if (runLuaCoroutine(name, n) != runLua(awake, n)) return state.SkipWithError("a coroutine answers otherwise");
    for (auto _ : state) benchmark::DoNotOptimize(runLuaCoroutine(name, n));
}

BENCHMARK_CAPTURE(Script, NativeMethodCalls_10000, "Obj::calls", 10000.0f);
BENCHMARK_CAPTURE(Lua, NativeMethodCalls_10000, "calls", 10000.0);
// Sleeping every 256 passes of the loop, and at every call of fib(10)
// (8 in a run of 1,973 calls), beside coroutines yielding at the same points.
BENCHMARK_CAPTURE(SleepingScript, SleepingLoop_10000, "Obj::sleepyLoop", "Obj::loop", 10000.0f);
BENCHMARK_CAPTURE(LuaCoroutine, SleepingLoop_10000, "sleepyLoop", "loop", 10000.0);
BENCHMARK_CAPTURE(SleepingScript, SleepingFib_15, "Obj::sleepyFib", "Obj::fib", 15.0f);
BENCHMARK_CAPTURE(LuaCoroutine, SleepingFib_15, "sleepyFib", "fib", 15.0);

}  // namespace

BENCHMARK_MAIN();
