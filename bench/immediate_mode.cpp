// Immediate-mode throughput: triangles through allocVertex, drawPrimitives
// and flush, beside the same triangles drawn straight through GL vertex
// arrays, on the same small window. Needs a display (Xvfb will do). Wall
// time, as the software renderer draws on threads of its own.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "engine/render/gl_table.h"
#include "platform/device_forms.h"
#include "platform/window.h"
#include "vorn2/engine.h"

namespace {

constexpr int kTriangles = 2000;

struct Vertex {
    float xyz[3];
    float uv[2];
    uint8_t rgba[4];
};

struct Scene {
    plat::Window* window = nullptr;
    DisplayRef* display = nullptr;
    std::vector<Vertex> vertices;
    bool ready = false;

    Scene() {
        ::setenv("LP_NUM_THREADS", "2", 0);
        plat::WindowSpec spec;
        spec.width = 64;
        spec.height = 64;
        window = plat::windowSystem().createWindow(spec);
        EngineRef* e = Engine_GetEngine();
        if (!window || !Engine_initialize(e, nullptr)) return;
        display = Engine_createDisplay(e, 2, reinterpret_cast<WindowRef*>(window));
        if (!display || !Engine_selectDisplay(e, display)) return;
        for (int i = 0; i < kTriangles * 3; ++i) {
            float x = float(i % 61), y = float((i * 7) % 59);
            vertices.push_back({{x, y, 0}, {0, 0}, {uint8_t(i), 128, 255, 255}});
        }
        ready = true;
    }
};

Scene& scene() {
    static Scene s;
    return s;
}

void beginFrame() {
    Engine_beginFrame(Engine_GetEngine(), 0, true);
    Engine_disable(Engine_GetEngine(), 2);
}

void BM_EngineImmediateMode(benchmark::State& state) {
    Scene& s = scene();
    if (!s.ready) return state.SkipWithError("no display");
    EngineRef* e = Engine_GetEngine();
    MaterialRef* material = Engine_getDefaultMaterial(e);
    std::vector<int32_t> indices(3);
    for (auto _ : state) {
        beginFrame();
        Engine_selectPrimitive(e, 2);
        Engine_selectMaterial(e, material, true);
        for (int t = 0; t < kTriangles; ++t) {
            for (int k = 0; k < 3; ++k) indices[k] = Engine_allocVertex(e, &s.vertices[3 * t + k]);
            Engine_drawPrimitives(e, indices.data(), 3);
        }
        Engine_flushPrimitives(e);
        vgl->glFinish();
        Engine_endFrame(e);
    }
    state.counters["vertices/s"] = benchmark::Counter(double(state.iterations()) * kTriangles * 3,
                                                       benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EngineImmediateMode)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_StraightGLVertexArrays(benchmark::State& state) {
    Scene& s = scene();
    if (!s.ready) return state.SkipWithError("no display");
    EngineRef* e = Engine_GetEngine();
    // The same triangles, the same colour stream and state, packed once.
    std::vector<float> positions;
    std::vector<uint8_t> colours;
    std::vector<uint32_t> indices;
    for (size_t i = 0; i < s.vertices.size(); ++i) {
        positions.insert(positions.end(), {s.vertices[i].xyz[0], s.vertices[i].xyz[1], s.vertices[i].xyz[2], 0});
        colours.insert(colours.end(), s.vertices[i].rgba, s.vertices[i].rgba + 4);
        indices.push_back(uint32_t(i));
    }
    for (auto _ : state) {
        beginFrame();
        vgl->glDisable(GL_TEXTURE_2D);
        vgl->glVertexPointer(3, GL_FLOAT, 16, positions.data());
        vgl->glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        vgl->glEnableClientState(GL_COLOR_ARRAY);
        vgl->glColorPointer(4, GL_UNSIGNED_BYTE, 0, colours.data());
        vgl->glDrawElements(GL_TRIANGLES, GLsizei(indices.size()), GL_UNSIGNED_INT, indices.data());
        vgl->glDisableClientState(GL_COLOR_ARRAY);
        vgl->glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        vgl->glFinish();
        Engine_endFrame(e);
    }
    state.counters["vertices/s"] = benchmark::Counter(double(state.iterations()) * kTriangles * 3,
                                                       benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StraightGLVertexArrays)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same again with what the material's pass adds on the driver's side:
// texture unit 0 on, a white texture sampled at the vertices' coordinates,
// and the arrays locked around the draw.
void BM_StraightGLVertexArraysTextured(benchmark::State& state) {
    Scene& s = scene();
    if (!s.ready) return state.SkipWithError("no display");
    EngineRef* e = Engine_GetEngine();
    std::vector<float> positions, uvs;
    std::vector<uint8_t> colours;
    std::vector<uint32_t> indices;
    for (size_t i = 0; i < s.vertices.size(); ++i) {
        positions.insert(positions.end(), {s.vertices[i].xyz[0], s.vertices[i].xyz[1], s.vertices[i].xyz[2], 0});
        uvs.insert(uvs.end(), {s.vertices[i].uv[0], s.vertices[i].uv[1]});
        colours.insert(colours.end(), s.vertices[i].rgba, s.vertices[i].rgba + 4);
        indices.push_back(uint32_t(i));
    }
    GLuint texture = 0;
    const uint8_t white[4] = {255, 255, 255, 255};
    vgl->glGenTextures(1, &texture);
    for (auto _ : state) {
        beginFrame();
        vgl->glActiveTextureARB(GL_TEXTURE0_ARB);
        vgl->glClientActiveTextureARB(GL_TEXTURE0_ARB);
        vgl->glBindTexture(GL_TEXTURE_2D, texture);
        vgl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
        vgl->glEnable(GL_TEXTURE_2D);
        vgl->glVertexPointer(3, GL_FLOAT, 16, positions.data());
        vgl->glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        vgl->glTexCoordPointer(2, GL_FLOAT, 0, uvs.data());
        vgl->glEnableClientState(GL_COLOR_ARRAY);
        vgl->glColorPointer(4, GL_UNSIGNED_BYTE, 0, colours.data());
        if (vgl->glLockArraysEXT) vgl->glLockArraysEXT(0, GLsizei(positions.size() / 4));
        vgl->glDrawElements(GL_TRIANGLES, GLsizei(indices.size()), GL_UNSIGNED_INT, indices.data());
        if (vgl->glUnlockArraysEXT) vgl->glUnlockArraysEXT();
        vgl->glDisableClientState(GL_COLOR_ARRAY);
        vgl->glDisable(GL_TEXTURE_2D);
        vgl->glFinish();
        Engine_endFrame(e);
    }
    vgl->glDeleteTextures(1, &texture);
    state.counters["vertices/s"] = benchmark::Counter(double(state.iterations()) * kTriangles * 3,
                                                       benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StraightGLVertexArraysTextured)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
