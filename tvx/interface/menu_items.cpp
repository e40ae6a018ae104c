#include "tvx/interface/menu_items.h"

#include "engine/runtime/shared/text_compare.h"
#include "tvx/interface/console_panel.h"
#include "tvx/interface/game_huds.h"
#include "tvx/interface/game_menus.h"
#include "tvx/interface/intro.h"
#include "tvx/interface/load_screen.h"
#include "tvx/interface/use_menu.h"
#include "tvx/interface/view_items.h"

qx_InterfaceItem* makeMenuItem(tvx_GameHost* game, const char* typeName, const char* itemName) {
    if (!typeName) return nullptr;
    auto is = [typeName](const char* key) { return textCompareNoCase(typeName, key) == 0; };
    if (is("mainmenu")) return new tvx_MainMenu(game, itemName);
    if (is("submenu")) return new tvx_SubMenu(game, itemName);
    if (is("videosettingsmenu")) return new tvx_VideoSettingsMenu(game, itemName);
    if (is("creditsmenu")) return new tvx_CreditsMenu(game, itemName);
    if (is("playmenu")) return new tvx_PlayMenu(game, itemName);
    if (is("loadmenu")) return new tvx_LoadMenu(game, itemName);
    if (is("loadscreen")) return new tvx_LoadScreen(game, itemName);
    if (is("intro")) return new tvx_Intro(game, itemName);
    if (is("UseMenu")) return new tvx_UseMenu(game, itemName);
    if (is("console")) return new tvx_Console(game, itemName);
    if (is("viewport")) return new tvx_Viewport(game, itemName);
    if (is("crosshair")) return new tvx_Crosshair(game, itemName);
    if (is("playerhud")) return new tvx_PlayerHUD(game, itemName);
    if (is("pickuphud")) return new tvx_PickupHUD(game, itemName);
    if (is("weaponhud")) return new tvx_WeaponHUD(game, itemName);
    if (is("Scoreboard")) return new tvx_Scoreboard(game, itemName);
    return nullptr;
}
