// A client's frame of 30 held key bindings (one per player input) run
// through the game's console, beside Lua 5.4 calling the same 30 C handlers
// by name from a table. Ours is the whole way a binding goes: the binding
// list's run, the console's parse of each line ("fwd 1"), the name's lookup
// ignoring case and the handler chain. Counted with each: the heap
// allocations per frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <lua.hpp>
#include <string>
#include <vector>

#include "platform/std_streams.h"
#include "tvx/interface/key_names.h"
#include "tvx/rules/tvx_game.h"

namespace {

const bool kStreamsBack = (plat::restoreStandardStreams(), true);

std::atomic<long> gAllocations{0};

}  // namespace

// Every allocation of the game module and the engine goes through the
// shared allocator: counted here in its place.
extern "C" void* krell_alloc(std::size_t size) {
    ++gAllocations;
    return std::malloc(size ? size : 1);
}
extern "C" void krell_free(void* block) { std::free(block); }

namespace {

const char* const kInputs[] = {
    "fwd",     "back",    "left",    "right",   "crouch",  "fire1",   "fire2",    "lup",          "ldown", "lright",
    "lleft",   "fast",    "jump",    "zoom",    "nextweapon", "prevweapon", "weapon0", "weapon1", "weapon2",
    "weapon3", "weapon4", "weapon5", "weapon6", "weapon7", "weapon8", "weapon9", "weapon10", "weapon11",
    "reloadweapon", "use",
};
static_assert(std::size(kInputs) == kActionCount);

// Keys a to z and 0 to 3, one per input.
const char* const kKeys[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o",
                             "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "0", "1", "2", "3"};

// A client's game object with its command lists and no start-up.
class BindingGame : public tvx_Game {
public:
    BindingGame() {
        client_ = true;
        installCommandLists();
        initKeyNames();
        for (size_t i = 0; i < std::size(kInputs); ++i)
            bindKey((std::string(kKeys[i]) + " +" + kInputs[i]).c_str());
    }
    // Every key is held.
    void frame() {
        keyBindings().run([](void*, int32_t) { return true; },
                          [](void* game, const char* line) { static_cast<BindingGame*>(game)->executeCommand(line); },
                          this);
    }
    bool createDisplay(int, int, int) override { return false; }
};

// The console's handler of a name, called from Lua with its number.
int luaHandler(lua_State* L) {
    auto* record = static_cast<v_ConsoleHandlerRecord*>(lua_touserdata(L, lua_upvalueindex(1)));
    const char* name = lua_tostring(L, lua_upvalueindex(2));
    const v_ConsoleValue value{float(lua_tonumber(L, 1)), nullptr};
    v_ConsoleResult result;
    result.number = v_Console::kNoValue;
    result.text[0] = '\0';
    const v_ConsoleCall call{name, name, 0, record, record->next};
    lua_pushboolean(L, record->handler(call, &value, result));
    return 1;
}

const char kLua[] = R"(
names = {}
function frame()
    for i = 1, #names do
        handlers[names[i]](1)
    end
end
)";

// Lua's allocations counted as ours are.
void* luaAllocate(void*, void* block, size_t, size_t size) {
    if (size == 0) {
        std::free(block);
        return nullptr;
    }
    ++gAllocations;
    return std::realloc(block, size);
}

lua_State* luaState(tvx_Game& game) {
    lua_State* L = lua_newstate(luaAllocate, nullptr);
    luaL_openlibs(L);
    luaL_dostring(L, kLua);
    lua_newtable(L);
    lua_getglobal(L, "names");
    for (size_t i = 0; i < std::size(kInputs); ++i) {
        lua_pushlightuserdata(L, game.gameConsole().findCommand(kInputs[i]));
        lua_pushstring(L, kInputs[i]);
        lua_pushcclosure(L, luaHandler, 2);
        lua_setfield(L, -3, kInputs[i]);
        lua_pushstring(L, kInputs[i]);
        lua_rawseti(L, -2, lua_Integer(i + 1));
    }
    lua_pop(L, 1);
    lua_setglobal(L, "handlers");
    return L;
}

void luaFrame(lua_State* L) {
    lua_getglobal(L, "frame");
    lua_pcall(L, 0, 0, 0);
}

template <class Run>
void frames(benchmark::State& state, Run run) {
    run();  // the press frame; the held frames follow
    const long before = gAllocations;
    for (auto _ : state) run();
    state.counters["allocations_per_frame"] = double(gAllocations - before) / double(state.iterations());
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kActionCount));
}

void Console(benchmark::State& state) {
    auto game = u_RefPtr<BindingGame>::adopt(new BindingGame);
    frames(state, [&] { game->frame(); });
    if (game->action(kActionUse).value != 1) state.SkipWithError("the bindings did not run");
}

void Lua(benchmark::State& state) {
    auto game = u_RefPtr<BindingGame>::adopt(new BindingGame);
    lua_State* L = luaState(*game);
    frames(state, [&] { luaFrame(L); });
    if (game->action(kActionUse).value != 1) state.SkipWithError("Lua's calls did not run");
    lua_close(L);
}

// The machine's load swings between runs: both in turn in every
// iteration, reporting the median ratio.
void BindingsInTurn(benchmark::State& state) {
    auto game = u_RefPtr<BindingGame>::adopt(new BindingGame);
    lua_State* L = luaState(*game);
    game->frame();
    luaFrame(L);
    auto seconds = [](auto run) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 100; ++i) run();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    std::vector<double> toLua;
    for (auto _ : state) {
        const double ours = seconds([&] { game->frame(); });
        const double lua = seconds([&] { luaFrame(L); });
        toLua.push_back(ours / lua);
    }
    std::nth_element(toLua.begin(), toLua.begin() + long(toLua.size() / 2), toLua.end());
    state.counters["console_to_lua"] = toLua[toLua.size() / 2];
    lua_close(L);
}

BENCHMARK(Console);
BENCHMARK(Lua);
BENCHMARK(BindingsInTurn);

}  // namespace

BENCHMARK_MAIN();
