#pragma once
// A game of the client's role for the fuzz targets whose records a client
// shows: its rules, and its desktop read from an "interface.god" with the
// display's items, the scoreboard, the viewport and a load page, attached
// as the game's start-up attaches them. The views run on what a record
// names: a level's load page and a player's state.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/process.h"
#include "tvx/interface/desktop.h"
#include "tvx/rules/server/tvx_rules.h"
#include "tvx/rules/tvx_game.h"
#include "vorn2/wire_world.h"

class ViewClient : public tvx_Game {
public:
    ViewClient() {
        client_ = true;
        server_ = false;
        displayEnabled_ = false;
        soundEnabled_ = false;
        createRules();
    }
    bool preConstruct() override { return wire_World::preConstruct(); }
    bool postConstruct() override {
        if (!wire_World::postConstruct()) return false;
        // The desktop is read from the working folder: a scratch one, for
        // the read alone.
        const std::filesystem::path folder =
            std::filesystem::temp_directory_path() / ("vorn2-fuzz-view-" + std::to_string(plat::processId()));
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "interface.god") << kItems;
        const std::filesystem::path caller = std::filesystem::current_path();
        std::filesystem::current_path(folder);
        createDesktop();
        std::filesystem::current_path(caller);
        std::filesystem::remove_all(folder);
        if (!interfaceRoot()) return false;
        interfaceRoot()->setVisible(true, false);
        for (const char* name : {"crosshair", "playerhud", "weaponhud", "pickuphud", "scoreboard", "viewport", "load"})
            attachInterfaceItem(name);
        return true;
    }
    void preDestroy() override {
        destroyDesktop();
        wire_World::preDestroy();
    }
    bool createDisplay(int, int, int) override { return false; }

    // What a client runs on a player's state and a level's load page. The
    // objects earlier inputs gave the world and destroyed go first: the
    // world's keys would run out.
    void showViews(int32_t state, const std::string& page) {
        wire_World_commitAddDel(world());
        wire_World_delDeadObjects(world());
        tvx_Rules* rules = getRules();
        if (!rules) return;
        rules->setClientView(state);
        rules->clientUpdate(0.02f);
        rules->showLoadPage(page);
        rules->setClientView(0);
    }

private:
    static constexpr const char* kItems =
        "@crosshair \"crosshair\" { setPos(316, 236, 8, 8) }\n"
        "@playerhud \"playerhud\" { setPos(20, 400, 200, 60) @StaticText \"health\" { setPos(110, 2, 60, 16) } }\n"
        "@weaponhud \"weaponhud\" { setPos(500, 420, 120, 40) @StaticText \"rounds\" { setPos(0, 0, 56, 16) } }\n"
        "@pickuphud \"pickuphud\" { setPos(220, 360, 200, 40) }\n"
        "@StaticText \"scoreboard\" { setPos(0, 0, 400, 300) }\n"
        "@viewport \"viewport\" { setPos(0, 0, 640, 480) }\n"
        "@loadscreen \"load\" { setPos(0, 0, 640, 480) @StaticText \"loadlevel\" { setPos(120, 440, 400, 8) } }\n";
};
