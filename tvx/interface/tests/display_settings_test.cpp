#include <gtest/gtest.h>

#include "tvx/interface/aw_window.h"
#include "tvx/interface/display_settings.h"
#include "tvx/interface/gamma_ramp.h"
#include "tvx/interface/tests/scratch_registry.h"

namespace {

struct DisplaySettings : testing::Test {
    ScratchRegistry registry;
};

TEST_F(DisplaySettings, MissingValuesGiveAWindowedWindowOfTheRequestedSize) {
    AWWindow window;
    ASSERT_TRUE(window.create(320, 240, 0));
    EXPECT_FALSE(window.isFullscreen());
    int width = 0, height = 0;
    ASSERT_TRUE(window.getClientSize(width, height));
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 240);
    EXPECT_EQ(window.style(), kStyleOverlapped);
    EXPECT_EQ(window.title(), "Vesk AWindow Window");
}

TEST_F(DisplaySettings, StoredValuesRoundTripIntoTheWindow) {
    {
        FullscreenSettings fullscreen;
        fullscreen.value = 1;
        fullscreen.save();
        DWindowSettings rect("Settings Window");
        rect.left = 40;
        rect.top = 30;
        rect.right = 40 + 400;
        rect.bottom = 30 + 300;
        rect.save();
    }
    // Stored as the game's registry had them: a number and 16 bytes, in the
    // section directly below the user's key.
    FullscreenSettings fullscreen;
    EXPECT_STREQ(fullscreen.keyPath(), "Display Settings");
    ASSERT_TRUE(fullscreen.load());
    EXPECT_EQ(fullscreen.value, 1u);

    AWWindow started;  // the stored flag makes a fullscreen window
    EXPECT_TRUE(started.isFullscreen());
    EXPECT_EQ(started.style(), kStylePopup);
    setGammaActive(false);

    AWWindow window;
    window.setTitle("Settings Window");
    ASSERT_TRUE(window.create(640, 480, kCreateWindowed));
    const plat::ScreenRect client = window.getClientRectOnScreen();
    EXPECT_EQ(client.left, 40);
    EXPECT_EQ(client.top, 30);
    EXPECT_EQ(client.right, 440);
    EXPECT_EQ(client.bottom, 330);
    EXPECT_EQ(window.windowedRect().right, 440);
}

TEST_F(DisplaySettings, AStoredRectangleWithoutAUsableAreaGivesTheDefaultPosition) {
    struct {
        int32_t left, top, right, bottom;
    } cases[] = {
        {40, 30, 40, 330},                                  // no width
        {40, 330, 440, 30},                                 // upside down
        {-2147483600, 0, 2147483600, 300},                  // wider than 32 bits hold
        {0, -2147483000, 400, 2147483000},                  // taller too
    };
    for (const auto& c : cases) {
        {
            DWindowSettings rect("Settings Window");
            rect.left = c.left, rect.top = c.top, rect.right = c.right, rect.bottom = c.bottom;
            rect.save();
        }
        AWWindow window;
        window.setTitle("Settings Window");
        ASSERT_TRUE(window.create(320, 240, kCreateWindowed)) << c.left << "," << c.top;
        int width = 0, height = 0;
        ASSERT_TRUE(window.getClientSize(width, height));
        EXPECT_EQ(width, 320) << c.left << "," << c.top;
        EXPECT_EQ(height, 240) << c.left << "," << c.top;
    }
}

}  // namespace
