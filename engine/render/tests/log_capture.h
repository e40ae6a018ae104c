#pragma once
// Collects the engine's log lines while it lives, through the game-module
// log hook.
#include <string>
#include <vector>

#include "engine/runtime/game_module.h"

class LogCapture {
public:
    LogCapture() {
        record_.rules_log = collect;
        gGameModule = &record_;
        lines().clear();
    }
    ~LogCapture() { gGameModule = nullptr; }
    static std::vector<std::string>& lines() {
        static std::vector<std::string> all;
        return all;
    }
    // The first line that starts with `prefix`, empty when none does.
    static std::string find(const std::string& prefix) {
        for (const std::string& l : lines())
            if (l.compare(0, prefix.size(), prefix) == 0) return l;
        return {};
    }
    static bool has(const std::string& line) {
        for (const std::string& l : lines())
            if (l == line) return true;
        return false;
    }

private:
    static void collect(const char* line) { lines().push_back(line); }
    GameModule record_;
};
