/*
 * Checks which device form the environment or an explicit call selects, and what the window system
 * and GL driver of that form answer. The environment and the selected form belong to the whole
 * process, so the tests hold `SavedEnvironment` guards that put the variables back and return the
 * choice to automatic. The checks of the real form run only where the automatic choice leads to
 * it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/device_forms.h"
#include "platform/gl_driver.h"
#include "platform/window.h"

namespace {

class SavedEnvironment {
public:
    explicit SavedEnvironment(const char* name) : name_(name) {
        const char* v = std::getenv(name);
        // Kept apart from the value, so that an unset variable and one set to "" are each restored
        // as they were.
        had_ = v != nullptr;
        if (had_) value_ = v;
    }
    ~SavedEnvironment() {
        if (had_)
            ::setenv(name_, value_.c_str(), 1);
        else
            ::unsetenv(name_);
        // Comes after the variable is back: with several guards in a test, the last one destroyed
        // resets the choice when all their variables are restored.
        plat::selectDeviceForm(plat::DeviceForm::automatic);
    }

private:
    // Only the pointer is kept, so the name must outlive the guard; the string literals passed
    // here do.
    const char* name_;
    bool had_;
    std::string value_;
};

TEST(DeviceForms, AutomaticChoiceFollowsTheDisplayAndTheVariable) {
    SavedEnvironment display("DISPLAY"), wayland("WAYLAND_DISPLAY"), devices("VORN_DEVICES");
    struct { const char* display; const char* devices; plat::DeviceForm form; } cases[] = {
        {nullptr, nullptr, plat::DeviceForm::null},
        {":99", nullptr, plat::DeviceForm::real},
        {":99", "null", plat::DeviceForm::null},
        {nullptr, "sdl", plat::DeviceForm::real},
        {"", nullptr, plat::DeviceForm::null},
    };
    ::unsetenv("WAYLAND_DISPLAY");
    // Each row sets or clears both variables, so nothing carries over from the row before.
    for (auto& c : cases) {
        c.display ? ::setenv("DISPLAY", c.display, 1) : ::unsetenv("DISPLAY");
        c.devices ? ::setenv("VORN_DEVICES", c.devices, 1) : ::unsetenv("VORN_DEVICES");
        plat::selectDeviceForm(plat::DeviceForm::automatic);
        EXPECT_EQ(plat::deviceForm(), c.form) << (c.display ? c.display : "no display");
    }
    // An explicit choice wins over the environment.
    plat::selectDeviceForm(plat::DeviceForm::null);
    EXPECT_EQ(plat::deviceForm(), plat::DeviceForm::null);
}

TEST(DeviceForms, NullFormsKeepSizesAndRefuseGL) {
    SavedEnvironment devices("VORN_DEVICES");
    plat::selectDeviceForm(plat::DeviceForm::null);
    plat::WindowSpec spec;
    spec.width = 64;
    spec.height = 48;
    plat::Window* w = plat::windowSystem().createWindow(spec);
    ASSERT_NE(w, nullptr);
    int width = 0, height = 0;
    w->clientSize(width, height);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 48);
    w->setClientSize(10, 20);
    w->clientSize(width, height);
    EXPECT_EQ(width, 10);
    plat::WindowEvent event;
    EXPECT_FALSE(plat::windowSystem().pollEvent(event));

    plat::GLDriver& gl = plat::glDriver();
    EXPECT_FALSE(gl.loadLibrary(nullptr));
    EXPECT_EQ(gl.procAddress("glClear"), nullptr);
    EXPECT_EQ(gl.choosePixelFormat(w), 0);
    EXPECT_EQ(gl.createContext(w), nullptr);
    plat::windowSystem().destroyWindow(w);
}

TEST(DeviceForms, ScreenServicesOfBothForms) {
    SavedEnvironment devices("VORN_DEVICES");
    plat::selectDeviceForm(plat::DeviceForm::null);
    plat::Window* w = plat::windowSystem().createWindow(plat::WindowSpec{});
    ASSERT_NE(w, nullptr);
    std::vector<plat::DisplayMode> modes;
    plat::windowSystem().displayModes(modes);
    EXPECT_TRUE(modes.empty());
    EXPECT_TRUE(w->setFullscreen(true));
    EXPECT_TRUE(w->isFullscreen());
    uint16_t ramp[256] = {};
    EXPECT_FALSE(w->setGammaRamp(ramp, ramp, ramp));
    // Destroyed while the null form is still selected, so the window goes back to the window
    // system that made it.
    plat::windowSystem().destroyWindow(w);

    plat::selectDeviceForm(plat::DeviceForm::automatic);
    // The skip leaves the test here; the null window is already destroyed, so nothing is left
    // open.
    if (plat::deviceForm() != plat::DeviceForm::real) GTEST_SKIP() << "no display";
    plat::windowSystem().displayModes(modes);
    ASSERT_FALSE(modes.empty());
    EXPECT_GT(modes[0].width, 0);
    EXPECT_GT(modes[0].bitsPerPixel, 0);
    plat::WindowSpec spec;
    spec.width = 40;
    spec.height = 30;
    w = plat::windowSystem().createWindow(spec);
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(w->isFullscreen());
    int width = 0, height = 0;
    w->clientSize(width, height);
    EXPECT_EQ(width, 40);
    EXPECT_EQ(height, 30);
    plat::windowSystem().destroyWindow(w);
}

}  // namespace
