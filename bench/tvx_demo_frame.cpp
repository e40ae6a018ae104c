// Frames of the demo level (tools/demo-tvx, built into a scratch folder by
// its make-folder.sh) with a crowd of 200 walkers: the demo's character
// model with its model controller, box bound and walk animation, each going
// round the hall along routes of the navigation map, bumping into the
// others through the collision system.
//
// The goal is a budget, not a peer: the server's frame under 2 ms, and the
// client's CPU share (framework, models, interface) under 3 ms with the
// time spent in the GL driver reported apart. Each row prints its frame
// time beside its budget as counters. After its timed frames the client's
// row counts, in frames of its own, the fragments each pass draws (the
// depth pass, the lights with their masks, the shadow volumes, the layers)
// through occlusion queries around every draw.
//
// The frames are driven in this process through the framework's game
// object and the level scene, as the demo module drives them under the
// launcher, with the same level and the same crowd (tests/modules/tvx/
// demo_walker.h, the demo module's --crowd), one `run` per iteration. In
// process, each frame's own time is measured and nothing else: under the
// launcher a server's frame ends in the wait for its next network tick,
// which would be most of any time taken from outside, and a per-frame
// trace would add its own writes; here the world's own wait is off and the
// benchmark keeps the demo server's tick of 20 ms by waiting outside the
// timing (so each frame moves the crowd as far as the demo's do), and a
// profiler sees the frame's code alone. The server runs alone, and again
// with the demo module's client joined (started by the launcher, as the
// main job starts it), which adds the crowd's replication to a peer. The
// client row loads the demo module itself into this process and runs its
// client through the module's entry points, as the launcher does (a
// client's frame waits for nothing but the framework's zero sleep), joined
// to a server of the demo module with the same crowd started by the
// launcher (one game object lives in a process): the game screen, console,
// display and sound of the demo's client all in its frame. Its GL time is
// what the process spends inside the driver's entry points and the
// buffer swap: this program defines SDL's entry-point lookup and swap
// (bench/gl_timing.h), so the renderer's function table, which binds every
// entry through that lookup, gets a timing wrapper around each of the
// driver's functions; the
// CPU share is the frame's time less that (each wrapped call's own cost,
// some 40 ns for its two clock readings, falls on both sides; `gl_calls`
// says how many a frame makes). The rows with a client need a display (run
// as `bash tools/with-display.sh build/bin/bench_tvx_demo_frame`); without
// one they report why and only the lone server's row runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "bench/gl_timing.h"
#include "engine/render/gl_table.h"
#include "platform/device_forms.h"
#include "platform/module.h"
#include "platform/process.h"
#include "platform/std_streams.h"
#include "tests/modules/tvx/demo_walker.h"
#include "tests/modules/tvx/game_scene_controller.h"
#include "tests/modules/tvx/level_start.h"
#include "tests/support/working_folder.h"
#include "tvx/scene/tests/demo_folders.h"
#include "vorn2/wire_world.h"

namespace {

// The engine library points the standard streams at its log as it loads;
// the report goes where the benchmark was started.
const bool kStreamsBack = (plat::restoreStandardStreams(), true);

constexpr int kCrowd = 200;
constexpr double kServerBudgetMs = 2.0, kClientBudgetMs = 3.0;

using Clock = std::chrono::steady_clock;
double msBetween(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// ---- fragments per pass
//
// In frames that count (none of the timed ones), every draw is wrapped in an
// occlusion query (the fragments that pass the depth and stencil tests)
// and, where the driver has them, a query of the fragment shader's runs
// (the fragments shaded, passing or not: what a pass costs the
// rasteriser), and filed under the pass its state says it belongs to:
// shadow volumes (stencil test on, no colour written), the depth pass (no
// colour written, depth written), the lights (added onto the colour, or
// the mask pass writing destination alpha only), and the layers (the rest:
// ambient and material layers, sky, interface). A stencil clear starts the
// next light. Results are read at the buffer swap.
enum Pass { kDepth, kLights, kVolumes, kLayers, kPasses };

struct FragmentCounter {
    bool counting = false;
    struct Query {
        GLuint passed, shaded;
        Pass pass;
        int light;
    };
    bool shading = false;  // the driver counts the fragment shader's runs
    std::vector<GLuint> pool;
    std::vector<Query> open;  // this frame's, in draw order
    size_t used = 0;
    int light = -1;
    double fragments[kPasses] = {}, shaded[kPasses] = {}, lights = 0, largestLight = 0, frames = 0, screen = 0;

    decltype(&::glGenQueries) genQueries = nullptr;
    decltype(&::glDeleteQueries) deleteQueries = nullptr;
    decltype(&::glBeginQuery) beginQuery = nullptr;
    decltype(&::glEndQuery) endQuery = nullptr;
    decltype(&::glGetQueryObjectuiv) result = nullptr;
    decltype(&::glIsEnabled) isEnabled = nullptr;
    decltype(&::glGetBooleanv) getBooleans = nullptr;
    decltype(&::glGetIntegerv) getIntegers = nullptr;

    Pass passNow() const {
        GLboolean colour[4] = {1, 1, 1, 1}, depth = 1;
        getBooleans(GL_COLOR_WRITEMASK, colour);
        getBooleans(GL_DEPTH_WRITEMASK, &depth);
        const bool noColour = !colour[0] && !colour[1] && !colour[2];
        if (noColour && isEnabled(GL_STENCIL_TEST)) return kVolumes;
        if (noColour && !colour[3]) return depth ? kDepth : kLayers;
        if (noColour) return kLights;  // the light's mask into destination alpha
        if (isEnabled(GL_BLEND)) {
            GLint dst = 0;
            getIntegers(GL_BLEND_DST, &dst);
            if (dst == GL_ONE) return kLights;
        }
        return kLayers;
    }
    // Whether a draw runs under queries (ended by `end`).
    bool begin() {
        if (!counting) return false;
        if (used + 2 > pool.size()) {
            pool.resize(pool.size() + 1024);
            genQueries(1024, pool.data() + pool.size() - 1024);
        }
        const GLuint passed = pool[used++], shadedId = pool[used++];
        const Pass pass = passNow();
        open.push_back({passed, shadedId, pass, pass == kLights ? std::max(light, 0) : -1});
        beginQuery(GL_SAMPLES_PASSED, passed);
        if (shading) beginQuery(GL_FRAGMENT_SHADER_INVOCATIONS, shadedId);
        return true;
    }
    void end(bool begun) {
        if (!begun) return;
        endQuery(GL_SAMPLES_PASSED);
        if (shading) endQuery(GL_FRAGMENT_SHADER_INVOCATIONS);
    }
    void cleared(GLbitfield mask) {
        if (counting && (mask & GL_STENCIL_BUFFER_BIT)) ++light;
    }
    void swapped() {
        if (!counting) return;
        std::vector<double> perLight(size_t(light + 2), 0.0);
        for (const Query& q : open) {
            GLuint n = 0, runs = 0;
            result(q.passed, GL_QUERY_RESULT, &n);
            if (shading) result(q.shaded, GL_QUERY_RESULT, &runs);
            fragments[q.pass] += n;
            shaded[q.pass] += runs;
            if (q.light >= 0) perLight[size_t(q.light)] += shading ? runs : n;
        }
        for (double n : perLight) largestLight = std::max(largestLight, n);
        lights += double(light + 1);
        GLint view[4] = {};
        getIntegers(GL_VIEWPORT, view);
        screen = double(view[2]) * view[3];
        ++frames;
        open.clear();
        used = 0;
        light = -1;
    }
};

FragmentCounter gFragments;
const bool kHooksSet = (gltiming::hooks = {[] { return gFragments.counting; }, [] { return gFragments.begin(); },
                                           [](bool counted) { gFragments.end(counted); },
                                           [](GLbitfield mask) { gFragments.cleared(mask); },
                                           [] { gFragments.swapped(); }},
                        true);

// The counter's own entry points, unwrapped; false when the driver lacks one.
bool setUpFragmentCounter() {
    FragmentCounter& c = gFragments;
    auto entry = [](auto& to, const char* name) {
        to = reinterpret_cast<std::remove_reference_t<decltype(to)>>(gltiming::driverEntry(name));
        return to != nullptr;
    };
    decltype(&::glGetString) getString = nullptr;
    if (!entry(c.genQueries, "glGenQueries") || !entry(c.deleteQueries, "glDeleteQueries") ||
        !entry(c.beginQuery, "glBeginQuery") || !entry(c.endQuery, "glEndQuery") ||
        !entry(c.result, "glGetQueryObjectuiv") || !entry(c.isEnabled, "glIsEnabled") ||
        !entry(c.getBooleans, "glGetBooleanv") || !entry(c.getIntegers, "glGetIntegerv") ||
        !entry(getString, "glGetString"))
        return false;
    const auto* extensions = reinterpret_cast<const char*>(getString(GL_EXTENSIONS));
    c.shading = extensions && std::strstr(extensions, "GL_ARB_pipeline_statistics_query");
    return true;
}

void noTrace(const std::string&) {}

// The demo's game folder, built once.
struct DemoFolder {
    DemoFolders folders{"demo-frame"};
    bool built = folders.build("play");
    std::string root = folders.scratch.path() + "/play", folder = root + "/demogame";
};

DemoFolder& demoFolder() {
    static DemoFolder f;
    return f;
}

// ---- the server

// The demo server in this process; with a port it listens there, as the
// demo module's does.
class ServerGame : public qx_Game {
public:
    explicit ServerGame(int port) : port_(port) {
        server_ = true;
        client_ = false;
        displayEnabled_ = false;
        soundEnabled_ = false;
    }
    // The demo server's level: loaded and started with its scene model.
    bool startServer() override {
        if (port_) {
            setAddress(("vorn2demo://*:" + std::to_string(port_)).c_str());
            if (!qx_Game::startServer()) return false;
        }
        setLevelDirectory("levels");
        if (!startLevel(*this, "levels\\demo\\demo.tv", noTrace)) return false;
        qx_Scene* scene = getScene();
        scene->activate(0, nullptr);
        type_ = demo::newWalkerType(*this, scene);
        const std::vector<demo::Place> places = demo::crowd(kCrowd);
        walkers_.resize(places.size());
        for (size_t i = 0; i < places.size(); ++i)
            if (!walkers_[i].spawn(*this, type_.get(), places[i].start, places[i].goals, noTrace)) ++stuck;
        return true;
    }
    bool createDisplay(int, int, int) override { return true; }
    qx_ModelController* createSceneController(qx_Scene* scene, uint32_t groups) override {
        return new GameSceneController(scene, groups, true);
    }
    wire_ObjectFactory* createObjectFactory() override { return new GameFactory; }
    void observerAdded(wire_Observer* observer) override {
        qx_Game::observerAdded(observer);
        ++observers;
    }
    void ageObjects() override {
        const Clock::time_point start = Clock::now();
        qx_Game::ageObjects();
        ageMs += msBetween(start, Clock::now());
    }
    void serverFrameEnd() override {
        const Clock::time_point start = Clock::now();
        for (demo::Walker& w : walkers_) w.walk();
        walkMs += msBetween(start, Clock::now());
    }
    void preDestroy() override {
        for (demo::Walker& w : walkers_) w.destroy();
        walkers_.clear();
        type_.reset();
        qx_Game::preDestroy();
    }
    int legs() const {
        int n = 0;
        for (const demo::Walker& w : walkers_) n += w.legs();
        return n;
    }

    int stuck = 0, observers = 0;
    double ageMs = 0, walkMs = 0;

private:
    int port_ = 0;
    u_RefPtr<qx_CharacterModelType> type_;
    std::vector<demo::Walker> walkers_;
};

std::string newPort(int row) { return std::to_string(20000 + (int(plat::processId() % 5000) * 4 + row) % 40000); }

// Frames of the server, with the demo's client joined or alone.
void serverFrames(benchmark::State& state, bool withClient) {
    DemoFolder& f = demoFolder();
    if (!f.built) return state.SkipWithError("the demo folder does not build");
    const std::string port = newPort(0);
    InFolder in(f.folder);
    auto game = u_RefPtr<ServerGame>::adopt(new ServerGame(withClient ? std::atoi(port.c_str()) : 0));
    if (!game->init(withClient ? "--game demogame --tp local" : "--game demogame --tp none"))
        return state.SkipWithError("the server does not start");
    // The world's own wait for its next tick is off; the frames keep the
    // demo server's tick of 20 ms by waiting here, outside the timing, so
    // that each frame moves the crowd as far as one of the demo's does.
    wire_World_setTimer(game->world(), 0, true);
    Clock::time_point next = Clock::now();
    auto frame = [&] {
        std::this_thread::sleep_until(next);
        next += std::chrono::milliseconds(20);
        const Clock::time_point start = Clock::now();
        game->run();
        return msBetween(start, Clock::now());
    };
    plat::Process client;
    if (withClient) {
        // The demo module's client, which stays until its server goes.
        const std::string command = std::string(VORN_BIN_DIR) + "/run --game demogame --windowed --tick 0.02 "
                                    "--menu 0 --frames 1000000 --trace client.txt --tp local "
                                    "--connect vorn2demo://x@local::localhost --port " + port;
        if (!startIn(f.root, command, client)) return state.SkipWithError("no client");
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(120);
        while (Clock::now() < deadline && game->observers == 0) frame();
        if (game->observers == 0) state.SkipWithError("the client does not join");
        // The crowd's creation sent.
        for (int i = 0; i < 150; ++i) frame();
    }
    // The crowd under way: routes planned, animations and bounds settled.
    for (int i = 0; i < 20; ++i) frame();
    game->ageMs = game->walkMs = 0;
    const int legs = game->legs();
    double ms = 0;
    if (!withClient || game->observers > 0)
        for (auto _ : state) {
            const double took = frame();
            ms += took;
            state.SetIterationTime(took / 1000);
        }
    const double frames = double(std::max<int64_t>(1, state.iterations()));
    state.counters["frame_ms"] = ms / frames;
    state.counters["budget_ms"] = kServerBudgetMs;
    state.counters["age_ms"] = game->ageMs / frames;
    state.counters["walk_ms"] = game->walkMs / frames;
    state.counters["walkers"] = kCrowd - game->stuck;
    state.counters["legs_ended"] = game->legs() - legs;
    state.counters["observers"] = game->observers;
    if (withClient) {
        // The client quits once its server has gone.
        game->requestQuit();
        for (int i = 0; i < 500 && game->run() == 0; ++i) {
        }
        plat::waitProcess(client);
    }
    game->uninit();
}

void BM_ServerFrame(benchmark::State& state) { serverFrames(state, false); }
// One call of a fixed number of frames: the set-up is not repeated.
BENCHMARK(BM_ServerFrame)->Unit(benchmark::kMillisecond)->Iterations(500)->UseManualTime();

// The same with the demo's client joined, as the main job runs it: the
// crowd's replication to one peer in each frame too. Needs a display, as
// the client draws.
void BM_ServerFrameWithClient(benchmark::State& state) {
    plat::selectDeviceForm(plat::DeviceForm::automatic);
    if (plat::deviceForm() != plat::DeviceForm::real) return state.SkipWithError("no display");
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    serverFrames(state, true);
}
BENCHMARK(BM_ServerFrameWithClient)->Unit(benchmark::kMillisecond)->Iterations(500)->UseManualTime();

// ---- the client

// The demo module's client, loaded into this process and run through its
// entry points as the launcher runs it (its frame's only wait is the
// framework's zero sleep): its game screen, sound and all.
struct DemoModule {
    plat::Module library = plat::loadModule("demogame.dll");
    using Init = const char* (*)(const char*);
    using Run = int (*)();
    using Uninit = void (*)();
    Init init = library ? reinterpret_cast<Init>(plat::findSymbol(library, "rules_init")) : nullptr;
    Run run = library ? reinterpret_cast<Run>(plat::findSymbol(library, "rules_run")) : nullptr;
    Uninit uninit = library ? reinterpret_cast<Uninit>(plat::findSymbol(library, "rules_uninit")) : nullptr;
    ~DemoModule() {
        if (library) plat::freeModule(library);
    }
};

void BM_ClientFrame(benchmark::State& state) {
    plat::selectDeviceForm(plat::DeviceForm::automatic);
    if (plat::deviceForm() != plat::DeviceForm::real) return state.SkipWithError("no display");
    DemoFolder& f = demoFolder();
    if (!f.built) return state.SkipWithError("the demo folder does not build");
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    const std::string port = newPort(1);
    std::remove((f.folder + "/server.txt").c_str());
    std::remove((f.folder + "/client.txt").c_str());
    plat::Process server;
    const std::string command = std::string(VORN_BIN_DIR) + "/run --game demogame --server --tick 0.02 --frames 30 "
                                "--trace server.txt --tp local --port " + port + " --crowd " + std::to_string(kCrowd);
    if (!startIn(f.root, command, server)) return state.SkipWithError("no server");
    // A loaded machine may take its time over the start and the crowd.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(120);
    if (!waitForLine(f.folder + "/server.txt", "listening")) return state.SkipWithError("the server does not listen");
    {
        InFolder in(f.folder);
        DemoModule module;
        const std::string parameters = "--game demogame --windowed --tick 0.02 --menu 0 --frames 1000000 --crowd " +
                                       std::to_string(kCrowd) + " --trace client.txt --tp local --connect "
                                       "vorn2demo://x@local::localhost --port " + port;
        if (!module.init || !module.run || !module.uninit || !module.init(parameters.c_str())) {
            state.SkipWithError("the demo client does not start");
        } else {
            // The level and the whole crowd in before the timing starts.
            bool running = true;
            while (running && Clock::now() < deadline &&
                   readText(f.folder + "/client.txt").find("crowd of ") == std::string::npos)
                running = (module.run() & 2) == 0;
            for (int i = 0; running && i < 100; ++i) running = (module.run() & 2) == 0;
            if (running && readText(f.folder + "/client.txt").find("crowd of ") != std::string::npos) {
                double ms = 0;
                gltiming::nanoseconds = 0;
                gltiming::calls = 0;
                for (auto _ : state) {
                    const Clock::time_point start = Clock::now();
                    module.run();
                    ms += msBetween(start, Clock::now());
                }
                const double frames = double(state.iterations());
                const double gl = gltiming::nanoseconds / 1e6 / frames;
                state.counters["frame_ms"] = ms / frames;
                state.counters["gl_ms"] = gl;
                state.counters["cpu_ms"] = ms / frames - gl;
                state.counters["cpu_budget_ms"] = kClientBudgetMs;
                state.counters["walkers"] = kCrowd;
                // Each call's two clock readings (some 40 ns) count on both sides.
                state.counters["gl_calls"] = double(gltiming::calls) / frames;
                // Then, untimed, the fragments each pass draws.
                if (setUpFragmentCounter()) {
                    FragmentCounter& c = gFragments;
                    c.counting = true;
                    for (int i = 0; i < 60 && (module.run() & 2) == 0; ++i) {
                    }
                    c.counting = false;
                    const double n = std::max(1.0, c.frames);
                    const char* names[kPasses] = {"depth", "lights", "volumes", "layers"};
                    double passed = 0, shaded = 0;
                    for (int p = 0; p < kPasses; ++p) {
                        state.counters[std::string("passed_") + names[p]] = c.fragments[p] / n;
                        passed += c.fragments[p] / n;
                        if (!c.shading) continue;
                        state.counters[std::string("shaded_") + names[p]] = c.shaded[p] / n;
                        shaded += c.shaded[p] / n;
                    }
                    state.counters["passed"] = passed;
                    if (c.shading) state.counters["shaded"] = shaded;
                    state.counters["shaded_per_pixel"] = c.screen > 0 ? (c.shading ? shaded : passed) / c.screen : 0;
                    state.counters["lights"] = c.lights / n;
                    state.counters["fragments_largest_light"] = c.largestLight;
                    if (!c.pool.empty()) c.deleteQueries(GLsizei(c.pool.size()), c.pool.data());
                    c.pool.clear();
                }
            } else {
                state.SkipWithError("the client sees no crowd");
            }
            // Its server goes once it has left.
            module.uninit();
        }
    }
    plat::waitProcess(server);
}
BENCHMARK(BM_ClientFrame)->Unit(benchmark::kMillisecond)->Iterations(600);

}  // namespace

BENCHMARK_MAIN();
