// The console panel and the crosshair drawn: the panel's fading strip of
// newest lines while closed and its background while open; the crosshair's
// two one-pixel bars through its centre.
#include "engine/runtime/shared/god_reader.h"
#include "tvx/interface/console_panel.h"
#include "tvx/interface/tests/interface_frame.h"
#include "tvx/interface/tests/test_game_host.h"
#include "tvx/interface/view_items.h"

namespace {

struct GameScreenPixels : InterfaceFrame<TestGameHost> {
    void SetUp() override {
        InterfaceFrame::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // Glyphs "A" and "B" of solid white.
        ASSERT_NE(host.addGlyphFont("font", "glyphs")->bitmap(), nullptr);
        host.desktop->setVisible(true, false);
    }
    template <class T>
    T* build(const char* name, const std::string& text) {
        GodFileReader().readBuffer(host.desktop, text.data(), int32_t(text.size()));
        auto* item = dynamic_cast<T*>(host.item(name));
        EXPECT_NE(item, nullptr) << text;
        if (item) item->setParent(host.desktop, qx_InterfaceGroup::kTop);
        return item;
    }
};

const std::vector<int> kWhite{255, 255, 255}, kBlack{0, 0, 0};

TEST_F(GameScreenPixels, AClosedPanelFadesItsNewestLinesAndAnOpenOneShowsItsBackground) {
    auto* panel = build<tvx_Console>(
        "console", R"(@console "console" { font = "font" material = "glyphs" show_lines = 4 setPos(0, 0, 640, 240) show() })");
    ASSERT_NE(panel, nullptr);
    v_Console& console = host.console_;
    console.setOpen(true);
    panel->setClosed(true);
    EXPECT_TRUE(panel->closed());
    EXPECT_FALSE(console.isOpen());
    EXPECT_EQ(panel->shownLines(), 4);
    EXPECT_EQ(panel->height(), 32);
    EXPECT_EQ(panel->width(), 640);
    EXPECT_EQ(host.grabUpdates, 2);  // shown, then closed

    // The strip loses a line a second, the last after two.
    struct Step {
        u_Time after;  // ms since the step before
        int32_t shown;
    };
    auto run = [&](std::vector<Step> steps) {
        for (const Step& s : steps) {
            host.game.now += s.after;
            panel->draw();
            EXPECT_EQ(panel->shownLines(), s.shown) << "at " << host.game.now;
            EXPECT_EQ(panel->height(), 8 * s.shown);
        }
    };
    run({{1000, 4}, {1, 3}, {1000, 2}, {1000, 1}, {1999, 1}, {2, 0}, {5000, 0}});
    console.print("AB");
    console.print("BA");
    console.print("AB");
    run({{0, 3}, {1001, 2}, {1000, 1}, {2001, 0}});

    // Six new lines fill the strip; the console draws its glyphs in pixels
    // (8 a glyph), so on this half-size window the strip's 16 pixels hold
    // the newest two lines, the newest at the bottom.
    for (int i = 0; i < 6; ++i) console.print("AB");
    drawDesktop();
    EXPECT_EQ(panel->shownLines(), 4);
    EXPECT_PRED2(near, rgb(1, 14), kWhite);
    EXPECT_PRED2(near, rgb(6, 14), kWhite);
    EXPECT_PRED2(near, rgb(1, 2), kWhite);
    EXPECT_PRED2(near, rgb(12, 6), kWhite);
    EXPECT_PRED2(near, rgb(20, 14), kBlack);
    EXPECT_PRED2(near, rgb(1, 18), kBlack);
    EXPECT_PRED2(near, rgb(200, 60), kBlack);

    panel->setClosed(false);
    EXPECT_FALSE(panel->closed());
    EXPECT_TRUE(console.isOpen());
    EXPECT_EQ(panel->height(), 240);
    EXPECT_EQ(host.desktop->focus(), panel);
    drawDesktop();
    const std::vector<int> background = rgb(200, 60);
    EXPECT_GT(background[0], 150);
    EXPECT_PRED2(near, rgb(200, 180), kBlack);
}

TEST_F(GameScreenPixels, TheCrosshairCrossesItsCentreWithOnePixelBars) {
    auto* cross = build<tvx_Crosshair>("cross", R"(@crosshair "cross" { material = "glyphs" setPos(300, 220, 40, 40) show() })");
    ASSERT_NE(cross, nullptr);
    drawDesktop();
    EXPECT_PRED2(near, rgb(160, 112), kWhite);
    EXPECT_PRED2(near, rgb(160, 128), kWhite);
    EXPECT_PRED2(near, rgb(152, 120), kWhite);
    EXPECT_PRED2(near, rgb(168, 120), kWhite);
    EXPECT_PRED2(near, rgb(162, 112), kBlack);
    EXPECT_PRED2(near, rgb(152, 122), kBlack);
    EXPECT_PRED2(near, rgb(150, 100), kBlack);
}

}  // namespace
