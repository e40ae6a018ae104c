#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/runtime/shared/god_reader.h"
#include "tvx/interface/button.h"
#include "tvx/interface/scroll_pane.h"
#include "tvx/interface/scrollers.h"
#include "tvx/interface/slider.h"
#include "tvx/interface/static_widgets.h"
#include "tvx/interface/tests/test_interface_host.h"

namespace {

const std::string kFixture = std::string(VORN_SOURCE_DIR) + "/tvx/interface/tests/data/interface.god";

// The fixture read into a host's desktop, the menu shown on it.
struct InterfaceFile : testing::Test {
    void SetUp() override {
        GodFileReader reader;
        reader.readFile(host.desktop, kFixture.c_str(), 0);
        menu = dynamic_cast<qx_InterfaceGroup*>(host.item("menu"));
        ASSERT_NE(menu, nullptr);
        menu->setParent(host.desktop, 0);
    }
    template <class T>
    T* child(const char* name) {
        return dynamic_cast<T*>(menu->findChild(name));
    }
    TestInterfaceHost host;
    qx_InterfaceGroup* menu = nullptr;
};

TEST_F(InterfaceFile, TheDescriptionBuildsTheTree) {
    // Named top-level items go to the game; the unnamed one to the desktop.
    EXPECT_EQ(host.named.size(), 2u);
    ASSERT_EQ(host.desktop->children().size(), 2u);
    EXPECT_NE(dynamic_cast<qx_StaticGraphic*>(host.desktop->children()[0]), nullptr);
    EXPECT_EQ(menu->children().size(), 6u);  // the unknown kind is skipped
    ASSERT_NE(child<qx_Button>("PLAY"), nullptr);
    EXPECT_EQ(child<qx_Button>("play")->text(), "Play");
    ASSERT_NE(child<qx_Slider>("volume"), nullptr);
    EXPECT_EQ(child<qx_Slider>("volume")->maximum(), 100);
    EXPECT_EQ(child<qx_Slider>("volume")->minimum(), 10);
    auto* list = child<qx_ScrollPane>("list");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->children().size(), 2u);
    EXPECT_EQ(dynamic_cast<qx_StaticText*>(list->findChild("row0"))->alignX(), qx_StaticText::kCentre);
    EXPECT_NE(child<qx_VerticalScroller>("bar"), nullptr);
    EXPECT_NE(child<qx_HorizontalScroller>("across"), nullptr);
    EXPECT_NE(child<qx_ScrollButton>("down"), nullptr);
    EXPECT_FALSE(child<qx_ScrollButton>("down")->back());
    // "setPos" with three arguments changed nothing.
    EXPECT_EQ(menu->width(), 640);
    EXPECT_EQ(menu->height(), 480);
    EXPECT_FALSE(menu->hidden());
}

TEST_F(InterfaceFile, EffectiveColoursMultiplyDownTheTree) {
    float rgba[4];
    child<qx_Button>("play")->getEffectiveColor(rgba);
    EXPECT_NEAR(rgba[0], 1.0f, 1e-5);
    EXPECT_NEAR(rgba[1], 128.0f / 255, 1e-5);
    EXPECT_NEAR(rgba[2], 0.0f, 1e-5);
    EXPECT_NEAR(rgba[3], 128.0f / 255, 1e-5);
}

TEST_F(InterfaceFile, ClicksReachTheItemUnderThePointerInItsOwnCoordinates) {
    // The slider lies at (100, 200) in the menu, the menu at (20, 10); the
    // view is 1280 x 960, so client pixels are twice the virtual units.
    host.viewWidth = 1280;
    host.viewHeight = 960;
    menu->setPosition(20, 10);
    auto* volume = child<qx_Slider>("volume");
    host.desktop->onLeftDown(2 * 170, 2 * 215);
    EXPECT_FLOAT_EQ(volume->value(), 25.0f);  // local x 50 of 200
    // A press and a release outside: the capture brings the release back.
    auto* play = child<qx_Button>("play");
    host.desktop->onLeftDown(2 * 130, 2 * 120);
    EXPECT_EQ(play->state(), qx_Button::kPressed);
    EXPECT_EQ(host.desktop->captured(), play);
    host.desktop->onLeftUp(2 * 600, 2 * 10);
    EXPECT_EQ(play->state(), qx_Button::kNormal);
    EXPECT_EQ(host.desktop->captured(), nullptr);
    // An empty area of the full-screen menu reaches nothing.
    EXPECT_EQ(host.desktop->itemAt(600, 30), nullptr);
    // A view without area (a minimised window) maps nothing.
    host.viewWidth = host.viewHeight = 0;
    host.desktop->onLeftDown(10, 10);
    host.desktop->onPointer(10, 10);
    float rect[4] = {0, 0, 10, 10}, scale[2];
    play->toScreen(rect, scale);
    EXPECT_EQ(scale[0], 0.0f);
}

TEST_F(InterfaceFile, TheFirstKeyFocusesTheTopmostItemThatTakesIt) {
    EXPECT_EQ(host.desktop->focus(), nullptr);
    host.desktop->onKey('x', 88);
    // Of the menu's children, the scroll button was read last and takes it.
    EXPECT_EQ(host.desktop->focus(), menu);
    auto* down = child<qx_ScrollButton>("down");
    down->takeFocus();
    EXPECT_EQ(host.desktop->focus(), down);
    EXPECT_EQ(down->state(), qx_Button::kFocused);
    auto* play = child<qx_Button>("play");
    play->takeFocus();
    EXPECT_EQ(down->state(), qx_Button::kNormal);
    // Releasing the focused item's last reference: the next key picks anew.
    play->ref();
    menu->removeChild(play);
    play->deref();
    host.desktop->onKey('y', 89);
    EXPECT_EQ(host.desktop->focus(), menu);
}

TEST_F(InterfaceFile, ScrollPanesStepPageAndShowTheirRows) {
    auto* list = child<qx_ScrollPane>("list");
    const int32_t y0 = list->y();
    list->setScrollFraction(0, 0.5f);  // 47 rounded down to 40
    EXPECT_EQ(list->verticalOffset(), 40);
    EXPECT_EQ(list->y(), y0 - 40);
    list->setScrollFraction(0, 0.7f);
    list->scrollForward(false, true);
    EXPECT_EQ(list->verticalOffset(), 80);
    list->scrollForward(false, true);
    EXPECT_EQ(list->verticalOffset(), 80);  // 80 > 95 - 20
    list->setScrollFraction(0, 0);
    list->pageForward(false);  // 100 / 20 - 1 = 4 steps, the last refused
    EXPECT_EQ(list->verticalOffset(), 80);
    list->pageBack(false);
    EXPECT_EQ(list->verticalOffset(), 0);
    list->pageForward(true);  // horizontal paging leaves the vertical offset
    EXPECT_EQ(list->verticalOffset(), 0);
    // Drawing shows the rows in the window: row4's top 20 above the bottom
    // edge with step 20 fits (80 + 20 <= 101).
    list->draw();
    EXPECT_FALSE(list->findChild("row4")->hidden());
    list->setScrollFraction(0, 0.5f);
    list->draw();
    EXPECT_TRUE(list->findChild("row0")->hidden());
    // The scroll button steps the pane forward once on release.
    list->setScrollFraction(0, 0);
    child<qx_ScrollButton>("down")->onLeftUp(0, 0);
    EXPECT_EQ(list->verticalOffset(), 20);
}

TEST_F(InterfaceFile, ScrollersPageAndDragTheirPane) {
    auto* list = child<qx_ScrollPane>("list");
    auto* bar = child<qx_VerticalScroller>("bar");
    EXPECT_NEAR(list->getVisibleFraction(), 100.0f / 195, 1e-6);
    bar->onLeftDown(0, 90);  // below the thumb: a page forward
    EXPECT_EQ(list->verticalOffset(), 80);
    bar->onLeftDown(0, 0);  // above it: a page back
    EXPECT_EQ(list->verticalOffset(), 0);
    bar->onLeftDown(0, 10);  // on the thumb: grabbed
    EXPECT_EQ(host.desktop->captured(), bar);
    bar->onMouseMove(0, 10 + 24);  // half of the free 48.7 units
    EXPECT_EQ(list->verticalOffset(), 40);
    bar->onLeftUp(0, 500);
    EXPECT_EQ(list->verticalOffset(), 80);  // clamped to the end
    EXPECT_EQ(host.desktop->captured(), nullptr);
    // A thumb that fills its track does not divide by nothing.
    list->setRanges(0, 0);
    bar->onLeftDown(0, 50);
    bar->onMouseMove(0, 70);
    bar->onLeftUp(0, 70);
    EXPECT_EQ(list->verticalOffset(), 0);
    // A scroller without its pane ignores clicks.
    auto* across = child<qx_HorizontalScroller>("across");
    EXPECT_EQ(across->pane(), nullptr);
    across->onLeftDown(5, 5);
    EXPECT_EQ(host.desktop->captured(), nullptr);
}

TEST(InterfaceItems, HitTestingAndOrder) {
    TestInterfaceHost host;
    auto* group = new qx_InterfaceGroup(&host, "g");
    group->setParent(host.desktop, 0);
    group->setSize(640, 480);
    group->setVisible(true, false);
    auto* item = new qx_StaticGraphic(&host, "item");
    item->setParent(group, 0);
    item->setPosition(10, 20);
    item->setSize(100, 30);
    item->setVisible(true, false);
    struct {
        int32_t x, y;
        bool hit;
    } cases[] = {{0, 0, true}, {99, 29, true}, {100, 15, false}, {50, 30, false}, {50, 31, false}, {-1, 5, false}};
    for (const auto& c : cases) EXPECT_EQ(item->itemAt(c.x, c.y) != nullptr, c.hit) << c.x << "," << c.y;
    // Two overlapping children: the later one on top, until reordered.
    auto* other = new qx_StaticGraphic(&host, "other");
    other->setParent(group, 0);
    other->setPosition(10, 20);
    other->setSize(100, 30);
    other->setVisible(true, false);
    EXPECT_EQ(group->itemAt(50, 30), other);
    other->reorder(1);
    EXPECT_EQ(group->itemAt(50, 30), item);
    // Another position keeps the child where it was.
    group->moveChild(item, 7);
    EXPECT_EQ(group->children().size(), 2u);
    EXPECT_EQ(group->itemAt(50, 30), item);
    // Hidden items are not hit; a hidden ancestor hides them too.
    group->setVisible(false, false);
    EXPECT_FALSE(item->isShown());
    EXPECT_EQ(host.desktop->itemAt(50, 30), nullptr);
}

TEST(InterfaceItems, DescriptionKeysOfTheBase) {
    TestInterfaceHost host;
    auto* item = new qx_StaticText(&host, "t");
    item->ref();
    GodFileReader reader;
    const std::string text =
        "SETPOS(1, 2, 3) setColor(255, 0, 51, 102) text = \"hello\" center() setPos(10, x, 30, 40) font = \"none\"";
    item->setPosition(5, 6);
    reader.readBuffer(item, text.data(), int32_t(text.size()));
    EXPECT_EQ(item->x(), 10);
    EXPECT_EQ(item->y(), (480 - 0) / 2);  // "y" was not a number
    EXPECT_EQ(item->width(), 30);
    EXPECT_EQ(item->height(), 40);
    EXPECT_NEAR(item->colour()[2], 0.2f, 1e-6);
    EXPECT_NEAR(item->colour()[3], 0.4f, 1e-6);
    EXPECT_EQ(item->text(), "hello");
    EXPECT_EQ(item->font(), nullptr);
    // Colours beyond a byte's range are held to it.
    const std::string bright = "setColor(1000, -5, 300, 128)";
    reader.readBuffer(item, bright.data(), int32_t(bright.size()));
    const float held[4] = {1.0f, 0.0f, 1.0f, 128 / 255.0f};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(item->colour()[i], held[i], 1e-6) << i;
    item->deref();
}

}  // namespace

namespace {

// Positions and sizes from a description may lie far off the screen; they
// are held within about a million units, so the sums that place, centre and
// hit-test items never pass 32 bits.
TEST(InterfaceItems, PositionsAndSizesFarOffTheScreen) {
    struct {
        const char* description;
        int32_t x, width;
    } cases[] = {
        {"setPos(0, 0, -2147483520, -2147483520) center()", (640 + 1048576) / 2, -1048576},
        {"setPos(2147483520, 2147483520, 2147483520, 2147483520)", 1048576, 1048576},
        {"setPos(-2147483520, -2147483520, 2147483520, 2147483520)", -1048576, 1048576},
        {"setPos(-3000000, 7, 5000000, 10) center()", (640 - 1048576) / 2, 1048576},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        TestInterfaceHost host;
        auto* group = new qx_InterfaceGroup(&host, "g");
        group->setParent(host.desktop, 0);
        group->setSize(640, 480);
        group->setVisible(true, false);
        auto* item = new qx_StaticGraphic(&host, "item");
        item->setParent(group, 0);
        item->setVisible(true, false);
        GodFileReader().readBuffer(item, c.description, int32_t(std::strlen(c.description)));
        EXPECT_EQ(item->x(), c.x);
        EXPECT_EQ(item->width(), c.width);
        EXPECT_EQ(group->itemAt(5, 5) == item, c.x <= 5 && 5 < c.x + c.width && item->y() <= 5);
        host.desktop->onLeftDown(5, 5);
    }
}

// A pane's step and ranges come from the description too.
TEST(InterfaceItems, ScrollStepsAndRangesFarOffTheScreen) {
    struct {
        const char* description;
        int32_t offset;  // from the middle, after steps and pages forward and back
    } cases[] = {
        {"scroll_step = -2147483520 scroll_vert = 2147483520 setPos(0, 0, 100, 100)", 1048576 / 2},
        {"scroll_step = 2147483520 scroll_vert = -2147483520 setPos(0, 0, 100, 100)", 0},
        {"scroll_step = 10 scroll_vert = 2147483520 setPos(0, 0, 100, 100)", 1048576 / 2 - 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        TestInterfaceHost host;
        auto* pane = new qx_ScrollPane(&host, "pane");
        pane->setParent(host.desktop, 0);
        GodFileReader().readBuffer(pane, c.description, int32_t(std::strlen(c.description)));
        pane->setScrollFraction(0.5f, 0.5f);
        pane->scrollForward(false, true);
        pane->scrollBack(false, true);
        pane->pageForward(false);
        pane->pageBack(false);
        EXPECT_EQ(pane->verticalOffset(), c.offset);
    }
}

}  // namespace
