// Frame time of the scene benchmark's level (levelbuild --benchmark: 50
// rooms, 100 lights, 200 crates) per render kit, side by side in one run:
// the fragment-program kit the driver picks, and the ATI fragment-shader,
// register-combiner (both over the GL stand-ins) and GL kits forced. Each
// draws the same frames through the scene exports at 320x240 with a camera
// walking along a row of rooms and glFinish after each frame, on Mesa's
// software renderer under Xvfb:
// `bash tools/with-display.sh build/bin/bench_kit_frame`.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <typeinfo>

#include "engine/render/gl_table.h"
#include "engine/kits/kit_arbfp.h"
#include "engine/kits/kit_gl.h"
#include "engine/kits/kit_nv.h"
#include "engine/kits/kit_r250.h"
#include "engine/kits/render_kit_choice.h"
#include "platform/device_forms.h"
#include "platform/gl/standins.h"
#include "platform/process.h"
#include "platform/window.h"
#include "tests/support/scene_camera.h"
#include "tests/support/scratch_folder.h"
#include "tools/levelkit/level_archive.h"
#include "tools/levelkit/level_benchmark.h"
#include "vorn2/engine.h"
#include "vorn2/runtime.h"
#include "vorn2/scene.h"

namespace {

constexpr int kWidth = 320, kHeight = 240;

const char* kMaterials =
    "@Material \"kit_bench_room\" { glossiness = 30 @Layer { @Map { filename = \"kit_bench_grey\" } } }\n"
    "@Material \"kit_bench_crate\" { @Layer { @Map { filename = \"kit_bench_white\" } } }\n";

// The game folder: the kits' programs and two textures of one colour each.
std::string gameFolder() {
    static const ScratchFolder scratch("bench-kit");
    static const std::string folder = [] {
        namespace fs = std::filesystem;
        const fs::path root = scratch.path();
        fs::create_directories(root / "textures");
        fs::copy(fs::path(VORN_GAME_DIR) / "render", root / "render", fs::copy_options::recursive);
        for (auto [name, value] : {std::pair{"kit_bench_grey", '\x80'}, {"kit_bench_white", '\xff'}}) {
            std::string tga(18, '\0');
            tga[2] = 2, tga[12] = 8, tga[14] = 8, tga[16] = 24;
            tga.append(8 * 8 * 3, value);
            std::ofstream(root / "textures" / (std::string(name) + ".tga"), std::ios::binary) << tga;
        }
        return root.string();
    }();
    return folder;
}

// The engine started with one kit, the level read into a scene.
struct LevelRun {
    plat::Window* window = nullptr;
    DisplayRef* display = nullptr;
    SceneRef* scene = nullptr;
    std::string error;

    explicit LevelRun(const char* kit) {
        if (kit)
            ::setenv(kRenderKitVariable, kit, 1);
        else
            ::unsetenv(kRenderKitVariable);
        // The older kits run over the vendor-extension stand-ins.
        const bool older = kit && (std::string(kit) == "r250" || std::string(kit) == "nv20");
        plat::gl::allowStandIns(older);
        plat::selectDeviceForm(plat::DeviceForm::automatic);
        if (plat::deviceForm() != plat::DeviceForm::real) {
            error = "no display (run under Xvfb)";
            return;
        }
        vorn_set_game_path(gameFolder().c_str());
        plat::WindowSpec spec;
        spec.title = "kit frame";
        spec.width = kWidth;
        spec.height = kHeight;
        window = plat::windowSystem().createWindow(spec);
        EngineRef* e = Engine_GetEngine();
        if (!window || !Engine_initialize(e, nullptr)) {
            error = "no renderer";
            return;
        }
        display = Engine_createDisplay(e, 2, reinterpret_cast<WindowRef*>(window));
        MaterialRef* made[2] = {};
        if (!display || !Engine_selectDisplay(e, display) || Engine_loadMATMem(e, made, 2, kMaterials, 0) != 2) {
            error = "no display or materials";
            return;
        }
        levelkit::BenchmarkLevelShape shape;
        shape.roomMaterial = "kit_bench_room";
        shape.crateMaterial = "kit_bench_crate";
        shape.lightName = "kit_bench_white";
        const std::string path = gameFolder() + "/level.lvl";
        if (!levelkit::buildLevelFile(levelkit::benchmarkLevel(shape), path.c_str(), error)) return;
        scene = Engine_NewScene(e);
        if (!scene || !BaseScene_read(scene, path.c_str())) error = "the level does not read";
    }
    ~LevelRun() {
        EngineRef* e = Engine_GetEngine();
        if (scene) Engine_DeleteScene(e, scene);
        if (display) Engine_destroyDisplay(e, display);
        Engine_shutdown(e);
        if (window) plat::windowSystem().destroyWindow(window);
        ::unsetenv(kRenderKitVariable);
        vorn_set_game_path("");
    }
};

// Along the row of rooms at z = 15 and back, looking a little to the side.
SceneCamera cameraAt(int frame) {
    const int leg = frame % 360;
    const float x = 5.0f + 0.5f * float(leg < 180 ? leg : 360 - leg);
    const float eye[3] = {x, 2, 15}, ahead[3] = {1, 0, -0.3f};
    return SceneCamera(eye, ahead, kWidth / 2.0f, kHeight / 2.0f, kWidth / 2.0f);
}

void frames(benchmark::State& state, const char* forced, const std::type_info& wanted) {
    LevelRun run(forced);
    if (!run.error.empty()) return state.SkipWithError(run.error.c_str());
    if (!renderKit || typeid(*renderKit) != wanted) return state.SkipWithError("the kit is not installed");
    EngineRef* e = Engine_GetEngine();
    int n = 0;
    double primitives = 0;
    auto draw = [&] {
        SceneCamera camera = cameraAt(n++);
        Engine_beginFrame(e, 0, true);
        const double before = Engine_get(e, 3);
        BaseScene_beginRender(run.scene, &camera.camera);
        BaseScene_render(run.scene);
        vgl->glFinish();
        primitives += Engine_get(e, 3) - before;
        Engine_endFrame(e);
    };
    // The first frames compile materials and fill buffers.
    for (int i = 0; i < 3; ++i) draw();
    primitives = 0;
    for (auto _ : state) draw();
    state.counters["primitives"] = primitives / double(state.iterations());
}

void BM_FragmentProgramKitLevelFrame(benchmark::State& state) { frames(state, nullptr, typeid(r_R300RenderKit)); }
void BM_ATIFragmentShaderKitLevelFrame(benchmark::State& state) { frames(state, "r250", typeid(r_R250RenderKit)); }
void BM_RegisterCombinerKitLevelFrame(benchmark::State& state) { frames(state, "nv20", typeid(r_NVRenderKit)); }
void BM_GLKitLevelFrame(benchmark::State& state) { frames(state, "gl", typeid(r_GLRenderKit)); }
BENCHMARK(BM_FragmentProgramKitLevelFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ATIFragmentShaderKitLevelFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RegisterCombinerKitLevelFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GLKitLevelFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
