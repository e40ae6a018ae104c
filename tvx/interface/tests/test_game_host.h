#pragma once
// The game object as the game's widgets and menus see it: a console whose
// variables live in a table, a command runner that records each line (and
// keeps the "bind KEY COMMAND" lines as bindings), the menu kinds and named
// items, a connection status and scene the test sets, clocks the test
// moves, and records of the orders sent, the bindings skipped, the banners
// and the grabs of the mouse, fonts by name, the 3-D view's input and the
// scoreboard's players.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tvx/interface/game_host.h"
#include "tvx/interface/game_widgets.h"
#include "tvx/interface/menu_items.h"
#include "tvx/interface/v_console.h"
#include "tvx/interface/tests/test_interface_host.h"

// Variables by name: a query answers the number and its text, a value sets it.
class TestConsole : public v_Console {
public:
    bool executeValue(const char* name, float number) override {
        variables[name] = number;
        set.push_back(std::string(name) + "=" + std::to_string(number));
        return true;
    }
    bool query(const char* line, char* text, float* number) override {
        auto it = texts.find(line);
        auto value = variables.find(line);
        if (it == texts.end() && value == variables.end()) {
            if (text) text[0] = 0;
            if (number) *number = 0;
            return false;
        }
        if (text) std::snprintf(text, kTextLength + 1, "%s", it != texts.end() ? it->second.c_str() : "");
        if (number) *number = value != variables.end() ? value->second : 0;
        return true;
    }
    std::map<std::string, float> variables;
    std::map<std::string, std::string> texts;
    std::vector<std::string> set;
};

// A clock of 1000 ticks a second at a time the test sets.
template <int Slot>
class TestClock : public u_APIClock<Slot> {
public:
    TestClock() {
        this->ticksPerSecond = 1000;
        this->secondsPerTick = 0.001;
    }
    u_Time sample() override { return now; }
    u_Time now = 5000;
};

struct SentOrder {
    int32_t command;
    std::vector<uint8_t> values;
    int32_t team;
    uint32_t word1, word2;
    bool operator==(const SentOrder&) const = default;
};

class TestGameHost : public TestHostBase<tvx_GameHost> {
public:
    // The menu kinds; "testgroup" stands for a plain game group.
    qx_InterfaceItem* createInterfaceItem(const char* typeName, const char* itemName) override {
        if (typeName && std::strcmp(typeName, "testgroup") == 0) return new tvx_InterfaceGroup(this, itemName);
        return makeMenuItem(this, typeName, itemName);
    }
    v_Console* console() override { return &console_; }
    void executeCommand(const char* line) override {
        lines.emplace_back(line);
        const std::string text = line;
        if (text.rfind("bind ", 0) == 0) {
            const size_t blank = text.find(' ', 5);
            if (blank != std::string::npos) bindings[text.substr(5, blank - 5)] = text.substr(blank + 1);
        }
    }
    const char* getKeyForCommand(const char* command) override {
        const char* found = nullptr;
        for (auto& [key, bound] : bindings)
            if (strcasecmp(bound.c_str(), command) == 0) found = key.c_str();
        return found;
    }

    void setKeyBindingSkip(int32_t code, int32_t count) override { skips.emplace_back(code, count); }
    qx_InterfaceItem* findInterfaceItem(const char* name) override { return item(name); }
    bool showInterfaceItem(const char* name) override {
        qx_InterfaceItem* found = item(name);
        if (found) found->setVisible(true, false);
        return found;
    }
    bool hideInterfaceItem(const char* name) override {
        qx_InterfaceItem* found = item(name);
        if (found) found->setVisible(false, false);
        return found;
    }
    void hideSubMenus() override { ++subMenusHidden; }
    void updateInputGrab() override { ++grabUpdates; }
    void handleViewportInput(int32_t dx, int32_t dy) override { viewportInput.emplace_back(dx, dy); }
    void setWindowGrab(bool grabbed) override { windowGrabs.push_back(grabbed); }
    bool scoreboardShown() override { return scoreboard; }
    void scoreboardPlayers(std::vector<ScoreboardEntry>& out) override { out = players; }
    bool serverConnectionStatus(uint32_t& status) override {
        status = connectionStatus;
        return connected;
    }
    bool hasScene() override { return scene; }
    void broadcastCommandMessage(int32_t command, const uint8_t* values, int32_t count, int32_t team,
                                 wire_Observer*, uint32_t word1, uint32_t word2) override {
        orders.push_back({command, std::vector<uint8_t>(values, values + count), team, word1, word2});
    }
    void printBanner() override { ++banners; }
    u_APIClock<kClockApplication>& clockApplication() override { return application; }
    u_APIClock<kClockGame>& clockGame() override { return game; }

    TestConsole console_;
    std::vector<std::string> lines;
    std::map<std::string, std::string> bindings;
    std::vector<std::pair<int32_t, int32_t>> skips;
    std::vector<SentOrder> orders;
    std::vector<std::pair<int32_t, int32_t>> viewportInput;
    std::vector<bool> windowGrabs;
    bool scoreboard = false;
    std::vector<ScoreboardEntry> players;
    int subMenusHidden = 0, grabUpdates = 0, banners = 0;
    bool connected = false, scene = false;
    uint32_t connectionStatus = 0;
    TestClock<kClockApplication> application;
    TestClock<kClockGame> game;
};
