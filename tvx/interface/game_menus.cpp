/*
 * Pages act mainly when they are shown or hidden: each setVisible prepares its children, lets the
 * group change visibility and run its commands, then raises a newly opened page and puts the
 * console back above it. The main menu also closes the sub menus and has the mouse hold worked out
 * again. The credits scroll from their draw by the application clock, and the video page fills its
 * lists once, at the end of its description. Children are found by name and type, and those not
 * found are passed over.
 */
#include "tvx/interface/game_menus.h"

#include <algorithm>

#include "tvx/interface/desktop.h"
#include "tvx/interface/display_modes.h"
#include "tvx/interface/level_unlocks.h"
#include "tvx/interface/list_box.h"

namespace {

constexpr uint32_t kConnected = 0x04000000;
constexpr uint32_t kFailing = 0x08000000;

// After the group rule: an opened page to the top with the focus (a page
// hidden again keeps out of the way).
void raisePage(qx_InterfaceItem& page, bool wasHidden, bool visible) {
    // Showing a page that is already open neither moves it nor takes the focus from another.
    if (!wasHidden || !visible) return;
    page.reorder(qx_InterfaceGroup::kTop);
    page.takeFocus();
}

// The console panel, when shown, above every page.
void keepConsoleOnTop(tvx_GameHost* game, qx_InterfaceItem& page) {
    qx_InterfaceItem* console = game ? game->findInterfaceItem("console") : nullptr;
    qx_Desktop* desktop = page.getDesktop();
    if (console && desktop && console->isShown()) desktop->moveChild(console, qx_InterfaceGroup::kTop);
}

}  // namespace

void tvx_SubMenu::setVisible(bool visible, bool recursive) {
    // Read before the group call, because raisePage needs the state from before the change.
    const bool wasHidden = hidden_;
    tvx_InterfaceGroup::setVisible(visible, recursive);
    raisePage(*this, wasHidden, visible);
    // Has to follow raisePage, which would otherwise leave the page above the console.
    keepConsoleOnTop(game_, *this);
}

bool tvx_MainMenu::canGoBack() {
    if (!game_) return false;
    uint32_t status = 0;
    // Either of the two bits is enough; without a connection there is nothing to go back to.
    if (!game_->serverConnectionStatus(status) || !(status & (kConnected | kFailing))) return false;
    if (!game_->hasScene()) return false;
    qx_InterfaceItem* resume = game_->findInterfaceItem("continue");
    // A "continue" item on show rules out "Back"; a missing one does not.
    return !resume || !resume->isShown();
}

void tvx_MainMenu::setVisible(bool visible, bool recursive) {
    const bool wasHidden = hidden_;
    tvx_InterfaceGroup::setVisible(visible, recursive);
    raisePage(*this, wasHidden, visible);
    // Sub menus do not stay open once the main menu is hidden.
    if (!visible && game_) game_->hideSubMenus();
    keepConsoleOnTop(game_, *this);
    // After the visibility has changed, since the mouse hold depends on whether a main menu is
    // shown.
    if (game_) game_->updateInputGrab();
    if (!visible) return;
    // Set after the group call, so that a recursive show does not bring "Back" up when canGoBack
    // says no.
    if (qx_InterfaceItem* back = findChild("Back")) back->setVisible(canGoBack(), false);
}

// start_ is the fixed origin of elapsed; restart_ holds seconds on that same scale. Without a game
// both the origin and the elapsed time are 0.
tvx_CreditsMenu::tvx_CreditsMenu(tvx_GameHost* game, const char* name)
    : tvx_SubMenu(game, name), start_(game ? game->clockApplication().sample() : 0) {}

double tvx_CreditsMenu::elapsed() {
    if (!game_) return 0;
    auto& clock = game_->clockApplication();
    return secondsBetween(clock, start_, clock.sample());
}

void tvx_CreditsMenu::setVisible(bool visible, bool recursive) {
    if (visible)
        if (auto* pane = dynamic_cast<qx_ScrollPane*>(findChild("Credits"))) {
            // The scroll time counts from here, so the credits begin at the top whenever the page
            // is shown.
            restart_ = elapsed();
            pane->setScrollFraction(0, 0);
        }
    tvx_SubMenu::setVisible(visible, recursive);
}

void tvx_CreditsMenu::draw() {
    if (auto* pane = dynamic_cast<qx_ScrollPane*>(findChild("Credits"))) {
        const double now = elapsed();
        // Near the end the time starts over, so the fraction computed below is 0 and the credits
        // run again from the top.
        if (pane->getVerticalFraction() > 0.98f) restart_ = now;
        const double whole = double(pane->verticalRange()) + double(pane->height());
        // The scroll moves on by 100 units of the whole length a second: with a range of 1500 and
        // a height of 500, ten seconds give 1000 / 2000 = 0.5. An empty pane is left out, as it
        // would divide by zero.
        if (whole > 0) pane->setScrollFraction(0, float((now - restart_) / whole * 100));
    }
    tvx_SubMenu::draw();
}

void tvx_PlayMenu::markLocked() {
    auto* levels = dynamic_cast<tvx_ListBox*>(findChild("Levels"));
    if (!levels) return;
    for (qx_InterfaceItem* child : levels->children()) {
        auto* button = dynamic_cast<tvx_Button*>(child);
        // Names must match the unlock list exactly, including case; children that are not buttons
        // are passed over.
        if (!button || std::find(unlocked_.begin(), unlocked_.end(), button->name()) != unlocked_.end()) continue;
        button->setColor(64, 64, 64, 255);
        // A level's page is named after the level without its first seven
        // characters; a shorter name has no page.
        if (button->name().size() < 7 || !game_) continue;
        // A button "abcdefgmines" leads to the page "menulevel_mines". The length check above
        // matters because substr throws when it starts past the end.
        const std::string page = "menulevel_" + button->name().substr(7);
        auto* group = dynamic_cast<qx_InterfaceGroup*>(game_->findInterfaceItem(page.c_str()));
        auto* play = group ? dynamic_cast<qx_Button*>(group->findChild("play")) : nullptr;
        // The level's page can still be opened, but its play button has no area left.
        if (play) play->setSize(0, 0);
    }
}

void tvx_PlayMenu::setVisible(bool visible, bool recursive) {
    if (visible) {
        if (auto* levels = dynamic_cast<tvx_ListBox*>(findChild("Levels"))) levels->selectFirst();
        // Read anew at each opening, so levels unlocked since the last time count; it must come
        // before markLocked, which compares against this list.
        unlocked_ = readUnlockedLevels(kUnlockFile);
        markLocked();
    }
    tvx_SubMenu::setVisible(visible, recursive);
}

void tvx_LoadMenu::setVisible(bool visible, bool recursive) {
    // The saved games' list keeps what its description holds.
    if (visible)
        if (auto* games = dynamic_cast<tvx_ListBox*>(findChild("SaveGames"))) games->selectFirst();
    tvx_SubMenu::setVisible(visible, recursive);
}

namespace {

// Borrowed pointers: the strings behind them must live until fillList returns.
struct ListEntry {
    const char* text;
    const char* value;
    const char* command;
};

void fillList(qx_InterfaceGroup& page, const char* name, const std::vector<ListEntry>& entries) {
    auto* list = dynamic_cast<tvx_ListBox*>(page.findChild(name));
    if (!list) return;
    for (const ListEntry& entry : entries) {
        tvx_Button* button = list->addItem(entry.text, entry.value, entry.command);
        // addCommand appends, so the sound comes after the lines the button already holds;
        // tvx_Button::onLeftUp runs them in order.
        button->addCommand("playsound menu_type");
        button->setAlignment(qx_StaticText::kCentre, qx_StaticText::kCentre);
    }
    // Once, after the last row, so that the range takes in all of them.
    list->updateRange();
}

}  // namespace

void tvx_VideoSettingsMenu::end() {
    std::vector<std::string> modes;
    listDisplayModes(modes);
    std::vector<std::string> commands;
    // The commands are all built before the loop below takes their c_str pointers; adding to the
    // vector afterwards could move the strings and leave those pointers dangling.
    for (const std::string& mode : modes) commands.push_back("res " + mode);
    std::vector<ListEntry> resolutions;
    for (size_t i = 0; i < modes.size(); ++i)
        resolutions.push_back({modes[i].c_str(), modes[i].c_str(), commands[i].c_str()});
    fillList(*this, "LBResolutions", resolutions);
    // In the fixed lists the value is also the argument of the row's command, so the two must be
    // changed together.
    fillList(*this, "LBColorDepth",
             {{"Standard (Desktop)", "0", "colordepth 0"},
              {"Hi-Color (16 bit)", "1", "colordepth 1"},
              {"True-Color (32 bit)", "2", "colordepth 2"}});
    fillList(*this, "LBTextureDetail",
             {{"High", "1", "texdetail 1"},
              {"Normal", "0", "texdetail 0"},
              {"Low", "-1", "texdetail -1"},
              {"Lower", "-2", "texdetail -2"},
              {"Lowest", "-3", "texdetail -3"}});
    tvx_SubMenu::end();
}
