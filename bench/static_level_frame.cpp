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
#include <string>

#include "engine/render/gl_table.h"
#include "engine/render/tests/recording_gl.h"
#include "engine/scene/tests/scene_camera.h"
#include "platform/device_forms.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/window.h"
#include "tools/levelkit/level_archive.h"
#include "tools/levelkit/level_benchmark.h"
#include "vorn2/engine.h"
#include "vorn2/scene.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;

struct Level {
    plat::Window* window = nullptr;
    SceneRef* scene = nullptr;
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
        EngineRef* e = Engine_GetEngine();
        if (!window || !Engine_initialize(e, nullptr)) {
            error = "no renderer";
            return;
        }
        DisplayRef* display = Engine_createDisplay(e, 2, reinterpret_cast<WindowRef*>(window));
        if (!display || !Engine_selectDisplay(e, display)) {
            error = "no display of the renderer";
            return;
        }
        const std::string path =
            plat::runtimeFolder() + "/bench-level-" + std::to_string(plat::processId()) + ".lvl";
        if (!levelkit::buildLevelFile(levelkit::benchmarkLevel(), path.c_str(), error)) return;
        scene = Engine_NewScene(e);
        if (!scene || !BaseScene_read(scene, path.c_str())) error = "the level does not read";
    }
    ~Level() {
        if (scene) Engine_DeleteScene(Engine_GetEngine(), scene);
    }
};

Level& level() {
    static Level l;
    return l;
}

// The eye walks along the middle row (z = 25) and back, looking along +x.
struct Walk {
    float x = 5;
    float step = 0.5f;
    SceneCamera next() {
        x += step;
        if (x > 95 || x < 5) step = -step;
        const float eye[3] = {x, 2, 25}, ahead[3] = {1, 0, 0.2f};
        return SceneCamera(eye, ahead, kWidth / 2.0f, kHeight / 2.0f, kWidth / 2.0f);
    }
};

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// One frame; the phases' times are added to the sums.
void frame(SceneRef* scene, Walk& walk, double& visibility, double& queueing, bool finish) {
    EngineRef* e = Engine_GetEngine();
    SceneCamera camera = walk.next();
    Engine_beginFrame(e, 0, true);
    const Clock::time_point start = Clock::now();
    BaseScene_beginRender(scene, &camera.camera);
    const Clock::time_point seen = Clock::now();
    visibility += std::chrono::duration<double, std::milli>(seen - start).count();
    BaseScene_render(scene);
    if (finish) vgl->glFinish();
    queueing += msSince(seen);
    Engine_endFrame(e);
}

void report(benchmark::State& state, double visibility, double queueing) {
    const double n = double(state.iterations());
    state.counters["visibility_ms"] = visibility / n;
    state.counters["render_ms"] = queueing / n;
}

void BM_StaticLevelFrame(benchmark::State& state) {
    Level& l = level();
    if (!l.scene) return state.SkipWithError(l.error.c_str());
    Walk walk;
    double visibility = 0, queueing = 0;
    // The first frames compile materials and fill buffers.
    for (int i = 0; i < 3; ++i) frame(l.scene, walk, visibility, queueing, true);
    visibility = queueing = 0;
    for (auto _ : state) frame(l.scene, walk, visibility, queueing, true);
    report(state, visibility, queueing);
}
BENCHMARK(BM_StaticLevelFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same frames without the driver's work: what remains is the CPU
// share, which should stay under 2 ms.
void BM_StaticLevelFrameCpuShare(benchmark::State& state) {
    Level& l = level();
    if (!l.scene) return state.SkipWithError(l.error.c_str());
    RecordingGL recorder;
    Walk walk;
    double visibility = 0, queueing = 0;
    for (auto _ : state) {
        frame(l.scene, walk, visibility, queueing, false);
        state.PauseTiming();
        RecordingGL::calls().clear();
        state.ResumeTiming();
    }
    report(state, visibility, queueing);
}
BENCHMARK(BM_StaticLevelFrameCpuShare)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
