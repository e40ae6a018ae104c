#include "engine/runtime/shared/god_reader.h"
#include "tvx/interface/tests/interface_frame.h"
#include "tvx/interface/tests/test_interface_host.h"

namespace {

using WidgetPixels = InterfaceFrame<TestInterfaceHost>;

TEST_F(WidgetPixels, ThePictureAndTheTextLandWhereTheVirtualScreenPutsThem) {
    ASSERT_NE(host.addGlyphFont("font", "glyphs")->bitmap(), nullptr);
    // A red picture over the top-left quarter; green "AB" at the right of
    // the bottom half, in units of the 640 x 480 screen (two per pixel, so
    // the text is drawn at half size).
    const std::string text =
        "@StaticGraphic { material = \"glyphs\" setPos(0, 0, 320, 240) setColor(255, 0, 0) show() }\n"
        "@StaticText { font = \"font\" text = \"AB\" text_align_x = 1 setPos(0, 240, 640, 240) "
        "setColor(0, 255, 0) show() }\n";
    GodFileReader().readBuffer(host.desktop, text.data(), int32_t(text.size()));
    ASSERT_EQ(host.desktop->children().size(), 2u);
    drawDesktop();
    const std::vector<int> red{255, 0, 0}, green{0, 255, 0}, black{0, 0, 0};
    EXPECT_PRED2(near, rgb(2, 2), red);
    EXPECT_PRED2(near, rgb(157, 117), red);
    EXPECT_PRED2(near, rgb(163, 2), black);
    EXPECT_PRED2(near, rgb(2, 123), black);
    // The text's 8 x 4 pixels at the right edge, from y 120.
    EXPECT_PRED2(near, rgb(313, 121), green);
    EXPECT_PRED2(near, rgb(318, 122), green);
    EXPECT_PRED2(near, rgb(308, 121), black);
    EXPECT_PRED2(near, rgb(314, 126), black);
}

TEST_F(WidgetPixels, ASliderFarAboveItsMaximumFillsItsWholeBar) {
    // Over the left half: value 50 of a maximum of a millionth, a bar
    // billions of pixels long, drawn over the whole slider and beyond.
    const std::string text =
        "@Slider { material = \"glyphs\" max_value = 0.000001 setPos(0, 0, 320, 480) setColor(255, 0, 0) show() }\n";
    GodFileReader().readBuffer(host.desktop, text.data(), int32_t(text.size()));
    ASSERT_EQ(host.desktop->children().size(), 1u);
    drawDesktop();
    const std::vector<int> red{255, 0, 0};
    EXPECT_PRED2(near, rgb(2, 2), red);
    EXPECT_PRED2(near, rgb(157, 237), red);
    EXPECT_PRED2(near, rgb(200, 120), red);
}

}  // namespace
