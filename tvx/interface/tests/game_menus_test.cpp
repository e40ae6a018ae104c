#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/runtime/shared/god_reader.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/working_folder.h"
#include "tvx/interface/display_modes.h"
#include "tvx/interface/game_menus.h"
#include "tvx/interface/intro.h"
#include "tvx/interface/key_names.h"
#include "tvx/interface/level_unlocks.h"
#include "tvx/interface/list_box.h"
#include "tvx/interface/load_screen.h"
#include "tvx/interface/tests/test_game_host.h"
#include "tvx/interface/use_menu.h"

namespace {

const std::string kFixture = std::string(VORN_SOURCE_DIR) + "/tvx/interface/tests/data/game_menus.god";
using Lines = std::vector<std::string>;

// The fixture's pages on a shown desktop, hidden, with the console panel.
struct GameMenus : testing::Test {
    void SetUp() override {
        initKeyNames();
        GodFileReader reader;
        reader.readFile(host.desktop, kFixture.c_str(), 0);
        for (auto& [name, item] : host.named) item->setParent(host.desktop, qx_InterfaceGroup::kTop);
        host.desktop->setVisible(true, false);
    }
    template <class T>
    T* item(const char* name) {
        return dynamic_cast<T*>(host.item(name));
    }
    qx_InterfaceItem* top() { return host.desktop->children().back(); }
    TestGameHost host;
};

TEST_F(GameMenus, AnOpenedPageComesToTheTopWithTheFocusOnce) {
    auto* options = item<tvx_SubMenu>("options");
    auto* other = item<tvx_SubMenu>("other");
    ASSERT_NE(options, nullptr);
    options->setVisible(true, false);
    EXPECT_EQ(top(), options);
    EXPECT_EQ(host.desktop->focus(), options);
    EXPECT_EQ(host.lines, (Lines{"playsound open"}));
    other->setVisible(true, false);
    EXPECT_EQ(top(), other);
    options->setVisible(true, false);  // already open: neither moves
    EXPECT_EQ(top(), other);
    EXPECT_EQ(host.desktop->focus(), other);
    EXPECT_EQ(host.lines, (Lines{"playsound open"}));
    // The console panel, when shown, stays above an opened page.
    host.item("console")->setVisible(true, false);
    options->setVisible(false, false);
    options->setVisible(true, false);
    EXPECT_EQ(top(), host.item("console"));
    auto* menu = item<tvx_MainMenu>("mainmenu");
    menu->setVisible(true, false);
    EXPECT_EQ(top(), host.item("console"));
    EXPECT_EQ(host.grabUpdates, 1);
    menu->setVisible(false, false);
    EXPECT_EQ(host.subMenusHidden, 1);
    EXPECT_EQ(host.grabUpdates, 2);
}

TEST_F(GameMenus, BackIsShownOnlyWhileAGameRunsToGoBackTo) {
    auto* menu = item<tvx_MainMenu>("mainmenu");
    qx_InterfaceItem* back = menu->findChild("Back");
    const struct {
        bool connected;
        uint32_t status;
        bool scene;
        bool continueShown;
        bool shown;
    } cases[] = {
        {true, 0x04000000, true, false, true},  {true, 0x08000000, true, false, true},
        {false, 0x04000000, true, false, false}, {true, 0x01000000, true, false, false},
        {true, 0x04000000, false, false, false}, {true, 0x04000000, true, true, false},
    };
    for (const auto& c : cases) {
        host.connected = c.connected;
        host.connectionStatus = c.status;
        host.scene = c.scene;
        host.item("continue")->setVisible(c.continueShown, false);
        menu->setVisible(false, false);
        menu->setVisible(true, false);
        EXPECT_EQ(!back->hidden(), c.shown) << c.status << c.scene << c.continueShown;
    }
}

// A scratch folder as the current one, with its "settings" folder.
struct InScratch {
    InScratch() : scratch("menus"), in(scratch.path()) { std::filesystem::create_directory("settings"); }
    std::string read(const char* name) {
        std::ifstream in(scratch.file(name), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void write(const char* name, const std::string& text) {
        std::ofstream(scratch.file(name), std::ios::binary) << text;
    }
    ScratchFolder scratch;
    InFolder in;
};

TEST_F(GameMenus, WithoutAnUnlockFileOnlyTheFirstMissionIsOpen) {
    InScratch folder;
    auto* play = item<tvx_PlayMenu>("playmenu");
    ASSERT_NE(play, nullptr);
    play->setVisible(true, false);
    EXPECT_EQ(folder.read("settings/levels.sav"), "Mission1=yes\r\n");
    EXPECT_EQ(play->unlocked(), (Lines{"Mission1"}));
    auto* levels = dynamic_cast<tvx_ListBox*>(play->findChild("Levels"));
    const float* open = levels->findChild("Mission1")->colour();
    const float* shut = levels->findChild("Mission2")->colour();
    EXPECT_EQ(open[0], 1.0f);
    EXPECT_NEAR(shut[0], 64.0f / 255, 1e-6);
    EXPECT_EQ(shut[3], 1.0f);
    EXPECT_NEAR(levels->findChild("Lv")->colour()[0], 64.0f / 255, 1e-6);  // no page of its own
    auto* page = item<qx_InterfaceGroup>("menulevel_2");
    EXPECT_EQ(page->findChild("play")->width(), 0);
    EXPECT_EQ(page->findChild("play")->height(), 0);
    EXPECT_TRUE(dynamic_cast<tvx_Button*>(levels->findChild("Mission1"))->selected());
}

TEST_F(GameMenus, UnlockLinesNeedTheirSecondPieceToBeYes) {
    InScratch folder;
    // The last line has no line break and still counts.
    folder.write("settings/levels.sav",
                 "Mission1=yes\r\nMission2==YES\r\nMission3=no\r\nMission4\r\n=yes\r\nMission5=yes");
    EXPECT_EQ(readUnlockedLevels(kUnlockFile), (Lines{"Mission1", "Mission2", "Mission5"}));
    auto* play = item<tvx_PlayMenu>("playmenu");
    play->setVisible(true, false);
    EXPECT_EQ(item<qx_InterfaceGroup>("menulevel_2")->findChild("play")->width(), 50);
}

TEST_F(GameMenus, TheIntroShowsItsCardsInTurnAndEndsOnAKey) {
    auto* intro = item<tvx_Intro>("intro");
    ASSERT_NE(intro, nullptr);
    item<tvx_MainMenu>("mainmenu")->setVisible(true, false);
    intro->start();
    EXPECT_TRUE(item<qx_InterfaceItem>("mainmenu")->hidden());
    EXPECT_EQ(host.desktop->focus(), intro);
    const auto& cards = intro->children();
    const struct {
        u_Time beforeEnd;  // milliseconds
        bool shown[4];
        int brightness;  // of the card shown
    } cases[] = {{7500, {true, false, false, false}, 255},
                 {6000, {false, true, false, false}, 0},
                 {4500, {false, true, false, false}, 255},
                 {1, {false, false, true, false}, 0}};
    const u_Time end = host.application.now + 9000;
    for (const auto& c : cases) {
        host.application.now = end - c.beforeEnd;
        host.desktop->onPointer(0, 0);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(!cards[i]->hidden(), c.shown[i]) << c.beforeEnd << " card " << i;
            if (c.shown[i]) {
                EXPECT_NEAR(cards[i]->colour()[0], c.brightness / 255.0f, 1e-6) << c.beforeEnd;
            }
        }
    }
    host.desktop->onKey(0, keyNameToCode("space"));  // the press alone
    EXPECT_EQ(intro->parent(), host.desktop);
    host.desktop->onKey(' ', keyNameToCode("space"));
    EXPECT_EQ(intro->parent(), nullptr);
    EXPECT_FALSE(item<qx_InterfaceItem>("mainmenu")->hidden());
    EXPECT_EQ(host.banners, 1);
}

TEST_F(GameMenus, TheIntroEndsByItselfAfterNineSeconds) {
    auto* intro = item<tvx_Intro>("intro");
    intro->start();
    host.application.now += 9000;
    host.desktop->onPointer(0, 0);
    EXPECT_EQ(intro->parent(), nullptr);
    EXPECT_EQ(host.banners, 1);
}

TEST_F(GameMenus, TheLoadingBarIsFiftyFourUnitsAtTheEnd) {
    auto* screen = item<tvx_LoadScreen>("loading");
    qx_InterfaceItem* bar = screen->findChild("loadlevel");
    screen->setProgress(50);
    EXPECT_EQ(bar->width(), 27);
    EXPECT_EQ(bar->height(), 8);
    screen->setProgress(100);
    EXPECT_EQ(bar->width(), 54);
    screen->setVisible(true, false);
    EXPECT_EQ(bar->width(), 0);
}

TEST_F(GameMenus, TheUseMenuSendsOrdersAndClosesOnce) {
    auto* use = item<tvx_UseMenu>("use");
    ASSERT_NE(use, nullptr);
    use->setVisible(true, false);
    EXPECT_TRUE(use->hidden());
    const SentOrder follow{30, {5}, 0, 10, 0}, stay{30, {6}, 0, 10, 0};
    EXPECT_EQ(host.orders, (std::vector<SentOrder>{follow}));
    host.orders.clear();
    use->tvx_InterfaceGroup::setVisible(true, true);
    use->onKey(0, 50);  // no character: nothing
    use->onKey('2', 50);
    EXPECT_EQ(host.orders, (std::vector<SentOrder>{follow, stay}));
    EXPECT_EQ(host.skips, (std::vector<std::pair<int32_t, int32_t>>{{keyNameToCode("2"), 1}}));
    // Past five seconds of the game clock it hides, sending nothing.
    host.orders.clear();
    host.game.now += 5000;
    use->draw();
    use->draw();
    EXPECT_TRUE(use->hidden());
    EXPECT_TRUE(host.orders.empty());
    EXPECT_EQ(host.lines, (Lines{"playsound close"}));
}

TEST_F(GameMenus, VideoSettingsListTheModesAndFollowTheirQueries) {
    auto* video = item<tvx_VideoSettingsMenu>("video");
    auto* depth = dynamic_cast<tvx_ListBox*>(video->findChild("LBColorDepth"));
    auto* detail = dynamic_cast<tvx_ListBox*>(video->findChild("LBTextureDetail"));
    ASSERT_NE(depth, nullptr);
    ASSERT_EQ(depth->items().size(), 3u);
    EXPECT_EQ(depth->items()[1]->text(), "Hi-Color (16 bit)");
    EXPECT_EQ(depth->items()[1]->commands(), (Lines{"colordepth 1", "playsound menu_type"}));
    EXPECT_EQ(depth->items()[1]->alignX(), qx_StaticText::kCentre);
    EXPECT_EQ(depth->items()[1]->alignY(), qx_StaticText::kCentre);
    ASSERT_EQ(detail->items().size(), 5u);
    EXPECT_EQ(detail->items()[4]->value(), "-3");
    host.console_.texts["colordepth"] = "2";
    video->setVisible(true, true);
    depth->draw();
    EXPECT_FALSE(depth->items()[0]->selected());
    EXPECT_TRUE(depth->items()[2]->selected());
}

TEST(VideoSettingsMenu, ResolutionsComeFromTheDisplayModes) {
    initKeyNames();
    // A client started earlier in the process keeps the modes it listed.
    clearDisplayModes();
    enumerateDisplayModes({{640, 480, 32, 60}, {800, 600, 32, 60}, {800, 600, 16, 60}});
    {
        TestGameHost host;
        GodFileReader reader;
        reader.readFile(host.desktop, kFixture.c_str(), 0);
        auto* video = dynamic_cast<tvx_VideoSettingsMenu*>(host.item("video"));
        auto* list = dynamic_cast<tvx_ListBox*>(video->findChild("LBResolutions"));
        ASSERT_EQ(list->items().size(), 2u);
        EXPECT_EQ(list->items()[1]->text(), "800x600");
        EXPECT_EQ(list->items()[1]->commands(), (Lines{"res 800x600", "playsound menu_type"}));
        EXPECT_EQ(list->items()[1]->y(), 20);
        EXPECT_EQ(list->verticalRange(), -20);
    }
    clearDisplayModes();
}

TEST_F(GameMenus, TheLoadMenuKeepsItsListAndSelectsTheFirst) {
    auto* load = item<tvx_LoadMenu>("loadmenu");
    auto* games = dynamic_cast<tvx_ListBox*>(load->findChild("SaveGames"));
    for (int i = 0; i < 2; ++i) {
        load->setVisible(true, false);
        load->setVisible(false, false);
    }
    EXPECT_EQ(games->children().size(), 2u);
    EXPECT_TRUE(dynamic_cast<tvx_Button*>(games->children()[0])->selected());
}

TEST_F(GameMenus, TheCreditsScrollAndStartAgainAtTheEnd) {
    auto* credits = item<tvx_CreditsMenu>("credits");
    auto* pane = dynamic_cast<qx_ScrollPane*>(credits->findChild("Credits"));
    credits->setVisible(true, true);
    EXPECT_EQ(pane->verticalOffset(), 0);
    // 400 units at 100 a second: two seconds are half of the way (150),
    // in whole steps of 20.
    host.application.now += 2000;
    credits->draw();
    EXPECT_EQ(pane->verticalOffset(), 140);
    host.application.now += 2000;
    credits->draw();
    EXPECT_EQ(pane->verticalOffset(), 300);
    host.application.now += 500;
    credits->draw();  // the end was reached: from the top again
    EXPECT_EQ(pane->verticalOffset(), 0);
}

}  // namespace
