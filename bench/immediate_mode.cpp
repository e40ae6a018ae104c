// Immediate-mode throughput: triangles through allocVertex, drawPrimitives
// and flush, beside the same triangles drawn straight through GL vertex
// arrays, on the same small window. Needs a display (Xvfb will do). Wall
// time, as the software renderer draws on threads of its own; every frame
// waits for GL to finish before its time is taken.
//
// The engine draws with a material of one layer: a white texture tinted by
// the vertex colours, as interface quads are drawn. `plain` draws the same
// triangles with vertex colours only; `textured` does what the material's
// pass does on the driver's side (the same texture, texture matrix and
// arrays, the arrays locked around the draw): it is the same work.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/render/gl_table.h"
#include "platform/device_forms.h"
#include "platform/window.h"
#include "vorn2/engine.h"

namespace {

constexpr int kTriangles = 2000;
constexpr int kSide = 64;
constexpr int kTexels = 8;

struct Vertex {
    float xyz[3];
    float uv[2];
    uint8_t rgba[4];
};

struct Scene {
    plat::Window* window = nullptr;
    DisplayRef* display = nullptr;
    MaterialRef* material = nullptr;
    std::vector<Vertex> vertices;
    // The same vertices as separate arrays, packed once.
    std::vector<float> positions, uvs;
    std::vector<uint8_t> colours;
    std::vector<uint32_t> indices;
    GLuint texture = 0;
    bool samePixels = false;
    bool ready = false;

    Scene() {
        ::setenv("LP_NUM_THREADS", "2", 0);
        plat::WindowSpec spec;
        spec.width = kSide;
        spec.height = kSide;
        window = plat::windowSystem().createWindow(spec);
        EngineRef* e = Engine_GetEngine();
        if (!window || !Engine_initialize(e, nullptr)) return;
        display = Engine_createDisplay(e, 2, reinterpret_cast<WindowRef*>(window));
        if (!display || !Engine_selectDisplay(e, display)) return;
        std::vector<uint8_t> white(kTexels * kTexels * 4, 255);
        const StockImageDesc image = {white.data(), 5 /* BGRA8888 */, kTexels, kTexels, 1, 0};
        MaterialRef* out[1] = {nullptr};
        if (!Engine_createStockTexture(e, &image, "benchwhite") ||
            Engine_loadMATMem(e, out, 1, "@Material \"tinted\" { @Layer { @Map { filename = \"benchwhite\" } } }", 0) != 1)
            return;
        material = out[0];
        for (int i = 0; i < kTriangles * 3; ++i) {
            float x = float(i % 61), y = float((i * 7) % 59);
            vertices.push_back({{x, y, 0}, {0, 0}, {uint8_t(i), 128, 255, 255}});
        }
        for (size_t i = 0; i < vertices.size(); ++i) {
            positions.insert(positions.end(), {vertices[i].xyz[0], vertices[i].xyz[1], vertices[i].xyz[2], 0});
            uvs.insert(uvs.end(), {vertices[i].uv[0], vertices[i].uv[1]});
            colours.insert(colours.end(), vertices[i].rgba, vertices[i].rgba + 4);
            indices.push_back(uint32_t(i));
        }
        // The engine's texture: one level of white texels, clamped to
        // nothing, linear up close and nearest further away.
        vgl->glGenTextures(1, &texture);
        vgl->glBindTexture(GL_TEXTURE_2D, texture);
        vgl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kTexels, kTexels, 0, GL_BGRA, GL_UNSIGNED_BYTE, white.data());
        vgl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        vgl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        vgl->glBindTexture(GL_TEXTURE_2D, 0);
        ready = true;
    }
    ~Scene() {
        if (texture) vgl->glDeleteTextures(1, &texture);
    }
};

void beginFrame() {
    Engine_beginFrame(Engine_GetEngine(), 0, true);
    Engine_disable(Engine_GetEngine(), 2);
}

// Each frame function draws one frame and waits for GL; `keep` (when
// given) gets the frame's pixels before the swap.
void engineFrame(Scene& s, std::vector<uint8_t>* keep = nullptr) {
    EngineRef* e = Engine_GetEngine();
    int32_t indices[3];
    beginFrame();
    Engine_selectPrimitive(e, 2);
    Engine_selectMaterial(e, s.material, true);
    for (int t = 0; t < kTriangles; ++t) {
        for (int k = 0; k < 3; ++k) indices[k] = Engine_allocVertex(e, &s.vertices[3 * t + k]);
        Engine_drawPrimitives(e, indices, 3);
    }
    Engine_flushPrimitives(e);
    vgl->glFinish();
    if (keep) vgl->glReadPixels(0, 0, kSide, kSide, GL_RGBA, GL_UNSIGNED_BYTE, keep->data());
    Engine_endFrame(e);
}

void plainFrame(Scene& s, std::vector<uint8_t>* keep = nullptr) {
    beginFrame();
    vgl->glActiveTextureARB(GL_TEXTURE0_ARB);
    vgl->glClientActiveTextureARB(GL_TEXTURE0_ARB);
    vgl->glDisable(GL_TEXTURE_2D);
    vgl->glVertexPointer(3, GL_FLOAT, 16, s.positions.data());
    vgl->glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    vgl->glEnableClientState(GL_COLOR_ARRAY);
    vgl->glColorPointer(4, GL_UNSIGNED_BYTE, 0, s.colours.data());
    vgl->glDrawElements(GL_TRIANGLES, GLsizei(s.indices.size()), GL_UNSIGNED_INT, s.indices.data());
    vgl->glDisableClientState(GL_COLOR_ARRAY);
    vgl->glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    vgl->glFinish();
    if (keep) vgl->glReadPixels(0, 0, kSide, kSide, GL_RGBA, GL_UNSIGNED_BYTE, keep->data());
    Engine_endFrame(Engine_GetEngine());
}

void texturedFrame(Scene& s, std::vector<uint8_t>* keep = nullptr) {
    beginFrame();
    vgl->glActiveTextureARB(GL_TEXTURE1_ARB);
    vgl->glDisable(GL_TEXTURE_2D);
    vgl->glActiveTextureARB(GL_TEXTURE0_ARB);
    vgl->glClientActiveTextureARB(GL_TEXTURE0_ARB);
    vgl->glEnable(GL_TEXTURE_2D);
    vgl->glBindTexture(GL_TEXTURE_2D, s.texture);
    // Texture coordinates in texels, as the engine's are.
    vgl->glMatrixMode(GL_TEXTURE);
    const float texels[16] = {1.0f / kTexels, 0, 0, 0, 0, 1.0f / kTexels, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    vgl->glLoadMatrixf(texels);
    vgl->glMatrixMode(GL_MODELVIEW);
    vgl->glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    vgl->glVertexPointer(3, GL_FLOAT, 16, s.positions.data());
    vgl->glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    vgl->glTexCoordPointer(2, GL_FLOAT, 0, s.uvs.data());
    vgl->glEnableClientState(GL_COLOR_ARRAY);
    vgl->glColorPointer(4, GL_UNSIGNED_BYTE, 0, s.colours.data());
    if (vgl->glLockArraysEXT) vgl->glLockArraysEXT(0, GLsizei(s.positions.size() / 4));
    vgl->glDrawElements(GL_TRIANGLES, GLsizei(s.indices.size()), GL_UNSIGNED_INT, s.indices.data());
    if (vgl->glUnlockArraysEXT) vgl->glUnlockArraysEXT();
    vgl->glDisableClientState(GL_COLOR_ARRAY);
    vgl->glDisable(GL_TEXTURE_2D);
    vgl->glFinish();
    if (keep) vgl->glReadPixels(0, 0, kSide, kSide, GL_RGBA, GL_UNSIGNED_BYTE, keep->data());
    Engine_endFrame(Engine_GetEngine());
}

// What every frame above costs besides its triangles: the clear, the wait
// for GL and the swap.
void emptyFrame(Scene&, std::vector<uint8_t>*) {
    beginFrame();
    vgl->glFinish();
    Engine_endFrame(Engine_GetEngine());
}

// A frame's swap is not all done when it returns: the next frame would
// pay for the rest of it. An empty frame, not timed, takes that before
// each timed one.
void settle(Scene& s) { emptyFrame(s, nullptr); }

Scene& scene() {
    static Scene s;
    static bool checked = false;
    if (s.ready && !checked) {
        // The three ways must draw the same pixels, or they are not the
        // same triangles in the same state.
        checked = true;
        std::vector<uint8_t> a(kSide * kSide * 4), b(a.size()), c(a.size());
        engineFrame(s, &a);
        plainFrame(s, &b);
        texturedFrame(s, &c);
        s.samePixels = a == b && a == c;
    }
    return s;
}

void count(benchmark::State& state) {
    state.counters["vertices/s"] =
        benchmark::Counter(double(state.iterations()) * kTriangles * 3, benchmark::Counter::kIsRate);
    state.counters["same_pixels"] = scene().samePixels ? 1 : 0;
}

template <void (*Frame)(Scene&, std::vector<uint8_t>*)>
void BM_Frames(benchmark::State& state) {
    Scene& s = scene();
    if (!s.ready) return state.SkipWithError("no display");
    for (auto _ : state) Frame(s, nullptr);
    count(state);
}
BENCHMARK_TEMPLATE(BM_Frames, engineFrame)->Name("BM_EngineImmediateMode")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Frames, plainFrame)->Name("BM_StraightGLVertexArrays")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Frames, texturedFrame)
    ->Name("BM_StraightGLVertexArraysTextured")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// The middle one of the times (their order changed); 0 of none.
double median(std::vector<double>& v) {
    std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// The machine's load swings between runs: the three frames and an empty
// one in turn in every iteration, reporting the median times and the
// engine's throughput as a share of the plain arrays' (their time over the
// engine's), for the whole frames and for the drawing alone (each frame
// less the empty one's time).
void BM_FramesInTurn(benchmark::State& state) {
    Scene& s = scene();
    if (!s.ready) return state.SkipWithError("no display");
    std::vector<double> engine, plain, textured, empty, ofPlain, ofTextured, drawingOfPlain, drawingOfTextured;
    auto seconds = [&s](void (*frame)(Scene&, std::vector<uint8_t>*)) {
        settle(s);
        auto start = std::chrono::steady_clock::now();
        frame(s, nullptr);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    for (auto _ : state) {
        engine.push_back(seconds(engineFrame));
        plain.push_back(seconds(plainFrame));
        textured.push_back(seconds(texturedFrame));
        empty.push_back(seconds(emptyFrame));
        ofPlain.push_back(plain.back() / engine.back());
        ofTextured.push_back(textured.back() / engine.back());
        const double drawing = engine.back() - empty.back();
        drawingOfPlain.push_back((plain.back() - empty.back()) / drawing);
        drawingOfTextured.push_back((textured.back() - empty.back()) / drawing);
    }
    state.counters["engine_us"] = median(engine) * 1e6;
    state.counters["plain_us"] = median(plain) * 1e6;
    state.counters["textured_us"] = median(textured) * 1e6;
    state.counters["empty_us"] = median(empty) * 1e6;
    state.counters["of_plain"] = median(ofPlain);
    state.counters["of_textured"] = median(ofTextured);
    state.counters["drawing_of_plain"] = median(drawingOfPlain);
    state.counters["drawing_of_textured"] = median(drawingOfTextured);
    state.counters["same_pixels"] = s.samePixels ? 1 : 0;
}
BENCHMARK(BM_FramesInTurn)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Quads as the interface draws them, each with a material of its own: two
// materials, each of one white texture, taken in turn, so that every quad's
// selection draws the quad before it (a flush with its pass and state, a
// triangle list cut into its strip). The plain arrays draw the same quads
// with the same driver work: the texture state set once, then for each quad
// its texture bound, the arrays pointed at its four vertices and locked,
// and its six indices drawn.
constexpr int kQuads = 400;

struct Quads {
    MaterialRef* materials[2] = {nullptr, nullptr};
    GLuint textures[2] = {0, 0};
    std::vector<Vertex> vertices;  // four a quad
    std::vector<float> positions, uvs;
    std::vector<uint8_t> colours;
    bool samePixels = false;
    bool ready = false;
};

void engineQuadsFrame(Quads& q, std::vector<uint8_t>* keep = nullptr) {
    EngineRef* e = Engine_GetEngine();
    beginFrame();
    Engine_selectPrimitive(e, 2);
    for (int i = 0; i < kQuads; ++i) {
        Engine_selectMaterial(e, q.materials[i & 1], true);
        int32_t v[4];
        for (int k = 0; k < 4; ++k) v[k] = Engine_allocVertex(e, &q.vertices[4 * i + k]);
        const int32_t indices[6] = {v[0], v[1], v[2], v[0], v[2], v[3]};
        Engine_drawPrimitives(e, indices, 6);
    }
    Engine_flushPrimitives(e);
    vgl->glFinish();
    if (keep) vgl->glReadPixels(0, 0, kSide, kSide, GL_RGBA, GL_UNSIGNED_BYTE, keep->data());
    Engine_endFrame(e);
}

void plainQuadsFrame(Quads& q, std::vector<uint8_t>* keep = nullptr) {
    beginFrame();
    vgl->glActiveTextureARB(GL_TEXTURE1_ARB);
    vgl->glDisable(GL_TEXTURE_2D);
    vgl->glActiveTextureARB(GL_TEXTURE0_ARB);
    vgl->glClientActiveTextureARB(GL_TEXTURE0_ARB);
    vgl->glEnable(GL_TEXTURE_2D);
    vgl->glMatrixMode(GL_TEXTURE);
    const float texels[16] = {1.0f / kTexels, 0, 0, 0, 0, 1.0f / kTexels, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    vgl->glLoadMatrixf(texels);
    vgl->glMatrixMode(GL_MODELVIEW);
    vgl->glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    vgl->glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    vgl->glEnableClientState(GL_COLOR_ARRAY);
    static const uint32_t corners[6] = {0, 1, 2, 0, 2, 3};
    for (size_t i = 0; i < kQuads; ++i) {
        vgl->glBindTexture(GL_TEXTURE_2D, q.textures[i & 1]);
        vgl->glVertexPointer(3, GL_FLOAT, 16, &q.positions[16 * i]);
        vgl->glTexCoordPointer(2, GL_FLOAT, 0, &q.uvs[8 * i]);
        vgl->glColorPointer(4, GL_UNSIGNED_BYTE, 0, &q.colours[16 * i]);
        if (vgl->glLockArraysEXT) vgl->glLockArraysEXT(0, 4);
        vgl->glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, corners);
        if (vgl->glUnlockArraysEXT) vgl->glUnlockArraysEXT();
    }
    vgl->glDisableClientState(GL_COLOR_ARRAY);
    vgl->glDisable(GL_TEXTURE_2D);
    vgl->glFinish();
    if (keep) vgl->glReadPixels(0, 0, kSide, kSide, GL_RGBA, GL_UNSIGNED_BYTE, keep->data());
    Engine_endFrame(Engine_GetEngine());
}

Quads& quads() {
    static Quads q;
    static bool made = false;
    if (made || !scene().ready) return q;
    made = true;
    EngineRef* e = Engine_GetEngine();
    std::vector<uint8_t> white(kTexels * kTexels * 4, 255);
    const StockImageDesc image = {white.data(), 5 /* BGRA8888 */, kTexels, kTexels, 1, 0};
    for (int m = 0; m < 2; ++m) {
        const std::string name = "benchquad" + std::to_string(m);
        const std::string text = "@Material \"quad" + std::to_string(m) + "\" { @Layer { @Map { filename = \"" + name + "\" } } }";
        MaterialRef* out[1] = {nullptr};
        if (!Engine_createStockTexture(e, &image, name.c_str()) || Engine_loadMATMem(e, out, 1, text.c_str(), 0) != 1)
            return q;
        q.materials[m] = out[0];
        vgl->glGenTextures(1, &q.textures[m]);
        vgl->glBindTexture(GL_TEXTURE_2D, q.textures[m]);
        vgl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kTexels, kTexels, 0, GL_BGRA, GL_UNSIGNED_BYTE, white.data());
        vgl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        vgl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    }
    vgl->glBindTexture(GL_TEXTURE_2D, 0);
    // A 20 x 20 grid of small quads over the view, texels (0, 0) to (8, 8).
    for (int i = 0; i < kQuads; ++i) {
        const float x = -1.0f + 0.1f * float(i % 20), y = -1.0f + 0.1f * float(i / 20), d = 0.08f;
        const uint8_t r = uint8_t(i * 5), g = uint8_t(255 - i / 2);
        const Vertex corners[4] = {{{x, y, 0}, {0, 0}, {r, g, 64, 255}},
                                   {{x + d, y, 0}, {8, 0}, {r, g, 128, 255}},
                                   {{x + d, y + d, 0}, {8, 8}, {r, g, 192, 255}},
                                   {{x, y + d, 0}, {0, 8}, {r, g, 255, 255}}};
        for (const Vertex& v : corners) {
            q.vertices.push_back(v);
            q.positions.insert(q.positions.end(), {v.xyz[0], v.xyz[1], v.xyz[2], 0});
            q.uvs.insert(q.uvs.end(), {v.uv[0], v.uv[1]});
            q.colours.insert(q.colours.end(), v.rgba, v.rgba + 4);
        }
    }
    std::vector<uint8_t> a(kSide * kSide * 4), c(a.size());
    engineQuadsFrame(q, &a);
    plainQuadsFrame(q, &c);
    q.samePixels = a == c;
    q.ready = true;
    return q;
}

// Both in turn in every iteration, with the empty frame, as above.
void BM_QuadsInTurn(benchmark::State& state) {
    Quads& q = quads();
    if (!q.ready) return state.SkipWithError("no display or no materials");
    Scene& s = scene();
    std::vector<double> engine, plain, empty, ofPlain, drawingOfPlain;
    auto seconds = [&s](auto frame) {
        settle(s);
        auto start = std::chrono::steady_clock::now();
        frame();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    for (auto _ : state) {
        engine.push_back(seconds([&] { engineQuadsFrame(q); }));
        plain.push_back(seconds([&] { plainQuadsFrame(q); }));
        empty.push_back(seconds([&] { emptyFrame(s, nullptr); }));
        ofPlain.push_back(plain.back() / engine.back());
        drawingOfPlain.push_back((plain.back() - empty.back()) / (engine.back() - empty.back()));
    }
    state.counters["engine_us"] = median(engine) * 1e6;
    state.counters["plain_us"] = median(plain) * 1e6;
    state.counters["empty_us"] = median(empty) * 1e6;
    state.counters["of_plain"] = median(ofPlain);
    state.counters["drawing_of_plain"] = median(drawingOfPlain);
    state.counters["same_pixels"] = q.samePixels ? 1 : 0;
}
BENCHMARK(BM_QuadsInTurn)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Our side alone: the engine's calls for a frame's triangles with no display
// selected, so the flush hands nothing to GL; beside the bare copy of the
// same vertices into the streams' layout and of their indices into a list
// in one loop, the least any submission can cost.
void BM_SubmissionOnly(benchmark::State& state) {
    Scene& s = scene();
    if (!s.ready) return state.SkipWithError("no display");
    EngineRef* e = Engine_GetEngine();
    Engine_selectDisplay(e, nullptr);
    int32_t indices[3];
    for (auto _ : state) {
        Engine_selectPrimitive(e, 2);
        Engine_selectMaterial(e, s.material, true);
        for (int t = 0; t < kTriangles; ++t) {
            for (int k = 0; k < 3; ++k) indices[k] = Engine_allocVertex(e, &s.vertices[3 * t + k]);
            Engine_drawPrimitives(e, indices, 3);
        }
        Engine_flushPrimitives(e);
    }
    Engine_selectDisplay(e, s.display);
    count(state);
}
BENCHMARK(BM_SubmissionOnly)->Unit(benchmark::kMicrosecond);

void BM_SubmissionOnlyBareCopy(benchmark::State& state) {
    Scene& s = scene();
    if (!s.ready) return state.SkipWithError("no display");
    const size_t n = s.vertices.size();
    std::vector<float> positions(4 * n), uvs(2 * n);
    std::vector<uint8_t> colours(4 * n);
    std::vector<uint32_t> indices(n);
    for (auto _ : state) {
        for (size_t i = 0; i < n; ++i) {
            std::memcpy(&positions[4 * i], s.vertices[i].xyz, 3 * sizeof(float));
            positions[4 * i + 3] = 0;
            std::memcpy(&uvs[2 * i], s.vertices[i].uv, 2 * sizeof(float));
            std::memcpy(&colours[4 * i], s.vertices[i].rgba, 4);
            indices[i] = uint32_t(i);
        }
        benchmark::DoNotOptimize(positions.data());
        benchmark::DoNotOptimize(uvs.data());
        benchmark::DoNotOptimize(colours.data());
        benchmark::DoNotOptimize(indices.data());
        benchmark::ClobberMemory();
    }
    count(state);
}
BENCHMARK(BM_SubmissionOnlyBareCopy)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
