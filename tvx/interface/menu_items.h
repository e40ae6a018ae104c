#pragma once
// The game's menu kinds by type name (ignoring case): "mainmenu",
// "submenu", "videosettingsmenu", "creditsmenu", "playmenu", "loadmenu",
// "loadscreen", "intro" and "UseMenu", and the game screen's "console",
// "viewport", "crosshair", "playerhud", "pickuphud", "weaponhud" and
// "Scoreboard"; null for any other name.
#include "tvx/interface/game_host.h"

class qx_InterfaceItem;

qx_InterfaceItem* makeMenuItem(tvx_GameHost* game, const char* typeName, const char* itemName);
