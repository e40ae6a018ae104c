#pragma once
// What the game's own widgets and menus ask of the game object: its console
// (for reading and setting variables), its command runner and the key
// bound to a command.
#include "tvx/interface/interface_host.h"

class v_Console;

class tvx_GameHost : public qx_InterfaceHost {
public:
    // Null while the game has no console.
    virtual v_Console* console() = 0;
    // Runs one line through the game's console.
    virtual void executeCommand(const char* line) = 0;
    // The name of the key whose binding is exactly that command (ignoring
    // case, the last such binding), or null.
    virtual const char* getKeyForCommand(const char* command) = 0;

protected:
    ~tvx_GameHost() = default;
};
