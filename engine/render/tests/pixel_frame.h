#pragma once
// A small window with the engine drawing into it (with the kit the driver
// would choose, unless the kits' programs are left out), for tests that
// draw through the Engine_* exports or GL and read chosen pixels of the
// saved or read-back frame. Skips without a display; under Xvfb Mesa's
// software renderer draws.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/render/gl_table.h"
#include "engine/render/tests/kit_programs.h"
#include "platform/device_forms.h"
#include "platform/window.h"
#include "tests/support/scratch_folder.h"
#include "vorn2/engine.h"
#include "vorn2/runtime.h"

// The display the pixel tests draw on: Mesa's software rasteriser on
// `rasterThreads` threads ("0": the calling thread) without its shader
// cache, on the real display. False where there is none.
inline bool openPixelDisplay(const char* rasterThreads) {
    ::setenv("LP_NUM_THREADS", rasterThreads, 1);
    ::setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    plat::selectDeviceForm(plat::DeviceForm::automatic);
    return plat::deviceForm() == plat::DeviceForm::real;
}

// A window of that size on it; null when none could be made.
inline plat::Window* pixelWindow(int width, int height, const char* title = "") {
    plat::WindowSpec spec;
    spec.title = title;
    spec.width = width;
    spec.height = height;
    return plat::windowSystem().createWindow(spec);
}

// The world's axes with the eye at the origin, as a camera's transforms.
inline constexpr float kEyeAtOrigin[24] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0,
                                           1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};

// A parallel camera over the rectangle from (left, top) to (right,
// bottom), y downwards as camera space has it, with the world's axes.
inline EngineCamera parallelCamera(float left, float top, float right, float bottom, float nearClip, float farClip) {
    EngineCamera camera{};
    camera.kind = 1;
    camera.left = left, camera.top = top, camera.right = right, camera.bottom = bottom;
    camera.nearClip = nearClip, camera.farClip = farClip;
    camera.transforms = kEyeAtOrigin;
    return camera;
}

class PixelFrame : public ::testing::Test {
protected:
    // Without `kitPrograms` the game folder holds none of the kits'
    // programs, so the engine starts on the kit that needs none.
    PixelFrame(int width, int height, const char* tag, bool kitPrograms = true)
        : width_(width), height_(height), kitPrograms_(kitPrograms), folder(tag) {}

    // The game folder's files, written before the engine starts.
    virtual void writeGameFiles() {}

    void SetUp() override {
        if (!openPixelDisplay(rasterThreads)) GTEST_SKIP() << "no display";
        writeGameFiles();
        if (kitPrograms_) copyKitPrograms(folder.path());
        vorn_set_game_path(folder.path().c_str());
        window = pixelWindow(width_, height_);
        ASSERT_NE(window, nullptr);
        e = Engine_GetEngine();
        ASSERT_TRUE(Engine_initialize(e, nullptr)) << (Engine_getError(e) ? Engine_getError(e) : "");
        display = Engine_createDisplay(e, 2, reinterpret_cast<WindowRef*>(window));
        ASSERT_NE(display, nullptr);
        ASSERT_TRUE(Engine_selectDisplay(e, display));
    }
    void TearDown() override {
        if (!window) return;
        for (MaterialRef* m : keptMaterials_) Engine_derefMaterial(e, m);
        if (display) Engine_destroyDisplay(e, display);
        if (e) Engine_shutdown(e);
        plat::windowSystem().destroyWindow(window);
        vorn_set_game_path("");
    }

    // A perspective camera with the eye and axes of `transforms` (camera
    // space looks along +z, x right, y down), one window unit a pixel at the
    // view distance of half the width.
    EngineCamera eyeCamera(const float* transforms, float nearClip, float farClip) const {
        EngineCamera camera{};
        camera.left = float(-width_ / 2);
        camera.right = float(width_ / 2);
        camera.top = float(-height_ / 2);
        camera.bottom = float(height_ / 2);
        camera.nearClip = nearClip;
        camera.farClip = farClip;
        camera.viewDistance = float(width_ / 2);
        camera.transforms = transforms;
        return camera;
    }
    // A frame with a parallel camera over the given rectangle.
    void beginParallelFrame(float left, float top, float right, float bottom, float nearClip, float farClip) {
        ASSERT_TRUE(Engine_beginFrame(e, 0, true));
        const EngineCamera camera = parallelCamera(left, top, right, bottom, nearClip, farClip);
        Engine_selectCamera(e, &camera);
        Engine_selectPrimitive(e, 2);
    }
    // A frame with a parallel camera whose units are pixels, y downwards.
    void beginPixelFrame() { beginParallelFrame(0, 0, float(width_), float(height_), -1, 1); }
    // The one material that `text` describes, referenced until the test
    // ends; null when it does not load.
    MaterialRef* keptMaterial(const char* text) {
        MaterialRef* out[1] = {nullptr};
        EXPECT_EQ(Engine_loadMATMem(e, out, 1, text, 0), 1) << text;
        if (!out[0]) return nullptr;
        Engine_refMaterial(e, out[0]);
        keptMaterials_.push_back(out[0]);
        return out[0];
    }
    // Saves the frame, ends it and reads the picture back.
    void endPixelFrame() {
        const std::string file = folder.file("frame.bmp");
        ASSERT_TRUE(Engine_saveFrame(e, file.c_str()));
        Engine_endFrame(e);
        std::ifstream in(file, std::ios::binary);
        const std::vector<uint8_t> bmp{std::istreambuf_iterator<char>(in), {}};
        const size_t row = (size_t(width_) * 3 + 3) / 4 * 4;
        ASSERT_EQ(bmp.size(), kHeader + row * size_t(height_));
        rgb_.resize(size_t(width_) * size_t(height_) * 3);
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x) {
                const uint8_t* p = &bmp[kHeader + size_t(height_ - 1 - y) * row + size_t(x) * 3];
                uint8_t* q = &rgb_[(size_t(y) * size_t(width_) + size_t(x)) * 3];
                q[0] = p[2], q[1] = p[1], q[2] = p[0];
            }
    }
    // Reads the window's pixels as drawn so far, for tests that draw with
    // GL or a kit directly; the frame stays open.
    void readFrame() {
        std::vector<uint8_t> rgba(size_t(width_) * size_t(height_) * 4);
        vgl->glPixelStorei(GL_PACK_ALIGNMENT, 1);
        vgl->glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        rgb_.resize(size_t(width_) * size_t(height_) * 3);
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x) {
                const uint8_t* p = &rgba[(size_t(height_ - 1 - y) * size_t(width_) + size_t(x)) * 4];
                uint8_t* q = &rgb_[(size_t(y) * size_t(width_) + size_t(x)) * 3];
                q[0] = p[0], q[1] = p[1], q[2] = p[2];
            }
    }
    // Red, green and blue of a pixel of the frame read last, counted from
    // the top left.
    std::vector<int> rgb(int x, int y) const {
        const uint8_t* p = &rgb_[(size_t(y) * size_t(width_) + size_t(x)) * 3];
        return {p[0], p[1], p[2]};
    }
    static bool near(const std::vector<int>& got, const std::vector<int>& want) {
        for (size_t i = 0; i < 3; ++i)
            if (std::abs(got[i] - want[i]) > 3) return false;
        return true;
    }

    plat::Window* window = nullptr;
    EngineRef* e = nullptr;
    DisplayRef* display = nullptr;
    // Mesa's rasteriser threads; a subclass may set it before SetUp.
    const char* rasterThreads = "0";

private:
    static constexpr size_t kHeader = 66;
    int width_, height_;
    bool kitPrograms_;
    // The frame read last, top row first, three bytes a pixel.
    std::vector<uint8_t> rgb_;
    std::vector<MaterialRef*> keptMaterials_;

protected:
    ScratchFolder folder;
};
