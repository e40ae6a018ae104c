// Frames of the scene benchmark's level (levelbuild --benchmark: 50 rooms,
// 100 lights, 200 crates) at 640x480 through the scene exports, with a
// camera walking along the middle row. Side by side in one run: the whole
// frame on the GL driver (Mesa's software renderer under Xvfb), and the
// same frames with every GL call going to a recorder, which leaves the
// CPU share: portal traversal and visibility (beginRender) and queueing
// with the queue's walk (render). GL time is the difference. Needs a
// display; run as `bash tools/with-display.sh build/bin/bench_static_level_frame`.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/render/gl_table.h"
#include "engine/render/tests/recording_gl.h"
#include "tests/support/scene_camera.h"
#include "tests/support/scratch_folder.h"
#include "platform/device_forms.h"
#include "platform/files.h"
#include "platform/window.h"
#include "tools/levelkit/level_archive.h"
#include "tools/levelkit/level_benchmark.h"
#include "vorn2/engine.h"
#include "vorn2/runtime.h"
#include "vorn2/scene.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;

// An 8 x 8 TGA of one colour.
bool writeTexture(const std::string& path, uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> bytes(18, 0);
    bytes[2] = 2;
    bytes[12] = 8, bytes[14] = 8, bytes[16] = 24;
    for (int i = 0; i < 64; ++i) bytes.insert(bytes.end(), {b, g, r});
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out.flush());
}

// Grey rooms, orange crates and white light filters, from a game folder of
// the benchmark's own.
const char* kMaterials =
    "@Material \"bench_room\" { @Layer { @Map { filename = \"bench_grey\" mip_bias = 0 } } }\n"
    "@Material \"bench_crate\" { @Layer { @Map { filename = \"bench_orange\" mip_bias = 0 } } }\n"
    "@Material \"bench_light\" { @Layer { @Map { filename = \"bench_white\" mip_bias = 0 } } }\n";

struct Level {
    plat::Window* window = nullptr;
    DisplayRef* display = nullptr;
    SceneRef* scene = nullptr;
    ScratchFolder scratch{"bench-level"};
    std::string folder = scratch.path();
    std::string error;

    Level() {
        plat::selectDeviceForm(plat::DeviceForm::automatic);
        if (plat::deviceForm() != plat::DeviceForm::real) {
            error = "no display";
            return;
        }
        plat::WindowSpec spec;
        spec.title = "static level frame";
        spec.width = kWidth;
        spec.height = kHeight;
        window = plat::windowSystem().createWindow(spec);
        const std::string textures = folder + "/textures";
        if (!plat::makeFolder(textures.c_str()) ||
            !writeTexture(textures + "/bench_grey.tga", 128, 128, 128) ||
            !writeTexture(textures + "/bench_orange.tga", 255, 128, 0) ||
            !writeTexture(textures + "/bench_white.tga", 255, 255, 255)) {
            error = "no game folder of its own";
            return;
        }
        vorn_set_game_path(folder.c_str());
        EngineRef* e = Engine_GetEngine();
        if (!window || !Engine_initialize(e, nullptr)) {
            error = "no renderer";
            return;
        }
        display = Engine_createDisplay(e, 2, reinterpret_cast<WindowRef*>(window));
        if (!display || !Engine_selectDisplay(e, display)) {
            error = "no display of the renderer";
            return;
        }
        MaterialRef* made[3] = {};
        if (Engine_loadMATMem(e, made, 3, kMaterials, 0) != 3) {
            error = "the benchmark's materials do not load";
            return;
        }
        levelkit::BenchmarkLevelShape shape;
        shape.roomMaterial = "bench_room";
        shape.crateMaterial = "bench_crate";
        shape.lightName = "bench_light";
        const std::string path = folder + "/level.lvl";
        if (!levelkit::buildLevelFile(levelkit::benchmarkLevel(shape), path.c_str(), error)) return;
        scene = Engine_NewScene(e);
        if (!scene || !BaseScene_read(scene, path.c_str())) error = "the level does not read";
    }
    ~Level() {
        EngineRef* e = Engine_GetEngine();
        if (scene) Engine_DeleteScene(e, scene);
        if (display) Engine_destroyDisplay(e, display);
        Engine_shutdown(e);
        if (window) plat::windowSystem().destroyWindow(window);
    }
};

Level& level() {
    static Level l;
    return l;
}

// The eye walks along the middle row (z = 25) and back, looking along +x:
// the same frames, in the same order, for every row.
constexpr int kWalkFrames = 36;
SceneCamera walkCamera(int i) {
    const int k = i % kWalkFrames;
    const float x = 5.0f + 5.0f * float(k < kWalkFrames / 2 ? k : kWalkFrames - k);
    const float eye[3] = {x, 2, 25}, ahead[3] = {1, 0, 0.2f};
    return SceneCamera(eye, ahead, kWidth / 2.0f, kHeight / 2.0f, kWidth / 2.0f);
}

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// The sums over the frames of a run.
struct Sums {
    double visibility = 0, queueing = 0, primitives = 0;
};

// One frame; its phases' times and the primitives it drew go to the sums.
void frame(SceneRef* scene, int i, Sums& sums, bool finish) {
    EngineRef* e = Engine_GetEngine();
    SceneCamera camera = walkCamera(i);
    Engine_beginFrame(e, 0, true);
    const double drawn = Engine_get(e, 3);
    const Clock::time_point start = Clock::now();
    BaseScene_beginRender(scene, &camera.camera);
    const Clock::time_point seen = Clock::now();
    sums.visibility += std::chrono::duration<double, std::milli>(seen - start).count();
    BaseScene_render(scene);
    if (finish) vgl->glFinish();
    sums.queueing += msSince(seen);
    sums.primitives += Engine_get(e, 3) - drawn;
    Engine_endFrame(e);
}

// One iteration is the whole walk; the counters are per frame.
void walk(benchmark::State& state, SceneRef* scene, bool finish) {
    Sums sums;
    for (auto _ : state)
        for (int i = 0; i < kWalkFrames; ++i) frame(scene, i, sums, finish);
    const double frames = double(state.iterations()) * kWalkFrames;
    state.counters["frame"] = benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["visibility_ms"] = sums.visibility / frames;
    state.counters["render_ms"] = sums.queueing / frames;
    state.counters["primitives"] = sums.primitives / frames;
}

void BM_StaticLevelFrame(benchmark::State& state) {
    Level& l = level();
    if (!l.scene) return state.SkipWithError(l.error.c_str());
    // The first walk compiles materials and fills buffers.
    Sums warm;
    for (int i = 0; i < kWalkFrames; ++i) frame(l.scene, i, warm, true);
    walk(state, l.scene, true);
}
BENCHMARK(BM_StaticLevelFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same frames with the driver's work left out: every GL call goes to a
// recorder that answers it and keeps nothing, with the driver's extensions,
// so that the engine takes the same paths. What remains is the CPU share,
// which should stay under 2 ms a frame.
void BM_StaticLevelFrameCpuShare(benchmark::State& state) {
    Level& l = level();
    if (!l.scene) return state.SkipWithError(l.error.c_str());
    const GLubyte* driver = vgl->glGetString(GL_EXTENSIONS);
    const std::string extensions = driver ? reinterpret_cast<const char*>(driver) : "";
    RecordingGL recorder(extensions.c_str());
    RecordingGL::mute(true);
    walk(state, l.scene, false);
}
BENCHMARK(BM_StaticLevelFrameCpuShare)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
