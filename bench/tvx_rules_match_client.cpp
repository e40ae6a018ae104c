// The game's client frame at 640 x 480 on the machine's GL (Mesa's
// llvmpipe under Xvfb here), in this process through the module's entry
// points: the game folder (tools/game-tvx, built into a scratch folder),
// "play level1" from the client as its level page runs it, on a background
// server that is this build's launcher (the game would start the program it
// runs in, this benchmark), and 8 bots its settings add; once the player is
// in the level, 600 frames are timed. The goal is 60
// frames a second or more with the fragment-program kit (the driver's
// choice) and each other kit measured beside it: the kit is the one
// VORN_RENDER_KIT forces (bench/match_client_kits.sh runs all four side by
// side), named in the row's label, and LP_NUM_THREADS is reported.
//
// The frame's GL time is what the process spends inside the driver's
// entry points and the buffer swap (bench/gl_timing.h), its CPU share the
// rest, as the demo frame benchmark reports them. A player that never
// reaches the level ends the row with an error. Needs a display (run as
// `bash tools/with-display.sh build/bin/bench_tvx_rules_match_client`).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/gl_timing.h"
#include "bench/match_game_folder.h"
#include "platform/device_forms.h"
#include "platform/process.h"
#include "platform/process_server.h"
#include "platform/std_streams.h"
#include "tests/support/working_folder.h"
#include "tvx/framework/tools.h"
#include "tvx/interface/intro.h"
#include "tvx/players/tvx_player.h"
#include "tvx/rules/tvx_game.h"
#include "vorn2/refcount.h"
#include "vorn2/runtime.h"

namespace {

const bool kStreamsBack = (plat::restoreStandardStreams(), true);

constexpr int kBots = 8;
constexpr double kGoalFramesPerSecond = 60;

// The client, whose background server is this build's launcher.
class LauncherClient : public tvx_Game {
public:
    bool launchServerProcess(const std::vector<std::string>& arguments) override {
        std::vector<std::string> launcher = arguments;
        launcher[0] = std::string(VORN_BIN_DIR) + "/run";
        int ready = -1;
        if (plat::startProgram(launcher, "..", server, &ready) != 0) return false;
        return plat::waitReady(ready, 60000);
    }
    plat::Process server;
};

using Clock = std::chrono::steady_clock;
double msBetween(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

void BM_MatchClientFrame(benchmark::State& state) {
    plat::selectDeviceForm(plat::DeviceForm::automatic);
    if (plat::deviceForm() != plat::DeviceForm::real) return state.SkipWithError("no display");
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    MatchGameFolder& f = matchGameFolder();
    if (!f.built) return state.SkipWithError("the game folder does not build");
    const char* kit = std::getenv("VORN_RENDER_KIT");
    state.SetLabel(kit && *kit ? std::string("kit ") + kit : "the driver's kit");
    {
        // The client's own background server adds the bots at its start.
        std::ofstream bots(f.folder + "/settings/autoprocess.cfg");
        bots << "maxconnect 2\n";
        for (int i = 1; i <= kBots; ++i) bots << "addbot bot" << i << (i % 2 ? ",player" : ",Raider") << ",hunter\n";
    }
    InFolder in(f.folder);
    vorn_set_game_path(f.folder.c_str());
    Tools::init();
    auto* game = new LauncherClient;
    if (!game->isBound()) {
        delete game;
        return state.SkipWithError("no client");
    }
    u_Refcount_ref(game->engine);
    auto end = [&] {
        game->uninit();
        plat::Process server = game->server;
        u_Refcount_deref(game->engine);
        if (server.pid > 0) plat::stopProcess(server, 30000);
        vorn_set_game_path("");
    };
    // Over the local transport, as a player's client plays alone.
    if (!game->init("--game tvx --tp local --tick 0.02 --cp 0 --connect --map --load --playername Bench "
                    "--playermodel --password --process 0 --server 0 --windowed 1")) {
        end();
        return state.SkipWithError("no client");
    }
    if (auto* intro = dynamic_cast<tvx_Intro*>(game->findInterfaceItem("intro"))) intro->finish();
    game->executeCommand("play level1");
    // The player in the level (a loaded machine may take its time), the
    // main menu closed as the player would, then settled.
    bool running = true;
    auto spawned = [&] {
        tvx_Player* p = game->localPlayer();
        return p && p->state() && p->state()->rulesState == tvx_Player::kPlaying;
    };
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(90);
    while (running && !spawned() && Clock::now() < deadline) running = (game->run() & 2) == 0;
    game->showMainMenu(false);
    for (int i = 0; running && i < 100; ++i) running = (game->run() & 2) == 0;
    if (!running || !spawned()) {
        end();
        return state.SkipWithError("the player did not reach the level");
    }
    double ms = 0;
    gltiming::nanoseconds = 0;
    gltiming::calls = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        game->run();
        ms += msBetween(start, Clock::now());
    }
    const double frames = double(std::max<int64_t>(1, state.iterations()));
    const double gl = gltiming::nanoseconds / 1e6 / frames;
    state.counters["frame_ms"] = ms / frames;
    state.counters["frames_per_second"] = ms > 0 ? 1000 * frames / ms : 0;
    state.counters["goal_frames_per_second"] = kGoalFramesPerSecond;
    state.counters["gl_ms"] = gl;
    state.counters["cpu_ms"] = ms / frames - gl;
    state.counters["gl_calls"] = double(gltiming::calls) / frames;
    state.counters["level"] = game->hasScene() ? 1 : 0;
    state.counters["players"] = double(game->players().size());
    const char* threads = std::getenv("LP_NUM_THREADS");
    state.counters["lp_num_threads"] = threads ? std::atof(threads) : -1;
    end();
}
BENCHMARK(BM_MatchClientFrame)->Unit(benchmark::kMillisecond)->Iterations(600);

}  // namespace

BENCHMARK_MAIN();
