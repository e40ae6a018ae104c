/*
 * Drives the widgets of an options page, built from a description file, through clicks, keys and
 * draws. The widgets act on the game through the test host: commands they run are collected in
 * host.lines, and variables they show or change live in its console. A change made in the console
 * reaches a widget when it is next drawn, or for a key binding when its text is updated, so the
 * tests set a value, draw and then look. Showing the page runs commands of its own, which is why
 * most tests go through show() to start with an empty record.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/runtime/shared/god_reader.h"
#include "tvx/interface/key_names.h"
#include "tvx/interface/list_box.h"
#include "tvx/interface/tests/test_game_host.h"

namespace {

// Built from the source directory, so the tests do not depend on where they are run.
const std::string kFixture = std::string(VORN_SOURCE_DIR) + "/tvx/interface/tests/data/game_widgets.god";
using Lines = std::vector<std::string>;

struct GameWidgets : testing::Test {
    // The key names must be set up before bindings turn names into codes and back. The page is
    // hung under the visible desktop because its hide commands depend on its parents being shown.
    // If the page is missing, the fatal assertion keeps the test body from running.
    void SetUp() override {
        initKeyNames();
        GodFileReader reader;
        reader.readFile(host.desktop, kFixture.c_str(), 0);
        page = dynamic_cast<tvx_InterfaceGroup*>(host.item("options"));
        ASSERT_NE(page, nullptr);
        page->setParent(host.desktop, 0);
        host.desktop->setVisible(true, false);
    }
    // The page and its children shown, its show commands forgotten.
    void show() {
        page->setVisible(true, true);
        host.lines.clear();
    }
    // Gives null both for a missing child and for one of another kind, so a test for non-null also
    // checks which class the description made.
    template <class T>
    T* child(const char* name) {
        return dynamic_cast<T*>(page->findChild(name));
    }
    TestGameHost host;
    tvx_InterfaceGroup* page = nullptr;
};

TEST_F(GameWidgets, TheDescriptionMakesTheGameKinds) {
    // The empty entry is kept in the list, but it is skipped when the commands run, as the next
    // test shows.
    EXPECT_EQ(page->commands(), (Lines{"music 1", "", "sfx 1"}));  // the number is not a command
    EXPECT_EQ(page->hideCommands(), (Lines{"save"}));
    ASSERT_NE(child<tvx_Button>("ok"), nullptr);
    EXPECT_EQ(child<tvx_Button>("ok")->value(), "v");
    EXPECT_TRUE(child<tvx_Button>("ok")->holdSelect());
    ASSERT_NE(child<tvx_CheckBox>("fullscreen"), nullptr);
    EXPECT_EQ(child<tvx_CheckBox>("fullscreen")->variable(), "fs");
    EXPECT_EQ(child<tvx_CheckBox>("fullscreen")->value(), "");
    EXPECT_NE(child<tvx_KeyBindText>("jumpkey"), nullptr);
    EXPECT_NE(child<tvx_Slider>("gamma"), nullptr);
    EXPECT_NE(child<tvx_ListBox>("modes"), nullptr);
    EXPECT_NE(child<tvx_ScrollButton>("up"), nullptr);
    EXPECT_NE(child<tvx_VerticalScroller>("bar"), nullptr);
    EXPECT_NE(dynamic_cast<qx_StaticText*>(page->findChild("label")), nullptr);
    // A pane's own "ScrollPane" child is the framework's; a list box is the game's.
    auto* pane = child<tvx_ScrollPane>("pane");
    ASSERT_NE(pane, nullptr);
    auto* inner = pane->findChild("inner");
    EXPECT_NE(dynamic_cast<qx_ScrollPane*>(inner), nullptr);
    EXPECT_EQ(dynamic_cast<tvx_ScrollPane*>(inner), nullptr);
    EXPECT_NE(dynamic_cast<tvx_ListBox*>(pane->findChild("nested")), nullptr);
}

TEST_F(GameWidgets, AGroupRunsItsShowAndHideCommandsOnceEach) {
    page->setVisible(true, false);
    // The page is already shown, so the second call must not run the commands again.
    page->setVisible(true, false);
    EXPECT_EQ(host.lines, (Lines{"music 1", "sfx 1"}));
    host.lines.clear();
    page->setVisible(false, false);
    page->setVisible(false, false);
    EXPECT_EQ(host.lines, (Lines{"save"}));
    // Shown itself under a hidden parent, it is not shown: hiding runs nothing.
    host.lines.clear();
    host.desktop->setVisible(false, false);
    // The show commands run even though the desktop is hidden. Only the hide commands ask whether
    // the page was really on the screen.
    page->setVisible(true, false);
    EXPECT_EQ(host.lines, (Lines{"music 1", "sfx 1"}));
    host.lines.clear();
    page->setVisible(false, false);
    EXPECT_TRUE(host.lines.empty());
}

TEST_F(GameWidgets, AButtonRunsItsCommandsOnReleaseOnly) {
    show();
    auto* ok = child<tvx_Button>("ok");
    ok->onLeftDown(1, 1);
    EXPECT_TRUE(host.lines.empty());
    // One release runs both of the button's commands, in order. The state returns to normal
    // although the button stays selected: the two are kept apart.
    ok->onLeftUp(1, 1);
    EXPECT_EQ(host.lines, (Lines{"a", "b"}));
    EXPECT_TRUE(ok->selected());  // hold select
    EXPECT_EQ(ok->state(), qx_Button::kNormal);
}

TEST_F(GameWidgets, ACheckBoxShowsAndTogglesItsVariable) {
    show();
    auto* box = child<tvx_CheckBox>("fullscreen");
    host.console_.variables["fs"] = 0;
    box->draw();
    EXPECT_EQ(box->state(), qx_Button::kNormal);
    box->onLeftDown(1, 1);
    box->onLeftUp(1, 1);
    EXPECT_EQ(host.console_.variables["fs"], 1.0f);
    EXPECT_EQ(box->state(), qx_Button::kPressed);  // drawn at once after the release
    // A release without a press toggles too, here from 1 back to 0.
    box->onLeftUp(1, 1);
    EXPECT_EQ(host.console_.variables["fs"], 0.0f);
    // An unknown variable reads as 0.
    host.console_.variables.clear();
    box->draw();
    EXPECT_EQ(box->state(), qx_Button::kNormal);
}

TEST_F(GameWidgets, AKeyBindingTextBindsTheNextKeyToItsCommand) {
    show();
    auto* text = child<tvx_KeyBindText>("jumpkey");
    text->updateText();
    EXPECT_EQ(text->text(), "unknown");
    // The click starts the wait and takes the desktop's focus, without which the keys sent to the
    // desktop below would not reach this text.
    text->onLeftUp(1, 1);
    text->updateText();
    EXPECT_EQ(text->text(), "New key..");
    EXPECT_EQ(host.desktop->focus(), text);
    const int32_t w = keyNameToCode("w");
    host.desktop->onKey(0, w);
    // The press has already bound the key and ended the wait, so this second event must not bind
    // again: one bind line is expected, not two.
    host.desktop->onKey('w', w);  // the character event after the press
    EXPECT_EQ(host.lines, (Lines{"bind w jump", "playsound menu_type"}));
    text->updateText();
    EXPECT_EQ(text->text(), "w");
    // Not waiting: buttons are ignored.
    host.lines.clear();
    text->onRightUp(1, 1);
    EXPECT_TRUE(host.lines.empty());
}

TEST_F(GameWidgets, MouseButtonsBindTheirNames) {
    show();
    auto* text = child<tvx_KeyBindText>("jumpkey");
    // The left button comes last because its release has two meanings: the first one starts the
    // wait and the next one, while waiting, binds mouse1. The handlers are named through the base
    // class and still reach the text's own versions.
    const struct {
        void (qx_InterfaceItem::*release)(int32_t, int32_t);
        const char* line;
    } cases[] = {{&qx_InterfaceItem::onRightUp, "bind mouse2 jump"},
                 {&qx_InterfaceItem::onMiddleUp, "bind mouse3 jump"},
                 {&qx_InterfaceItem::onLeftUp, "bind mouse1 jump"}};
    for (const auto& c : cases) {
        host.lines.clear();
        text->onLeftUp(1, 1);
        (text->*c.release)(1, 1);
        ASSERT_FALSE(host.lines.empty());
        // Only the first line is compared, since a sound command may follow the binding.
        EXPECT_EQ(host.lines[0], c.line);
        EXPECT_FALSE(text->waiting());
    }
}

TEST_F(GameWidgets, KeyBindingFailuresBindNothingAndKeepWaiting) {
    show();
    auto* text = child<tvx_KeyBindText>("jumpkey");
    text->onLeftUp(1, 1);
    text->bind(-99);  // no key name
    EXPECT_TRUE(host.lines.empty());
    EXPECT_TRUE(text->waiting());
    auto* none = child<tvx_KeyBindText>("nokey");
    none->updateText();
    EXPECT_EQ(none->text(), "unbindable");
    none->onLeftUp(1, 1);
    // The key is a good one here, so it is the missing command that stops the binding. The click
    // still started the wait, and it goes on.
    none->bind(keyNameToCode("w"));
    EXPECT_TRUE(host.lines.empty());
    EXPECT_TRUE(none->waiting());
}

TEST_F(GameWidgets, ASliderFollowsAndSetsItsVariable) {
    show();
    auto* slider = child<tvx_Slider>("gamma");
    host.console_.variables["gamma"] = 30;
    slider->draw();
    EXPECT_FLOAT_EQ(slider->value(), 30);
    // The press alone moves the slider, writes the variable and runs the command. The release at
    // the same place must not run it a second time.
    slider->onLeftDown(150, 5);
    EXPECT_FLOAT_EQ(host.console_.variables["gamma"], 75);
    EXPECT_EQ(host.lines, (Lines{"applygamma"}));
    host.lines.clear();
    slider->onLeftUp(150, 5);
    EXPECT_TRUE(host.lines.empty());
}

TEST_F(GameWidgets, ScrollControlsRunTheirCommandsAfterScrolling) {
    show();
    child<tvx_ScrollButton>("up")->onLeftUp(1, 1);
    child<tvx_VerticalScroller>("bar")->onLeftUp(1, 1);
    EXPECT_EQ(host.lines, (Lines{"playsound click", "playsound drag"}));
}

TEST_F(GameWidgets, AListBoxPlacesItsItemsAndFitsItsRange) {
    auto* list = child<tvx_ListBox>("modes");
    for (const char* v : {"0", "1", "2"}) list->addItem(v, v, (std::string("colordepth ") + v).c_str());
    list->updateRange();
    ASSERT_EQ(list->items().size(), 3u);
    // The items start at 10 and each is placed its height of 20 below the one before: 10, 30, 50.
    EXPECT_EQ(list->items()[0]->y(), 10);
    EXPECT_EQ(list->items()[1]->y(), 30);
    EXPECT_EQ(list->items()[2]->y(), 50);
    EXPECT_EQ(list->items()[2]->width(), 200);
    EXPECT_EQ(list->items()[2]->height(), 20);
    EXPECT_EQ(list->verticalRange(), 30);
    EXPECT_EQ(list->items()[1]->commands(), (Lines{"colordepth 1"}));
    // The selection follows the query's text.
    show();
    host.console_.texts["colordepth"] = "1";
    // The selection is worked out while drawing: the console answers "1", which matches the value
    // of the second item only.
    list->draw();
    EXPECT_FALSE(list->items()[0]->selected());
    EXPECT_TRUE(list->items()[1]->selected());
    EXPECT_FALSE(list->items()[2]->selected());
}

// A list's first item far off the screen: its items and its range are held
// within the interface's units, not overflowed.
TEST_F(GameWidgets, AListBoxFarOffTheScreenHoldsItsRange) {
    // 10000000000 does not fit 32 bits and is held at 1048576. The range is that limit less the
    // list's height of 100, with the same sum on the negative side.
    struct {
        const char* position;
        int32_t itemY, range;
    } cases[] = {
        {"setFirstItemPos(0, 10000000000, 200, 20)", 1048576, 1048576 - 100},
        {"setFirstItemPos(0, -10000000000, 200, 20)", -1048576, -1048576 - 100},
    };
    for (const auto& c : cases) {
        // Both lists go into the same page, so the position is made part of the name to keep them
        // apart when looked up.
        const std::string name = std::string("far ") + c.position;
        const std::string text = "@ListBox \"" + name + "\" { scroll_step = 20 setPos(0, 0, 200, 100) " +
                                 c.position + " }";
        GodFileReader().readBuffer(page, text.data(), int32_t(text.size()));
        auto* list = dynamic_cast<tvx_ListBox*>(page->findChild(name.c_str()));
        ASSERT_NE(list, nullptr) << text;
        list->addItem("a", "a", nullptr);
        list->updateRange();
        EXPECT_EQ(list->items()[0]->y(), c.itemY) << text;
        EXPECT_EQ(list->verticalRange(), c.range) << text;
    }
}

TEST_F(GameWidgets, AHoldSelectListKeepsTheLastClickedSelected) {
    auto* list = child<tvx_ListBox>("picks");
    auto* first = list->addItem("a", "a", nullptr);
    auto* second = list->addItem("b", "b", nullptr);
    EXPECT_EQ(second->height(), 100);  // a wrong kind keeps the default
    show();
    // This sets the current item at once, and the draw then marks it as selected.
    list->selectFirst();
    EXPECT_EQ(list->current(), first);
    list->draw();
    EXPECT_TRUE(first->selected());
    second->onLeftUp(1, 1);
    // The click is taken up by the list's next draw, which makes the second item current and
    // clears the first, so that one item at a time is selected.
    list->draw();
    EXPECT_FALSE(first->selected());
    EXPECT_TRUE(second->selected());
    EXPECT_EQ(list->current(), second);
    list->draw();  // no new click: current stays
    EXPECT_TRUE(second->selected());
}

}  // namespace
