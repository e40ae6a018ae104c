// The engine's stop takes the displays still open with it, so that the next
// start neither selects one nor makes a context current on its window,
// which the game may have destroyed. Needs a display: runs under Xvfb.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/device_forms.h"
#include "platform/window.h"
#include "vorn2/engine.h"

namespace {

plat::Window* makeWindow() {
    plat::WindowSpec spec;
    spec.title = "engine shutdown";
    spec.width = 16;
    spec.height = 16;
    return plat::windowSystem().createWindow(spec);
}

TEST(EngineShutdown, DisplaysLeftOpenGoWithTheEngine) {
    ::setenv("LP_NUM_THREADS", "0", 1);
    plat::selectDeviceForm(plat::DeviceForm::automatic);
    if (plat::deviceForm() != plat::DeviceForm::real) GTEST_SKIP() << "no display";
    EngineRef* e = Engine_GetEngine();
    plat::Window* first = makeWindow();
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(Engine_initialize(e, nullptr));
    DisplayRef* left = Engine_createDisplay(e, 2, reinterpret_cast<WindowRef*>(first));
    ASSERT_NE(left, nullptr);
    ASSERT_TRUE(Engine_selectDisplay(e, left));
    Engine_shutdown(e);
    plat::windowSystem().destroyWindow(first);

    // The old window is gone; a new display must not reach for it.
    plat::Window* second = makeWindow();
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(Engine_initialize(e, nullptr));
    DisplayRef* display = Engine_createDisplay(e, 2, reinterpret_cast<WindowRef*>(second));
    ASSERT_NE(display, nullptr);
    EXPECT_TRUE(Engine_selectDisplay(e, display));
    EXPECT_FALSE(Engine_selectDisplay(e, left)) << "the display left open went with the engine";
    Engine_destroyDisplay(e, display);
    Engine_shutdown(e);
    plat::windowSystem().destroyWindow(second);
}

}  // namespace
