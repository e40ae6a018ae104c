// Shadowed frame time per render kit: a wall lit by a point light through
// a grid of sixteen boxes, each box's stencil volume counted by the kit's
// shadow slots, beside the same frame lit without shadows, for every kit
// this driver installs (forced in turn), in one run. Needs a display (Xvfb
// will do) and the kits' programs of the build's game folder. Wall time, as
// the software renderer draws on threads of its own.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/buffer_manager.h"
#include "engine/render/gl_table.h"
#include "engine/kits/kit_arbfp.h"
#include "engine/kits/kit_nv.h"
#include "engine/kits/kit_r250.h"
#include "engine/render/render_kit.h"
#include "engine/kits/render_kit_choice.h"
#include "engine/scene/light_data.h"
#include "engine/scene/render_view.h"
#include "engine/render/scene_params.h"
#include "engine/scene/tests/box_caster.h"
#include "engine/scene/tests/wall_frame.h"
#include "platform/device_forms.h"
#include "platform/window.h"
#include "vorn2/engine.h"
#include "vorn2/runtime.h"

namespace {

constexpr int kSize = 128;
constexpr int kGrid = 4;
constexpr float kWallZ = 100.0f;
const float kLight[3] = {-30.0f, -10.0f, 30.0f};
const char* const kKits[] = {"r300", "r250", "nv20", "gl"};

// The engine started with one kit forced, and the boxes' vertices in its
// buffer manager.
class KitScene {
public:
    explicit KitScene(const char* kit) {
        ::setenv("LP_NUM_THREADS", "2", 0);
        ::setenv(kRenderKitVariable, kit, 1);
        vorn_set_game_path(VORN_GAME_DIR);
        plat::WindowSpec spec;
        spec.width = kSize;
        spec.height = kSize;
        window_ = plat::windowSystem().createWindow(spec);
        e_ = Engine_GetEngine();
        if (!window_ || !Engine_initialize(e_, nullptr)) return;
        started_ = true;
        display_ = Engine_createDisplay(e_, 2, reinterpret_cast<WindowRef*>(window_));
        if (!display_ || !Engine_selectDisplay(e_, display_) || !renderKit || !bufferManager) return;
        for (int i = 0; i < kGrid * kGrid; ++i) {
            const float x = -24.0f + 14.0f * float(i % kGrid), y = -24.0f + 14.0f * float(i / kGrid);
            const float box[6] = {x, y, 70, x + 6, y + 6, 76};
            boxes_.push_back(std::make_unique<BoxCaster>(box));
            buffers_.push_back(
                bufferManager->createBuffer(sizeof boxes_.back()->vertices, 0, boxes_.back()->vertices, true));
            if (!buffers_.back()) return;
        }
        ready_ = true;
    }
    ~KitScene() {
        for (uint32_t b : buffers_)
            if (b && bufferManager) bufferManager->freeBuffer(b);
        if (display_) Engine_destroyDisplay(e_, display_);
        if (started_) Engine_shutdown(e_);
        if (window_) plat::windowSystem().destroyWindow(window_);
        ::unsetenv(kRenderKitVariable);
        vorn_set_game_path("");
    }
    bool ready() const { return ready_; }
    int volumes() const { return int(boxes_.size()); }

    // One frame: wall and boxes into the depth buffer, the volumes (when
    // asked and the kit draws them), the wall lit where the count is 128.
    bool frame(bool shadows) {
        Engine_beginFrame(e_, 0.0, true);
        wallframe::setCamera(kSize, kSize / 2);
        std::vector<const BoxCaster*> boxes;
        for (const auto& b : boxes_) boxes.push_back(b.get());
        wallframe::depthPass(kWallZ, boxes);

        bool drawn = false;
        if (shadows) {
            Light lamp;
            std::memcpy(lamp.forward + 9, kLight, sizeof kLight);
            r_LightData light;
            light.light = &lamp;
            light.scissorRect = {-kSize / 2, -kSize / 2, kSize / 2, kSize / 2};
            if (renderKit->beginShadows(&light)) {
                drawn = true;
                for (size_t i = 0; i < boxes_.size(); ++i) {
                    const uint32_t* lists[1];
                    int32_t counts[1];
                    RenderShadowParams p = boxes_[i]->params(buffers_[i], 0, lists, counts);
                    p.light = &lamp;
                    renderKit->drawShadowVolume(&p);
                }
                renderKit->endShadows();
            }
        }
        wallframe::litPass(kWallZ, drawn);
        vgl->glFinish();
        Engine_endFrame(e_);
        return drawn;
    }

private:
    plat::Window* window_ = nullptr;
    EngineRef* e_ = nullptr;
    DisplayRef* display_ = nullptr;
    bool started_ = false;
    bool ready_ = false;
    std::vector<std::unique_ptr<BoxCaster>> boxes_;
    std::vector<uint32_t> buffers_;
};

const char* installedKit() {
    if (dynamic_cast<r_R300RenderKit*>(renderKit)) return "r300";
    if (dynamic_cast<r_R250RenderKit*>(renderKit)) return "r250";
    if (dynamic_cast<r_NVRenderKit*>(renderKit)) return "nv20";
    return "gl";
}

void run(benchmark::State& state, bool shadows) {
    plat::selectDeviceForm(plat::DeviceForm::automatic);
    if (plat::deviceForm() != plat::DeviceForm::real) return state.SkipWithError("no display");
    const char* kit = kKits[state.range(0)];
    KitScene scene(kit);
    if (!scene.ready()) return state.SkipWithError("the engine did not start on this display");
    // A forced kit the driver cannot take gives way to another.
    const std::string label = std::string(kit) + (std::strcmp(installedKit(), kit) ? std::string(" (gave way to ") +
                                                                                       installedKit() + ")"
                                                                                 : std::string());
    bool drawn = false;
    for (auto _ : state) drawn = scene.frame(shadows);
    state.SetLabel(shadows && !drawn ? label + ": no shadow volumes" : label);
    if (drawn)
        state.counters["volumes/s"] =
            benchmark::Counter(double(state.iterations()) * scene.volumes(), benchmark::Counter::kIsRate);
}

void BM_ShadowedFrame(benchmark::State& state) { run(state, true); }
void BM_LitFrameWithoutShadows(benchmark::State& state) { run(state, false); }

BENCHMARK(BM_ShadowedFrame)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_LitFrameWithoutShadows)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
