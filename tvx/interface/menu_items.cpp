#include "tvx/interface/menu_items.h"

#include "engine/runtime/shared/text_compare.h"
#include "tvx/interface/game_menus.h"
#include "tvx/interface/intro.h"
#include "tvx/interface/load_screen.h"
#include "tvx/interface/use_menu.h"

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
    return nullptr;
}
