#pragma once
// A small window with the engine drawing into it through the Engine_*
// exports, for the interface's pixel tests: a parallel camera whose units
// are pixels (y downwards), the frame saved and read back. Skips without a
// display; under Xvfb Mesa's software renderer draws.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/device_forms.h"
#include "platform/files.h"
#include "platform/window.h"
#include "tests/support/scratch_folder.h"
#include "vorn2/engine.h"
#include "vorn2/runtime.h"

class EngineFrame : public ::testing::Test {
protected:
    EngineFrame(int width, int height) : width_(width), height_(height) {}

    void SetUp() override {
        ::setenv("LP_NUM_THREADS", "0", 1);
        ::setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        plat::selectDeviceForm(plat::DeviceForm::automatic);
        if (plat::deviceForm() != plat::DeviceForm::real) GTEST_SKIP() << "no display";
        plat::makeFolder(folder.file("textures").c_str());
        writeWhiteTexture("glyphs", 16, 8);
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
        for (MaterialRef* m : materials_) Engine_derefMaterial(e, m);
        if (display) Engine_destroyDisplay(e, display);
        Engine_shutdown(e);
        plat::windowSystem().destroyWindow(window);
        vorn_set_game_path("");
    }

    // An uncompressed 24-bit TGA of one colour in the game folder.
    void writeWhiteTexture(const char* name, int width, int height) {
        std::vector<uint8_t> bytes(18, 0);
        bytes[2] = 2;
        bytes[12] = uint8_t(width), bytes[14] = uint8_t(height), bytes[16] = 24;
        bytes.insert(bytes.end(), size_t(width) * size_t(height) * 3, 255);
        std::ofstream(folder.file(std::string("textures/") + name + ".tga"), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // The material of a texture, held until the test ends.
    MaterialRef* textureMaterial(const char* name) {
        const std::string text = std::string("@Material \"") + name + "\" { @Layer { @Map { filename = \"" + name +
                                 "\" mip_bias = 0 } } }";
        MaterialRef* out[1] = {nullptr};
        EXPECT_EQ(Engine_loadMATMem(e, out, 1, text.c_str(), 0), 1);
        if (out[0]) materials_.push_back(out[0]);
        return out[0];
    }
    // Pixels from the top left, or (centred) from the window's centre as
    // the interface view has them.
    void beginFrame(bool centred = false) {
        ASSERT_TRUE(Engine_beginFrame(e, 0, true));
        static const float kAxes[24] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
        EngineCamera camera{};
        camera.kind = 1;
        camera.left = centred ? float(-(width_ / 2)) : 0.0f;
        camera.top = centred ? float(-(height_ / 2)) : 0.0f;
        camera.right = camera.left + float(width_);
        camera.bottom = camera.top + float(height_);
        camera.nearClip = -100;
        camera.farClip = 100;
        camera.transforms = kAxes;
        Engine_selectCamera(e, &camera);
        Engine_selectPrimitive(e, 2);
    }
    // Saves the frame, ends it and reads the picture back (top row first).
    void endFrame() {
        const std::string file = folder.file("frame.bmp");
        ASSERT_TRUE(Engine_saveFrame(e, file.c_str()));
        Engine_endFrame(e);
        std::ifstream in(file, std::ios::binary);
        const std::vector<uint8_t> bmp{std::istreambuf_iterator<char>(in), {}};
        ASSERT_GT(bmp.size(), 14u);
        const size_t offset = bmp[10] | bmp[11] << 8 | bmp[12] << 16 | size_t(bmp[13]) << 24;
        const size_t row = (size_t(width_) * 3 + 3) / 4 * 4;
        ASSERT_EQ(bmp.size(), offset + row * size_t(height_));
        rgb_.assign(bmp.begin() + long(offset), bmp.end());
        row_ = row;
    }
    std::vector<int> rgb(int x, int y) const {
        const uint8_t* p = &rgb_[size_t(height_ - 1 - y) * row_ + size_t(x) * 3];
        return {p[2], p[1], p[0]};
    }
    static bool near(const std::vector<int>& got, const std::vector<int>& want) {
        for (size_t i = 0; i < 3; ++i)
            if (std::abs(got[i] - want[i]) > 3) return false;
        return true;
    }

    ScratchFolder folder{"engine_frame"};
    plat::Window* window = nullptr;
    EngineRef* e = nullptr;
    DisplayRef* display = nullptr;

private:
    int width_, height_;
    size_t row_ = 0;
    std::vector<uint8_t> rgb_;
    std::vector<MaterialRef*> materials_;
};
