// A client's interface: the game's widget kinds by type name, the desktop
// read from "interface.god", the console and menu switches and whether the
// 3-D view holds the mouse. A server's calls change nothing. The console
// panel is either open (dropped down, taking the typing) or closed to its
// strip of newest lines, which stays up while playing.
#include "engine/runtime/shared/god_reader.h"
#include "engine/runtime/shared/text_compare.h"
#include "tvx/interface/console_panel.h"
#include "tvx/interface/desktop.h"
#include "tvx/interface/game_huds.h"
#include "tvx/interface/game_menus.h"
#include "tvx/interface/intro.h"
#include "tvx/interface/load_screen.h"
#include "tvx/interface/qx_window.h"
#include "tvx/interface/use_menu.h"
#include "tvx/interface/view_items.h"
#include "tvx/rules/tvx_game.h"
#include "vorn2/wire_observer.h"

namespace {

template <class T>
qx_InterfaceItem* make(tvx_GameHost* game, const char* name) {
    return new T(game, name);
}

struct WidgetKind {
    const char* typeName;
    qx_InterfaceItem* (*make)(tvx_GameHost*, const char*);
};
constexpr WidgetKind kWidgetKinds[] = {
    {"console", make<tvx_Console>},
    {"mainmenu", make<tvx_MainMenu>},
    {"submenu", make<tvx_SubMenu>},
    {"videosettingsmenu", make<tvx_VideoSettingsMenu>},
    {"creditsmenu", make<tvx_CreditsMenu>},
    {"playmenu", make<tvx_PlayMenu>},
    {"loadmenu", make<tvx_LoadMenu>},
    {"loadscreen", make<tvx_LoadScreen>},
    {"viewport", make<tvx_Viewport>},
    {"crosshair", make<tvx_Crosshair>},
    {"playerhud", make<tvx_PlayerHUD>},
    {"pickuphud", make<tvx_PickupHUD>},
    {"weaponhud", make<tvx_WeaponHUD>},
    {"Scoreboard", make<tvx_Scoreboard>},
    {"intro", make<tvx_Intro>},
    {"UseMenu", make<tvx_UseMenu>},
};

}  // namespace

qx_InterfaceItem* tvx_Game::createInterfaceItem(const char* typeName, const char* itemName) {
    if (!typeName) return nullptr;
    for (const WidgetKind& kind : kWidgetKinds)
        if (textCompareNoCase(kind.typeName, typeName) == 0) return kind.make(this, itemName);
    return nullptr;
}

void tvx_Game::createDesktop() {
    qx_Game::createDesktop();
    GodFileReader().readFile(interfaceRoot(), "interface.god", 0);
    qx_InterfaceItem* fps = findInterfaceItem("fps");
    if (fps) fps->ref();
    if (fpsItem_) fpsItem_->deref();
    fpsItem_ = fps;
    // The displays are refreshed every frame: found once here.
    auto* player = dynamic_cast<tvx_PlayerHUD*>(findInterfaceItem("playerhud"));
    auto* weapon = dynamic_cast<tvx_WeaponHUD*>(findInterfaceItem("weaponhud"));
    if (player) player->ref();
    if (weapon) weapon->ref();
    releaseHuds();
    playerHud_ = player;
    weaponHud_ = weapon;
}

void tvx_Game::releaseHuds() {
    if (playerHud_) playerHud_->deref();
    if (weaponHud_) weaponHud_->deref();
    playerHud_ = nullptr;
    weaponHud_ = nullptr;
}

void tvx_Game::destroyDesktop() {
    if (fpsItem_) fpsItem_->deref();
    fpsItem_ = nullptr;
    releaseHuds();
    qx_Game::destroyDesktop();
}

bool tvx_Game::interfaceItemOperation(const char* name, ItemOperation operation) {
    if (!client_) return false;
    qx_InterfaceItem* item = findInterfaceItem(name);
    if (!item) return false;
    switch (operation) {
        case kAttachItem: item->setParent(interfaceRoot(), qx_InterfaceGroup::kTop); break;
        case kDetachItem: item->setParent(nullptr, qx_InterfaceGroup::kTop); break;
        case kShowItem: item->setVisible(true, false); break;
        case kHideItem: item->setVisible(false, false); break;
    }
    return true;
}

void tvx_Game::showIntro() {
    if (server_) return;
    auto* intro = dynamic_cast<tvx_Intro*>(findInterfaceItem("intro"));
    if (!intro) return;
    intro->setParent(interfaceRoot(), qx_InterfaceGroup::kTop);
    intro->start();
}

void tvx_Game::showConsole(bool show) {
    if (server_) return;
    auto* panel = dynamic_cast<tvx_Console*>(findInterfaceItem("console"));
    if (!panel) return;
    if (show && !panel->isShown()) {
        panel->setVisible(true, false);
        if (!panel->closed()) panel->takeFocus();
    } else if (!show && panel->isShown()) {
        panel->setVisible(false, false);
    }
}

void tvx_Game::toggleConsole() {
    if (server_) return;
    auto* panel = dynamic_cast<tvx_Console*>(findInterfaceItem("console"));
    if (!panel) return;
    if (!panel->isShown()) {
        panel->setVisible(true, false);
        panel->setClosed(false);
    } else {
        panel->setClosed(!panel->closed());
    }
}

void tvx_Game::showMainMenu(bool show) {
    if (server_) return;
    auto* menu = dynamic_cast<tvx_MainMenu*>(findInterfaceItem("mainmenu"));
    if (menu && show != menu->isShown()) menu->setVisible(show, false);
}

void tvx_Game::toggleMainMenu() {
    if (server_) return;
    auto* menu = dynamic_cast<tvx_MainMenu*>(findInterfaceItem("mainmenu"));
    if (!menu) return;
    if (!menu->isShown()) {
        menu->setVisible(true, true);
    } else {
        hideSubMenus();
        menu->setVisible(false, true);
    }
}

void tvx_Game::hideSubMenus() {
    for (const auto& [name, item] : interfaceItems())
        if (dynamic_cast<tvx_SubMenu*>(item) && item->isShown()) item->setVisible(false, false);
}

void tvx_Game::hideLoadScreens() {
    for (const auto& [name, item] : interfaceItems())
        if (dynamic_cast<tvx_LoadScreen*>(item) && item->isShown()) item->setVisible(false, false);
}

void tvx_Game::updateInputGrab() {
    auto* view = dynamic_cast<tvx_Viewport*>(findInterfaceItem("viewport"));
    if (!view) return;
    for (const auto& [name, item] : interfaceItems())
        if (dynamic_cast<tvx_MainMenu*>(item) && item->isShown()) return view->releaseInput();
    auto* panel = dynamic_cast<tvx_Console*>(findInterfaceItem("console"));
    if (!panel || !panel->isShown() || panel->closed())
        view->grabInput();
    else
        view->releaseInput();
}

void tvx_Game::setWindowGrab(bool grabbed) {
    if (window()) window()->setGrabbed(grabbed);
}

bool tvx_Game::serverConnectionStatus(uint32_t& status) {
    if (serverConnection_.isDead()) return false;
    status = wire_Observer_getStatus_const(serverConnection_.get()->observer());
    return true;
}
