// Compile time of a large generated source: the script compiler against the
// Lua 5.4 compiler (what luac runs, called in-process on the same kind of
// source), each on its own and both in turn, and the description compiler on
// a large description file.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <lua.hpp>
#include <string>
#include <vector>

#include "tests/support/memory_sink.h"
#include "vorn2/parse.h"

namespace {

constexpr int kFunctions = 2000;

// The same functions in both languages: a loop, a branch, calls and
// arithmetic in each.
const std::string& scriptSource() {
    static std::string s = [] {
        std::string out;
        for (int i = 0; i < kFunctions; ++i) {
            std::string n = std::to_string(i);
            out += "float Obj::work" + n + "(float a, float b) {\n";
            out += "    float s, i;\n    s = 0;\n    i = 0;\n";
            out += "    while (i < a) {\n        s += i * b - 3 / (i + 1);\n        i += 1;\n    }\n";
            out += "    if (s > 100) {\n        s = helper(s, \"text " + n + "\");\n    } else {\n";
            out += "        s = obj->method(s, b, 2.5);\n    }\n    return s;\n}\n\n";
        }
        return out;
    }();
    return s;
}

const std::string& luaSource() {
    static std::string s = [] {
        std::string out;
        for (int i = 0; i < kFunctions; ++i) {
            std::string n = std::to_string(i);
            out += "function work" + n + "(a, b)\n";
            out += "    local s, i\n    s = 0\n    i = 0\n";
            out += "    while i < a do\n        s = s + i * b - 3 / (i + 1)\n        i = i + 1\n    end\n";
            out += "    if s > 100 then\n        s = helper(s, \"text " + n + "\")\n    else\n";
            out += "        s = obj:method(s, b, 2.5)\n    end\n    return s\nend\n\n";
        }
        return out;
    }();
    return s;
}

const std::string& descriptionSource() {
    static std::string s = [] {
        std::string out;
        for (int i = 0; i < kFunctions; ++i) {
            std::string n = std::to_string(i);
            out += "@Model \"m" + n + "\" {\n    mesh = \"models/m" + n + ".mesh\"\n    scale = 1.5\n";
            out += "    offset(0, -2.25, " + n + ")\n    @Skin { texture = \"t" + n + ".tga\" alpha = true }\n}\n";
        }
        return out;
    }();
    return s;
}

void compileOurs(benchmark::State& state, const std::string& source, int mode) {
    for (auto _ : state) {
        MemorySink sink;
        sink.data.reserve(source.size());
        bool ok = sink.compile(source.data(), int32_t(source.size()), "bench", 0, mode);
        if (!ok) {
            state.SkipWithError("the source does not compile");
            return;
        }
        benchmark::DoNotOptimize(sink.data.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
}

void CompileScript(benchmark::State& state) { compileOurs(state, scriptSource(), 2); }
BENCHMARK(CompileScript)->Unit(benchmark::kMillisecond);

void CompileLua(benchmark::State& state) {
    const std::string& source = luaSource();
    lua_State* L = luaL_newstate();
    for (auto _ : state) {
        if (luaL_loadbufferx(L, source.data(), source.size(), "bench", "t") != LUA_OK) {
            state.SkipWithError(lua_tostring(L, -1));
            break;
        }
        lua_pop(L, 1);
    }
    lua_close(L);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
}
BENCHMARK(CompileLua)->Unit(benchmark::kMillisecond);

// Both compilers in turn in every iteration, each timed on its own; the
// median of the pairs' ratios (ours / Lua's) holds steady while the load of
// a shared machine swings between one benchmark and the next.
void CompileScriptBesideLua(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const std::string& ours = scriptSource();
    const std::string& lua = luaSource();
    lua_State* L = luaL_newstate();
    std::vector<double> ratios;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        MemorySink sink;
        sink.data.reserve(ours.size());
        if (!sink.compile(ours.data(), int32_t(ours.size()), "bench", 0, 2)) {
            state.SkipWithError("the source does not compile");
            break;
        }
        benchmark::DoNotOptimize(sink.data.data());
        Clock::time_point middle = Clock::now();
        if (luaL_loadbufferx(L, lua.data(), lua.size(), "bench", "t") != LUA_OK) {
            state.SkipWithError(lua_tostring(L, -1));
            break;
        }
        lua_pop(L, 1);
        Clock::time_point end = Clock::now();
        ratios.push_back(std::chrono::duration<double>(middle - start).count() /
                         std::chrono::duration<double>(end - middle).count());
    }
    lua_close(L);
    if (!ratios.empty()) {
        auto mid = ratios.begin() + std::ptrdiff_t(ratios.size() / 2);
        std::nth_element(ratios.begin(), mid, ratios.end());
        state.counters["ours/lua"] = *mid;
    }
}
BENCHMARK(CompileScriptBesideLua)->Unit(benchmark::kMillisecond);

void CompileDescription(benchmark::State& state) { compileOurs(state, descriptionSource(), 0); }
BENCHMARK(CompileDescription)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
