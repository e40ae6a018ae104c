// A program that drives the engine through its Engine_* exports alone opens
// a display on a window, draws coloured primitives and saves the frame.
// Needs a display: runs under Xvfb with Mesa's software renderer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/render/renderer.h"
#include "engine/render/tests/log_capture.h"
#include "engine/render/tests/pixel_frame.h"
#include "platform/device_forms.h"
#include "platform/gl/standins.h"
#include "platform/window.h"
#include "tests/support/scratch_folder.h"
#include "vorn2/engine.h"
#include "vorn2/runtime.h"

namespace {

constexpr int kSize = 64;

struct Bitmap {
    int width = 0, height = 0;
    std::vector<uint8_t> bytes;
    uint32_t word(size_t at) const {
        return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t(bytes[at + 3]) << 24;
    }
    // Red, green, blue of the pixel at x, y counted from the top left.
    std::vector<int> rgb(int x, int y) const {
        size_t stride = (size_t(width) * 3 + 3) & ~size_t(3);
        size_t at = word(10) + size_t(height - 1 - y) * stride + size_t(x) * 3;
        return {bytes[at + 2], bytes[at + 1], bytes[at]};
    }
};

Bitmap readBitmap(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    Bitmap b;
    b.bytes.assign(std::istreambuf_iterator<char>(in), {});
    if (b.bytes.size() < 54 || b.bytes[0] != 'B' || b.bytes[1] != 'M') return b;
    b.width = int(b.word(18));
    b.height = int(b.word(22));
    return b;
}

class EnginePixels : public ::testing::Test {
protected:
    void SetUp() override {
        // Mesa's software renderer draws on the calling thread: runs do not
        // depend on thread timing, and no renderer thread is left running
        // when the leak checker stops the process at its end.
        // The driver's own extensions only: client arrays, default buffering.
        plat::gl::allowStandIns(false);
        if (!openPixelDisplay("0")) GTEST_SKIP() << "no display";
        window_ = pixelWindow(kSize, kSize, "engine pixels");
        ASSERT_NE(window_, nullptr);
        // The kits' programs as installed, so the driver's own kit is chosen.
        vorn_set_game_path(VORN_GAME_DIR);
    }
    void TearDown() override {
        vorn_set_game_path("");
        if (window_) plat::windowSystem().destroyWindow(window_);
        plat::gl::allowStandIns(true);
    }
    WindowRef* window() { return reinterpret_cast<WindowRef*>(window_); }
    std::string scratchFile(const char* name) const { return scratch_.file(name); }
    plat::Window* window_ = nullptr;
    ScratchFolder scratch_{"engine-pixels"};
};

struct ColouredVertex {
    float xyz[3];
    uint8_t rgba[4];
};
struct MaterialVertex {
    float xyz[3];
    float uv[2];
    uint8_t rgba[4];
};

bool near(const std::vector<int>& got, const std::vector<int>& want, int tolerance) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(got[i] - want[i]) > tolerance) return false;
    return true;
}

TEST_F(EnginePixels, ColouredPrimitivesInASavedFrame) {
    EngineRef* e = Engine_GetEngine();
    LogCapture log;
    ASSERT_TRUE(Engine_initialize(e, nullptr)) << (Engine_getError(e) ? Engine_getError(e) : "");
    DisplayRef* display = Engine_createDisplay(e, 2, window());
    ASSERT_NE(display, nullptr) << Engine_getError(e);
    ASSERT_TRUE(Engine_selectDisplay(e, display));
    for (const char* prefix : {"GL_VENDOR: ", "GL_RENDERER: ", "GL_VERSION: ", "GL_EXTENSIONS: GL_"})
        EXPECT_NE(log.find(prefix), "") << prefix;
    for (const char* line : {"Pixel format #1 of 1.", "Color bits: 32", "Depth bits: 24", "Stencil bits: 8",
                             "Using default buffering.", "R300 render-kit installed."})
        EXPECT_TRUE(log.has(line)) << line;
    int32_t width = 0, height = 0;
    Engine_getDisplaySize(e, &width, &height, display);
    ASSERT_EQ(width, kSize);
    ASSERT_EQ(height, kSize);

    ASSERT_TRUE(Engine_beginFrame(e, 0.5, true));
    EXPECT_FALSE(Engine_beginFrame(e, 0.5, true));
    // A parallel camera over the window, y down as camera space has it.
    EngineCamera camera = parallelCamera(0, 0, kSize, kSize, -1, 1);
    camera.viewDistance = 1;
    // A perspective camera without a view distance is refused, not divided by.
    EngineCamera flat = camera;
    flat.kind = 0;
    flat.viewDistance = 0;
    Engine_selectCamera(e, &flat);
    EXPECT_NE(log.find("^1selectCamera: view distance 0 refused"), "");
    Engine_selectCamera(e, &camera);
    Engine_disable(e, 2);

    // A triangle in the top left corner, in "Default"'s grey whatever its
    // vertex colours.
    Engine_selectPrimitive(e, 2);
    ASSERT_TRUE(Engine_selectMaterial(e, Engine_getDefaultMaterial(e), true));
    ASSERT_EQ(Engine_getVertexFormat(e), 0x79F);
    const MaterialVertex tri[3] = {{{4, 4, 0}, {0, 0}, {255, 0, 0, 255}},
                                   {{30, 4, 0}, {0, 0}, {255, 0, 0, 255}},
                                   {{4, 30, 0}, {0, 0}, {255, 0, 0, 255}}};
    int32_t idx[3];
    for (int i = 0; i < 3; ++i) idx[i] = Engine_allocVertex(e, &tri[i]);
    Engine_drawPrimitives(e, idx, 3);

    // A green line across the lower half, then a blue and a white point.
    Engine_selectPrimitive(e, 1);
    ASSERT_EQ(Engine_getVertexFormat(e), 0x787);
    const ColouredVertex line[2] = {{{4, 40.5f, 0}, {0, 255, 0, 255}}, {{60, 40.5f, 0}, {0, 255, 0, 255}}};
    int32_t lineIdx[2] = {Engine_allocVertex(e, &line[0]), Engine_allocVertex(e, &line[1])};
    Engine_drawPrimitives(e, lineIdx, 2);
    Engine_selectPrimitive(e, 0);
    const ColouredVertex points[2] = {{{50.5f, 10.5f, 0}, {0, 0, 255, 255}},
                                      {{56.5f, 56.5f, 0}, {255, 255, 255, 255}}};
    int32_t pointIdx[2] = {Engine_allocVertex(e, &points[0]), Engine_allocVertex(e, &points[1])};
    Engine_drawPrimitives(e, pointIdx, 2);
    Engine_flushPrimitives(e);
    EXPECT_EQ(Engine_get(e, 3), 4.0);  // one triangle, one line, two points

    std::string file = scratchFile("frame.bmp");
    ASSERT_TRUE(Engine_saveFrame(e, file.c_str()));
    EXPECT_FALSE(Engine_saveFrame(e, "/no/such/folder/frame.bmp"));
    EXPECT_TRUE(Engine_endFrame(e));
    EXPECT_FALSE(Engine_endFrame(e));

    Bitmap bmp = readBitmap(file);
    std::remove(file.c_str());
    ASSERT_EQ(bmp.width, kSize);
    ASSERT_EQ(bmp.height, kSize);
    ASSERT_EQ(bmp.bytes.size(), size_t(kSize) * kSize * 3 + 66);
    // Interior pixels are exact; the line may land on either row next to its
    // centre where rasterisers differ, so its row and the two beside it are
    // looked at.
    const std::vector<int> grey{128, 128, 128}, green{0, 255, 0}, blue{0, 0, 255}, white{255, 255, 255}, black{0, 0, 0};
    EXPECT_EQ(bmp.rgb(8, 8), grey);
    EXPECT_EQ(bmp.rgb(12, 14), grey);
    EXPECT_EQ(bmp.rgb(50, 10), blue);
    EXPECT_EQ(bmp.rgb(56, 56), white);
    bool lineSeen = false;
    for (int y = 39; y <= 41; ++y) lineSeen = lineSeen || near(bmp.rgb(30, y), green, 0);
    EXPECT_TRUE(lineSeen);
    for (auto [x, y] : {std::pair{60, 4}, {28, 28}, {2, 2}, {40, 20}, {30, 50}, {62, 62}})
        EXPECT_EQ(bmp.rgb(x, y), black) << x << "," << y;

    Engine_destroyDisplay(e, display);
    Engine_shutdown(e);
}

TEST_F(EnginePixels, ShutdownAndStartAgainTwice) {
    EngineRef* e = Engine_GetEngine();
    LogCapture log;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(Engine_initialize(e, nullptr));
        EXPECT_FALSE(Engine_initialize(e, "opengl32.DLL"));  // already running
        DisplayRef* display = Engine_createDisplay(e, 2, window());
        ASSERT_NE(display, nullptr);
        log.lines().clear();
        ASSERT_TRUE(Engine_selectDisplay(e, display));
        EXPECT_TRUE(log.has("R300 render-kit installed."));
        ASSERT_TRUE(Engine_beginFrame(e, round, true));
        EXPECT_TRUE(Engine_endFrame(e));
        Engine_destroyDisplay(e, display);
        Engine_shutdown(e);
        EXPECT_FALSE(Engine_beginFrame(e, 0, true));
    }
}

// A display the game leaves open goes with the engine's stop, so that the
// next start never makes it current again once its window is gone.
TEST_F(EnginePixels, AStopTakesTheDisplaysLeftOpen) {
    EngineRef* e = Engine_GetEngine();
    ASSERT_TRUE(Engine_initialize(e, nullptr));
    plat::WindowSpec spec;
    spec.width = spec.height = 16;
    plat::Window* first = plat::windowSystem().createWindow(spec);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(Engine_selectDisplay(e, Engine_createDisplay(e, 2, reinterpret_cast<WindowRef*>(first))));
    Engine_shutdown(e);
    EXPECT_EQ(rcore::displayCount(), 0);
    plat::windowSystem().destroyWindow(first);

    ASSERT_TRUE(Engine_initialize(e, nullptr));
    DisplayRef* display = Engine_createDisplay(e, 2, window());
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(rcore::displayCount(), 1);
    EXPECT_TRUE(Engine_selectDisplay(e, display));
    Engine_destroyDisplay(e, display);
    Engine_shutdown(e);
}

plat::Window* gReplacement = nullptr;
int gCallbacks = 0;
void swapWindow(DisplayRef*, WindowRef** window) {
    ++gCallbacks;
    if (gReplacement) *window = reinterpret_cast<WindowRef*>(gReplacement);
}
int gLoads = 0;
void countLoad() { ++gLoads; }

TEST_F(EnginePixels, TwoDisplaysShareOneContextAndARestartRemakesIt) {
    EngineRef* e = Engine_GetEngine();
    LogCapture log;
    plat::WindowSpec spec;
    spec.width = 32;
    spec.height = 32;
    plat::Window* second = plat::windowSystem().createWindow(spec);
    gReplacement = plat::windowSystem().createWindow(spec);
    ASSERT_TRUE(second && gReplacement);
    ASSERT_TRUE(Engine_initialize(e, nullptr));
    DisplayRef* a = Engine_createDisplay(e, 2, window());
    DisplayRef* b = Engine_createDisplay(e, 2, reinterpret_cast<WindowRef*>(second));
    ASSERT_TRUE(a && b);
    // Only the first display made a context and reported the driver.
    int vendorLines = 0;
    for (const std::string& l : log.lines()) vendorLines += l.rfind("GL_VENDOR: ", 0) == 0;
    EXPECT_EQ(vendorLines, 1);
    ASSERT_TRUE(Engine_selectDisplay(e, b));
    ASSERT_TRUE(Engine_selectDisplay(e, a));

    // A restart hands each display to the game, which puts a new window
    // under the first; the kit is made again with the display current once
    // more, and every material is compiled for the new context, the loader
    // called after each.
    MaterialRef* kept[1] = {nullptr};
    ASSERT_EQ(Engine_loadMATMem(e, kept, 1, "@Material \"kept\" { @System {} }", 0), 1);
    Engine_refMaterial(e, kept[0]);
    log.lines().clear();
    gCallbacks = gLoads = 0;
    ASSERT_TRUE(Engine_reinitialize_renderer(e, swapWindow, countLoad));
    EXPECT_EQ(gCallbacks, 2);
    // Once for "Default" and once for the test's own; the kit's materials
    // went with the kit.
    EXPECT_EQ(gLoads, 2);
    Engine_derefMaterial(e, kept[0]);
    EXPECT_NE(log.find("GL_VENDOR: "), "");
    EXPECT_TRUE(log.has("R300 render-kit installed."));
    EXPECT_EQ(log.find("R300 failed"), "");
    int32_t width = 0, height = 0;
    Engine_getDisplaySize(e, &width, &height, a);
    EXPECT_EQ(width, 32);  // the replacement window's size

    // The display draws on its new window.
    ASSERT_TRUE(Engine_beginFrame(e, 0, true));
    const EngineCamera camera = parallelCamera(0, 0, 32, 32, -1, 1);
    Engine_selectCamera(e, &camera);
    Engine_selectPrimitive(e, 0);
    const ColouredVertex point = {{5.5f, 5.5f, 0}, {255, 0, 0, 255}};
    int32_t i = Engine_allocVertex(e, &point);
    Engine_drawPrimitives(e, &i, 1);
    Engine_flushPrimitives(e);
    std::string file = scratchFile("restart.bmp");
    ASSERT_TRUE(Engine_saveFrame(e, file.c_str()));
    Engine_endFrame(e);
    Bitmap bmp = readBitmap(file);
    std::remove(file.c_str());
    ASSERT_EQ(bmp.width, 32);
    EXPECT_EQ(bmp.rgb(5, 5), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(bmp.rgb(20, 20), (std::vector<int>{0, 0, 0}));
    Engine_destroyDisplay(e, a);
    EXPECT_EQ(Engine_selectDisplay(e, b), true);
    Engine_destroyDisplay(e, b);
    EXPECT_FALSE(Engine_selectDisplay(e, b));
    Engine_shutdown(e);
    plat::windowSystem().destroyWindow(second);
    plat::windowSystem().destroyWindow(gReplacement);
    gReplacement = nullptr;
}

TEST_F(EnginePixels, ANewDisplayLeavesDrawingWithTheSelectedOne) {
    EngineRef* e = Engine_GetEngine();
    LogCapture log;
    ASSERT_TRUE(Engine_initialize(e, nullptr));
    DisplayRef* a = Engine_createDisplay(e, 2, window());
    ASSERT_TRUE(a && Engine_selectDisplay(e, a));
    plat::WindowSpec spec;
    spec.width = 16;
    spec.height = 16;
    plat::Window* other = plat::windowSystem().createWindow(spec);
    DisplayRef* b = Engine_createDisplay(e, 2, reinterpret_cast<WindowRef*>(other));
    ASSERT_NE(b, nullptr);

    ASSERT_TRUE(Engine_beginFrame(e, 0, true));
    const EngineCamera camera = parallelCamera(0, 0, kSize, kSize, -1, 1);
    Engine_selectCamera(e, &camera);
    Engine_selectPrimitive(e, 0);
    const ColouredVertex point = {{40.5f, 40.5f, 0}, {0, 255, 0, 255}};
    int32_t i = Engine_allocVertex(e, &point);
    Engine_drawPrimitives(e, &i, 1);
    Engine_flushPrimitives(e);
    std::string file = scratchFile("selected.bmp");
    ASSERT_TRUE(Engine_saveFrame(e, file.c_str()));
    Engine_endFrame(e);
    Bitmap bmp = readBitmap(file);
    std::remove(file.c_str());
    ASSERT_EQ(bmp.width, kSize);
    EXPECT_EQ(bmp.rgb(40, 40), (std::vector<int>{0, 255, 0}));

    Engine_destroyDisplay(e, b);
    Engine_destroyDisplay(e, a);
    Engine_shutdown(e);
    plat::windowSystem().destroyWindow(other);
}

}  // namespace

namespace {

// Outside a frame there is no picture to trust: before the first frame
// and after one ends, saveFrame answers false and writes no file.
TEST_F(EnginePixels, SaveFrameOutsideAFrameSavesNothing) {
    EngineRef* e = Engine_GetEngine();
    LogCapture log;
    ASSERT_TRUE(Engine_initialize(e, nullptr));
    DisplayRef* d = Engine_createDisplay(e, 2, window());
    ASSERT_TRUE(d && Engine_selectDisplay(e, d));
    const std::string file = scratchFile("outside.bmp");
    EXPECT_FALSE(Engine_saveFrame(e, file.c_str()));
    EXPECT_FALSE(std::ifstream(file).good());
    EXPECT_NE(log.find("^1saveFrame: "), "");

    ASSERT_TRUE(Engine_beginFrame(e, 0, true));
    ASSERT_TRUE(Engine_saveFrame(e, file.c_str()));
    ASSERT_TRUE(Engine_endFrame(e));
    std::remove(file.c_str());
    EXPECT_FALSE(Engine_saveFrame(e, file.c_str()));
    EXPECT_FALSE(std::ifstream(file).good());
    Engine_destroyDisplay(e, d);
    Engine_shutdown(e);
}

}  // namespace
