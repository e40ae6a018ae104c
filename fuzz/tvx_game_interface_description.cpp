// Interface descriptions with the game's widget and menu kinds from
// arbitrary bytes: read into a desktop, every top-level item shown, then
// clicked and keyed over the whole screen and drawn as frames are while the
// clocks run, the list boxes filled, the intro started and the tree
// released.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/tvx_fuzz_desktop.h"
#include "tvx/interface/game_huds.h"
#include "tvx/interface/intro.h"
#include "tvx/interface/list_box.h"
#include "tvx/interface/load_screen.h"
#include "tvx/interface/menu_items.h"
#include "tvx/interface/v_console.h"

namespace {

// Time stands still unless the test adds to now, so the same input always sees the same times. At
// 1000 ticks per second, a step of 250 is a quarter of a second.
template <int Slot>
class FuzzClock : public u_APIClock<Slot> {
public:
    FuzzClock() {
        this->ticksPerSecond = 1000;
        this->secondsPerTick = 0.001;
    }
    u_Time sample() override { return now; }
    u_Time now = 0;
};

class FuzzHost : public FuzzDesktopHost<tvx_GameHost> {
public:
    qx_InterfaceItem* createInterfaceItem(const char* typeName, const char* itemName) override {
        return makeMenuItem(this, typeName, itemName);
    }

    v_Console* console() override { return &console_; }
    void executeCommand(const char* line) override { console_.execute(line, 0); }
    const char* getKeyForCommand(const char*) override { return "w"; }
    void setKeyBindingSkip(int32_t, int32_t) override {}
    // A null name is looked up as the empty string. Where several items share a name, the first in
    // items is found.
    qx_InterfaceItem* findInterfaceItem(const char* name) override {
        for (qx_InterfaceItem* item : items)
            if (item->name() == (name ? name : "")) return item;
        return nullptr;
    }
    // Returns whether the name was found, not whether the item's visibility changed; an unknown
    // name changes nothing.
    bool showInterfaceItem(const char* name) override {
        qx_InterfaceItem* item = findInterfaceItem(name);
        if (item) item->setVisible(true, false);
        return item;
    }
    bool hideInterfaceItem(const char* name) override {
        qx_InterfaceItem* item = findInterfaceItem(name);
        if (item) item->setVisible(false, false);
        return item;
    }
    void hideSubMenus() override {}
    void updateInputGrab() override {}
    void handleViewportInput(int32_t, int32_t) override {}
    void setWindowGrab(bool) override {}
    bool scoreboardShown() override { return true; }
    // Replaces whatever out held with one 50-character name and one of a single character, so both
    // lengths go through the scoreboard.
    void scoreboardPlayers(std::vector<ScoreboardEntry>& out) override { out = {{3, 1, std::string(50, 'n')}, {7, 0, "p"}}; }
    bool serverConnectionStatus(uint32_t& status) override {
        status = 0x04000000;
        return true;
    }
    bool hasScene() override { return true; }
    void broadcastCommandMessage(int32_t, const uint8_t*, int32_t, int32_t, wire_Observer*, uint32_t,
                                 uint32_t) override {}
    void printBanner() override {}
    u_APIClock<kClockApplication>& clockApplication() override { return application; }
    u_APIClock<kClockGame>& clockGame() override { return game; }

    v_Console console_;
    FuzzClock<kClockApplication> application;
    FuzzClock<kClockGame> game;
};

// Walks the tree parent first. Anything that is not a group ends its branch, and the depth limit
// bounds the recursion: with the desktop at 0, groups down to depth 64 are still handled.
void visit(qx_InterfaceItem* item, int depth) {
    auto* group = dynamic_cast<qx_InterfaceGroup*>(item);
    if (!group || depth > 64) return;
    // The item goes in before the selections, so they have something to choose even if the
    // description left the list empty.
    if (auto* list = dynamic_cast<tvx_ListBox*>(group)) {
        list->addItem("item", "1", "fov 1");
        list->updateRange();
        list->selectFirst();
        list->selectByValue("1");
    }
    if (auto* screen = dynamic_cast<tvx_LoadScreen*>(group)) screen->setProgress(77);
    if (auto* player = dynamic_cast<tvx_PlayerHUD*>(group)) player->setHealth("35");
    if (auto* weapon = dynamic_cast<tvx_WeaponHUD*>(group)) {
        weapon->selectWeapon(3);
        weapon->setAmmo(95, 30);
    }
    if (auto* pickups = dynamic_cast<tvx_PickupHUD*>(group)) pickups->showPickup("ammo", 2);
    // A copy, so that a change to the group's own list during the recursion cannot invalidate this
    // loop.
    const std::vector<qx_InterfaceItem*> children = group->children();
    for (qx_InterfaceItem* child : children) visit(child, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzHost host;
    qx_Desktop* desktop = host.readDesktop(data, size);
    // Copied for the same reason, but the pointers must stay valid until the hiding loop below,
    // which is why the release comes last.
    const std::vector<qx_InterfaceItem*> items = host.items;
    desktop->setVisible(true, false);
    visit(desktop, 0);
    for (qx_InterfaceItem* item : items)
        if (auto* intro = dynamic_cast<tvx_Intro*>(item)) intro->start();
    // Steps of 41 and 59 give 12 rows (0 to 451) of 11 points (0 to 590), 132 in all.
    for (int32_t y = 0; y < 480; y += 41) {
        for (int32_t x = 0; x < 640; x += 59) {
            host.pointerX = x, host.pointerY = y;
            // Both clocks advance together before the events of each point, so 2750 ticks pass in
            // a row before its one draw.
            host.application.now += 250;
            host.game.now += 250;
            desktop->onPointer(x, y);
            desktop->onLeftDown(x, y);
            desktop->onLeftUp(x, y);
            desktop->onRightUp(x, y);
            desktop->onMiddleUp(x, y);
            // The key cycles with x: 0, 59 and 118 give '1', '3' and '2'. Both arguments carry the
            // same number, since '1' is 49.
            desktop->onKey(uint32_t('1' + x % 3), 49 + x % 3);
            desktop->onKey(9, 9);
        }
        desktop->draw();
    }
    for (qx_InterfaceItem* item : items) item->setVisible(false, true);
    host.releaseDesktop(desktop);
    return 0;
}
