// Frame time of one lit scene per render kit on the software renderer,
// side by side: a floor of 64 tiles, half of them glossy, under four point
// lights, drawn as a frame drives a kit (depth pass as calls are queued,
// then each light's pass through the render queue) and finished with
// glFinish, in a 256 x 256 window under Xvfb. The same scene and frames for
// the fragment-program kit and the GL kit.
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/buffer_manager.h"
#include "engine/render/gl_table.h"
#include "engine/render/kit_arbfp.h"
#include "engine/render/kit_gl.h"
#include "engine/render/material.h"
#include "engine/render/renderer.h"
#include "engine/scene/light_data.h"
#include "engine/scene/render_queue.h"
#include "engine/scene/render_view.h"
#include "engine/scene/scene_params.h"
#include "engine/scene/shader_call.h"
#include "engine/scene/shader_call_list.h"
#include "platform/device_forms.h"
#include "platform/gl/standins.h"
#include "platform/window.h"
#include "vorn2/engine.h"
#include "vorn2/runtime.h"

namespace {

constexpr int kSize = 256;
constexpr int kTiles = 8;  // per side
constexpr float kFloorZ = 20.0f;
constexpr float kTile = 10.0f;  // floor units; the floor spans 80 x 80
constexpr int kLights = 4;

// The engine on a window, the tiles' vertex block and records, the lights.
struct Scene {
    std::string folder;
    plat::Window* window = nullptr;
    EngineRef* engine = nullptr;
    DisplayRef* display = nullptr;
    uint32_t buffer = 0;
    s_Material* matte = nullptr;
    s_Material* glossy = nullptr;
    std::vector<uint32_t> indices;
    std::vector<const uint32_t*> starts;
    std::vector<uint32_t> lengths;
    std::vector<ShaderCallRecord> records;
    Light lamps[kLights];
    r_LightData lights[kLights];
    std::string error;

    bool open();
    void close();
    void drawFrame(r_RenderKit& kit);
};

constexpr uint32_t kPerTile = 4;
constexpr uint32_t kVertices = kTiles * kTiles * kPerTile;
constexpr uint32_t kNormalsAt = kVertices * 16;
constexpr uint32_t kTexcoordsAt = kNormalsAt + kVertices * 12;

bool Scene::open() {
    ::setenv("LP_NUM_THREADS", "2", 1);
    plat::gl::allowStandIns(false);
    plat::selectDeviceForm(plat::DeviceForm::automatic);
    if (plat::deviceForm() != plat::DeviceForm::real) {
        error = "no display (run under Xvfb)";
        return false;
    }
    // A game folder of the kits' programs and one white texture.
    folder = (std::filesystem::temp_directory_path() / ("kit-frame-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(folder + "/textures");
    std::filesystem::copy(std::string(VORN_GAME_DIR) + "/render", folder + "/render",
                          std::filesystem::copy_options::recursive);
    std::string tga(18, '\0');
    tga[2] = 2, tga[12] = 8, tga[14] = 8, tga[16] = 24;
    tga.append(8 * 8 * 3, '\xff');
    if (std::FILE* f = std::fopen((folder + "/textures/white.tga").c_str(), "wb")) {
        std::fwrite(tga.data(), 1, tga.size(), f);
        std::fclose(f);
    }
    vorn_set_game_path(folder.c_str());
    plat::WindowSpec spec;
    spec.title = "kit frame";
    spec.width = kSize;
    spec.height = kSize;
    window = plat::windowSystem().createWindow(spec);
    engine = Engine_GetEngine();
    if (!window || !Engine_initialize(engine, nullptr)) {
        error = "no engine";
        return false;
    }
    display = Engine_createDisplay(engine, 2, reinterpret_cast<WindowRef*>(window));
    if (!display || !Engine_selectDisplay(engine, display) || !bufferManager) {
        error = "no display selected";
        return false;
    }
    std::vector<s_Material*> out;
    rcore::loadMATMem(out,
                      "@Material \"bench_matte\" { @Layer { @Map { filename = \"white\" } } }\r\n"
                      "@Material \"bench_glossy\" { glossiness = 40 @Layer { @Map { filename = \"white\" } } }\r\n",
                      false);
    for (s_Material* m : out) {
        rcore::refMaterial(m);
        (m->name == "bench_glossy" ? glossy : matte) = m;
    }
    if (!matte || !glossy) {
        error = "no materials";
        return false;
    }

    // Tiles facing the eye: normal (0, 0, -1), tangent +x, binormal +y.
    std::vector<uint8_t> block(kTexcoordsAt + kVertices * 4, 0);
    const float corner[kPerTile][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (uint32_t t = 0; t < kTiles * kTiles; ++t) {
        const float x0 = -40.0f + kTile * float(t % kTiles), y0 = -40.0f + kTile * float(t / kTiles);
        for (uint32_t c = 0; c < kPerTile; ++c) {
            const uint32_t v = t * kPerTile + c;
            const float p[4] = {x0 + kTile * corner[c][0], y0 + kTile * corner[c][1], kFloorZ, 0.0f};
            std::memcpy(&block[v * 16], p, sizeof p);
            const uint8_t n[4] = {128, 128, 0, 255}, tb[8] = {255, 128, 128, 255, 128, 255, 128, 255};
            std::memcpy(&block[kNormalsAt + v * 4], n, 4);
            std::memcpy(&block[kNormalsAt + kVertices * 4 + v * 8], tb, 8);
        }
        for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) indices.push_back(t * kPerTile + i);
    }
    buffer = bufferManager->createBuffer(uint32_t(block.size()), 0, block.data(), true);
    if (!buffer) {
        error = "no vertex buffer";
        return false;
    }
    for (uint32_t t = 0; t < kTiles * kTiles; ++t) {
        starts.push_back(&indices[t * 6]);
        lengths.push_back(6);
    }
    for (uint32_t t = 0; t < kTiles * kTiles; ++t) {
        ShaderCallRecord r;
        r.material = (t + t / kTiles) % 2 ? glossy : matte;
        r.runs = 1;
        r.runStarts = &starts[t];
        r.runLengths = &lengths[t];
        r.primitiveMode = ShaderCallList::kTriangles;
        r.vertexCount = kVertices;
        r.primitiveCount = 2;
        r.positionOffset = 0;
        r.normalOffset = int32_t(kNormalsAt);
        r.tangentOffset = int32_t(kNormalsAt + kVertices * 4);
        r.texcoordOffset = int32_t(kTexcoordsAt);
        records.push_back(r);
    }
    return true;
}

void setCamera() {
    static const float transforms[24] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    EngineCamera camera{};
    camera.left = -kSize / 2;
    camera.right = kSize / 2;
    camera.top = -kSize / 2;
    camera.bottom = kSize / 2;
    camera.nearClip = 1;
    camera.farClip = 1000;
    camera.viewDistance = kSize / 2;
    camera.transforms = transforms;
    renderView.setCamera(camera);
}

void Scene::drawFrame(r_RenderKit& kit) {
    Engine_beginFrame(engine, 0.0, true);
    setCamera();
    const float places[kLights][2] = {{-20, -20}, {20, -20}, {-20, 20}, {20, 20}};
    for (int l = 0; l < kLights; ++l) {
        lamps[l].forward[9] = places[l][0];
        lamps[l].forward[10] = places[l][1];
        lamps[l].forward[11] = kFloorZ - 4.0f;
        lamps[l].radius = 24.0f;
        lights[l].light = &lamps[l];
        const float region[6] = {-100, -100, 0, 100, 100, 200};
        std::memcpy(lights[l].regionBox, region, sizeof region);
        lights[l].computeScissor(nullptr);
    }
    r_RenderKit* installed = renderKit;
    renderKit = &kit;
    vgl->glDisable(GL_CULL_FACE);
    const uint32_t arrays[7] = {kVertices, buffer, 0, buffer, kNormalsAt, buffer, kTexcoordsAt};
    const uint8_t ambient[4] = {0, 0, 0, 255};
    std::vector<std::unique_ptr<TriMeshShaderCall>> calls;
    for (ShaderCallRecord& r : records)
        calls.push_back(std::make_unique<TriMeshShaderCall>(&r, nullptr, kEmptyRect, arrays, ambient, 0.0f));
    renderqueue::beginQueueFrame();
    kit.beginScene();
    kit.beginDepthPass();
    for (auto& c : calls) renderqueue::queueAmbient(c.get());
    kit.endDepthPass();
    for (r_LightData& light : lights)
        for (auto& c : calls) renderqueue::queueLit(c.get(), &light);
    renderqueue::flushQueue(nullptr);
    vgl->glFinish();
    renderKit = installed;
    Engine_endFrame(engine);
}

void Scene::close() {
    if (buffer && bufferManager) bufferManager->freeBuffer(buffer);
    if (matte) rcore::derefMaterial(matte);
    if (glossy) rcore::derefMaterial(glossy);
    if (display) Engine_destroyDisplay(engine, display);
    if (engine) Engine_shutdown(engine);
    if (window) plat::windowSystem().destroyWindow(window);
    vorn_set_game_path("");
    if (!folder.empty()) std::filesystem::remove_all(folder);
}

Scene& scene() {
    static Scene s;
    static const bool opened = s.open();
    (void)opened;
    return s;
}

void frames(benchmark::State& state, r_RenderKit& kit) {
    for (auto _ : state) scene().drawFrame(kit);
    state.SetLabel("64 tiles, 4 lights, 256x256");
}

// The kit the engine installed: a second one would find the normalisation
// cube map's name taken.
void BM_FragmentProgramKitFrame(benchmark::State& state) {
    Scene& s = scene();
    auto* kit = dynamic_cast<r_R300RenderKit*>(renderKit);
    if (!s.error.empty() || !kit) {
        state.SkipWithError(s.error.empty() ? "the fragment-program kit is not installed" : s.error.c_str());
        return;
    }
    frames(state, *kit);
}

void BM_GLKitFrame(benchmark::State& state) {
    Scene& s = scene();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    r_GLRenderKit kit;
    frames(state, kit);
}
BENCHMARK(BM_FragmentProgramKitFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GLKitFrame)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    scene().close();
    benchmark::Shutdown();
    return 0;
}
