#pragma once
// What the game's own widgets and menus ask of the game object: its console
// (for reading and setting variables), its command runner, the key bound to
// a command, its named items, its connection and scene, its clocks and the
// orders it sends to the players.
#include <cstdint>
#include <string>
#include <vector>

#include "tvx/framework/api_clock.h"
#include "tvx/interface/interface_host.h"

class v_Console;
class wire_Observer;

// A player as the scoreboard lists it: the score shown, a second score
// that breaks ties, and the name.
struct ScoreboardEntry {
    int32_t score;
    int32_t second;
    std::string name;
};

class tvx_GameHost : public qx_InterfaceHost {
public:
    // Null while the game has no console.
    virtual v_Console* console() = 0;
    // Runs one line through the game's console.
    virtual void executeCommand(const char* line) = 0;
    // The name of the key whose binding is exactly that command (ignoring
    // case, the last such binding), or null.
    virtual const char* getKeyForCommand(const char* command) = 0;
    // The next `count` runs of the key's binding are swallowed.
    virtual void setKeyBindingSkip(int32_t code, int32_t count) = 0;

    // The registered item of that name, or null.
    virtual qx_InterfaceItem* findInterfaceItem(const char* name) = 0;
    // On a client the named item is shown or hidden; false when not found.
    virtual bool showInterfaceItem(const char* name) = 0;
    virtual bool hideInterfaceItem(const char* name) = 0;
    virtual void hideSubMenus() = 0;
    // The 3-D view holds the mouse only while no main menu is shown and the
    // console is closed.
    virtual void updateInputGrab() = 0;
    // The 3-D view's input of a frame (bindings and mouse-look from the
    // pointer's move), while the view holds the mouse.
    virtual void handleViewportInput(int32_t dx, int32_t dy) = 0;
    // The window's hold of the mouse: its grabbed flag and the cursor clip.
    virtual void setWindowGrab(bool grabbed) = 0;
    // The scoreboard's flag and the players it lists.
    virtual bool scoreboardShown() = 0;
    virtual void scoreboardPlayers(std::vector<ScoreboardEntry>& out) = 0;

    // The status word of the server connection; false without one.
    virtual bool serverConnectionStatus(uint32_t& status) = 0;
    virtual bool hasScene() = 0;
    virtual void broadcastCommandMessage(int32_t command, const uint8_t* values, int32_t count, int32_t team,
                                         wire_Observer* excluded, uint32_t word1, uint32_t word2) = 0;
    // Logs the game's banner lines.
    virtual void printBanner() = 0;

    virtual u_APIClock<kClockApplication>& clockApplication() = 0;
    virtual u_APIClock<kClockGame>& clockGame() = 0;

protected:
    ~tvx_GameHost() = default;
};

// Seconds from `earlier` to `later` of a clock.
template <int Slot>
double secondsBetween(const u_APIClock<Slot>& clock, u_Time earlier, u_Time later) {
    return double(u_Time_diff(later, earlier)) * clock.secondsPerTick;
}
