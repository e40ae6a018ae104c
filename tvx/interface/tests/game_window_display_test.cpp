#include <gtest/gtest.h>

#include "platform/window.h"
#include "tvx/interface/aw_window.h"
#include "tvx/interface/display_modes.h"
#include "tvx/interface/tests/scratch_registry.h"

namespace {

// A game window on the display (a virtual one in the test run).
struct GameWindowOnDisplay : testing::Test {
    void SetUp() override {
        plat::selectDeviceForm(plat::DeviceForm::automatic);
        if (plat::deviceForm() != plat::DeviceForm::real) GTEST_SKIP() << "no display";
    }
    ScratchRegistry registry;  // the null form until SetUp chooses again
};

TEST_F(GameWindowOnDisplay, OpensAt640By480AndPumpsItsMessages) {
    enumerateDisplayModes();
    EXPECT_FALSE(displayModes().empty());  // 32-bit modes count
    AWWindow window;
    ASSERT_TRUE(window.create(640, 480, kCreateWindowed | kCreateCentred));
    window.show(5);
    window.setInputEnabled(true);
    int width = 0, height = 0;
    ASSERT_TRUE(window.getClientSize(width, height));
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    window.pumpMessages();
    EXPECT_FALSE(window.isCloseRequested());
    EXPECT_FALSE(window.isIconic());
    // In absolute mode the pointer is the cursor relative to the client area.
    window.setAbsolutePointer(true);
    ASSERT_TRUE(window.setPointerPos(100, 50));
    window.sampleMouse();
    ScreenPoint p;
    ASSERT_TRUE(window.getPointerPosition(p));
    EXPECT_EQ(p.x, 100);
    EXPECT_EQ(p.y, 50);
    ASSERT_TRUE(window.centrePointer());
    window.sampleMouse();
    ASSERT_TRUE(window.getPointerPosition(p));
    EXPECT_EQ(p.x, 320);
    EXPECT_EQ(p.y, 240);
    // A size the user dragged to is snapped back to multiples of four.
    window.resizeClient(481, 301);
    window.getClientSize(width, height);
    EXPECT_EQ(width, 480);
    EXPECT_EQ(height, 300);
    window.pumpMessages();
}

}  // namespace
