/*
 * Reads a play menu with two mission buttons from text, shows it and checks the drawn pixels: the
 * first button comes out white, the locked second one grey. The menu has a name, so the host only
 * files it under that name and the test attaches it to the desktop itself.
 */
#include <filesystem>
#include <fstream>

#include "engine/runtime/shared/god_reader.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/working_folder.h"
#include "tvx/interface/game_menus.h"
#include "tvx/interface/tests/interface_frame.h"
#include "tvx/interface/tests/test_game_host.h"

namespace {

using MenuPixels = InterfaceFrame<TestGameHost>;

TEST_F(MenuPixels, ThePlayMenuDrawsALockedLevelGrey) {
    const std::string text =
        "@playmenu \"play\" { setPos(0, 0, 640, 480)\n"
        "  @ListBox \"Levels\" { setPos(0, 0, 640, 480)\n"
        "    @Button \"Mission1\" { material = \"glyphs\" down_material = \"glyphs\" setPos(0, 0, 320, 240) show() }\n"
        "    @Button \"Mission2\" { material = \"glyphs\" down_material = \"glyphs\" setPos(320, 0, 320, 240) show() }\n"
        "    show() } }\n";
    GodFileReader().readBuffer(host.desktop, text.data(), int32_t(text.size()));
    auto* play = dynamic_cast<tvx_PlayMenu*>(host.item("play"));
    ASSERT_NE(play, nullptr);
    play->setParent(host.desktop, qx_InterfaceGroup::kTop);
    host.desktop->setVisible(true, false);
    {
        // The unlock file is made in a folder of the test's own.
        ScratchFolder scratch("menu_pixels");
        InFolder in(scratch.path());
        std::filesystem::create_directory("settings");
        // Has to run inside this block, while the scratch folder with its "settings" directory is
        // the current one.
        play->setVisible(true, false);
    }
    drawDesktop();
    const std::vector<int> white{255, 255, 255}, grey{64, 64, 64}, black{0, 0, 0};
    // Two units make one pixel, so the buttons meet at x 160 and end at y 120; the samples lie
    // within 3 pixels of the edges.
    EXPECT_PRED2(near, rgb(2, 2), white);
    EXPECT_PRED2(near, rgb(157, 117), white);
    EXPECT_PRED2(near, rgb(163, 2), grey);
    EXPECT_PRED2(near, rgb(317, 117), grey);
    EXPECT_PRED2(near, rgb(2, 123), black);
}

}  // namespace
