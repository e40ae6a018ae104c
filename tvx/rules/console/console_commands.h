#pragma once
// The game's console commands: five lists of static nodes, of which a game
// installs those of its role. A node's handler gets the line's context, its
// argument (null for a query) and the result it fills.
#include <cstdint>

#include "tvx/interface/v_console.h"

using ConsoleCommand = v_ConsoleCommand;

// Every role's commands.
const ConsoleCommand* alwaysCommands();
// A server's own handlers, and the access check each restricted one meets
// first (installed after them, so it heads their chains).
const ConsoleCommand* serverCommands();
const ConsoleCommand* serverCheckedCommands();
// A client's own commands, and those it sends to its server.
const ConsoleCommand* clientCommands();
const ConsoleCommand* clientForwardedCommands();

// The access level a server command needs of a player (2 administrator, 3
// developer); 0 for a command every player may run or one the server does
// not have.
int32_t commandAccessLevel(const char* name);

// The display and sound-mixer settings that a client's settings file gives
// before the renderer and the sound output exist.
bool isPreSetting(const char* name);

// A setting's integer from a console number: truncated toward zero, a
// number beyond the 32-bit range held at its end.
int32_t settingInteger(float number);
