#pragma once
// A small window with a GL context on the real driver, with the stand-ins
// installed for its extension string; tests skip without a display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/device_forms.h"
#include "platform/gl/gl_api.h"
#include "platform/gl/standins.h"
#include "platform/gl_driver.h"
#include "platform/window.h"

class StandInContext : public ::testing::Test {
protected:
    static constexpr int kSize = 32;

    // Opens the context; false (and the test skipped) without a display.
    bool open() {
        ::setenv("LP_NUM_THREADS", "2", 1);
        plat::selectDeviceForm(plat::DeviceForm::automatic);
        if (plat::deviceForm() != plat::DeviceForm::real) return false;
        plat::WindowSpec spec;
        spec.width = kSize;
        spec.height = kSize;
        window = plat::windowSystem().createWindow(spec);
        if (!window || !plat::glDriver().loadLibrary(nullptr)) return false;
        context = plat::glDriver().createContext(window);
        if (!context || !plat::glDriver().makeCurrent(window, context)) return false;
        auto getString = driver<decltype(&glGetString)>("glGetString");
        driverExtensions = reinterpret_cast<const char*>(getString(GL_EXTENSIONS));
        return true;
    }
    // Installs the stand-ins for this extension string.
    std::string install(const std::string& extensions) {
        plat::gl::allowStandIns(true);
        return plat::gl::installStandIns(extensions.c_str());
    }
    void TearDown() override {
        plat::gl::uninstallStandIns();
        if (context) {
            plat::glDriver().makeCurrent(nullptr, nullptr);
            plat::glDriver().deleteContext(context);
        }
        if (window) plat::windowSystem().destroyWindow(window);
        plat::glDriver().unloadLibrary();
    }
    template <class F>
    F driver(const char* name) {
        return reinterpret_cast<F>(plat::glDriver().procAddress(name));
    }
    // The stand-in's entry where it has one, else the driver's.
    template <class F>
    F proc(const char* name) {
        void* p = plat::gl::standInProc(name);
        return reinterpret_cast<F>(p ? p : plat::glDriver().procAddress(name));
    }
    std::vector<uint8_t> readFrame() {
        proc<decltype(&glFinish)>("glFinish")();
        std::vector<uint8_t> frame(kSize * kSize * 4);
        proc<decltype(&glReadPixels)>("glReadPixels")(0, 0, kSize, kSize, GL_RGBA,
                                                       GL_UNSIGNED_BYTE, frame.data());
        return frame;
    }
    static const uint8_t* pixel(const std::vector<uint8_t>& frame, int x, int y) {
        return &frame[(y * kSize + x) * 4];
    }

    plat::Window* window = nullptr;
    plat::GLContext context = nullptr;
    std::string driverExtensions;
};
