#pragma once
// A small window with the engine drawing into it (with the kit the driver
// would choose), for tests that draw through the Engine_* exports and read
// chosen pixels of the saved frame. Skips without a display; under Xvfb
// Mesa's software renderer draws.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/render/tests/kit_programs.h"
#include "platform/device_forms.h"
#include "platform/window.h"
#include "tests/support/scratch_folder.h"
#include "vorn2/engine.h"
#include "vorn2/runtime.h"

class PixelFrame : public ::testing::Test {
protected:
    PixelFrame(int width, int height, const char* tag) : width_(width), height_(height), folder(tag) {}

    // The game folder's files, written before the engine starts.
    virtual void writeGameFiles() {}

    void SetUp() override {
        ::setenv("LP_NUM_THREADS", "0", 1);
        ::setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        plat::selectDeviceForm(plat::DeviceForm::automatic);
        if (plat::deviceForm() != plat::DeviceForm::real) GTEST_SKIP() << "no display";
        writeGameFiles();
        copyKitPrograms(folder.path());
        vorn_set_game_path(folder.path().c_str());
        plat::WindowSpec spec;
        spec.width = width_;
        spec.height = height_;
        window = plat::windowSystem().createWindow(spec);
        ASSERT_NE(window, nullptr);
        e = Engine_GetEngine();
        ASSERT_TRUE(Engine_initialize(e, nullptr));
        display = Engine_createDisplay(e, 2, reinterpret_cast<WindowRef*>(window));
        ASSERT_NE(display, nullptr);
        ASSERT_TRUE(Engine_selectDisplay(e, display));
    }
    void TearDown() override {
        if (!window) return;
        Engine_destroyDisplay(e, display);
        Engine_shutdown(e);
        plat::windowSystem().destroyWindow(window);
        vorn_set_game_path("");
    }

    // A frame with a parallel camera whose units are pixels, y downwards.
    void beginPixelFrame() {
        ASSERT_TRUE(Engine_beginFrame(e, 0, true));
        static const float transforms[24] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0,
                                             1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
        EngineCamera camera{};
        camera.kind = 1;
        camera.right = float(width_);
        camera.bottom = float(height_);
        camera.nearClip = -1;
        camera.farClip = 1;
        camera.transforms = transforms;
        Engine_selectCamera(e, &camera);
        Engine_selectPrimitive(e, 2);
    }
    // Saves the frame, ends it and reads the picture back.
    void endPixelFrame() {
        const std::string file = folder.file("frame.bmp");
        ASSERT_TRUE(Engine_saveFrame(e, file.c_str()));
        Engine_endFrame(e);
        std::ifstream in(file, std::ios::binary);
        bmp_.assign(std::istreambuf_iterator<char>(in), {});
        ASSERT_EQ(bmp_.size(), kHeader + row() * size_t(height_));
    }
    // Red, green and blue of a pixel, counted from the top left.
    std::vector<int> rgb(int x, int y) const {
        const size_t at = kHeader + size_t(height_ - 1 - y) * row() + size_t(x) * 3;
        return {bmp_[at + 2], bmp_[at + 1], bmp_[at]};
    }
    static bool near(const std::vector<int>& got, const std::vector<int>& want) {
        for (size_t i = 0; i < 3; ++i)
            if (std::abs(got[i] - want[i]) > 3) return false;
        return true;
    }

    plat::Window* window = nullptr;
    EngineRef* e = nullptr;
    DisplayRef* display = nullptr;

private:
    static constexpr size_t kHeader = 66;
    size_t row() const { return (size_t(width_) * 3 + 3) / 4 * 4; }
    int width_, height_;
    std::vector<uint8_t> bmp_;

protected:
    ScratchFolder folder;
};
