#include "tvx/models/waypoint_scripts.h"

#include <map>
#include <string>

#include "tvx/framework/game/qx_game.h"
#include "vorn2/script.h"

namespace {

struct Compiled {
    std::string name;  // empty when the text did not compile
    int32_t holders = 0;
};

std::map<std::string, Compiled>& byText() {
    static std::map<std::string, Compiled> table;
    return table;
}

uint64_t gSerial = 0;

std::string serialName() {
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuv";
    std::string digits;
    for (uint64_t n = ++gSerial; n; n >>= 5) digits.insert(digits.begin(), kDigits[n & 31]);
    return "_wp" + digits;
}

}  // namespace

namespace waypoint_scripts {

bool acquire(const char* text, const char* label, const char*& function) {
    function = nullptr;
    qx_Game* game = qx_Game::getGame();
    if (!text || !*text || !game) return false;
    auto [it, made] = byText().try_emplace(text);
    Compiled& c = it->second;
    if (made) {
        std::string name = serialName();
        std::string source = "void " + name + "(HANDLE joint)\n{\n" + text + "\n}\n";
        if (game->compileScript(source.c_str(), int(source.size()), label)) c.name = std::move(name);
    }
    ++c.holders;
    if (!c.name.empty()) function = c.name.c_str();
    return true;
}

void release(const char* text) {
    if (!text || !*text) return;
    auto it = byText().find(text);
    if (it == byText().end() || --it->second.holders > 0) return;
    if (!it->second.name.empty()) v_ScriptKernel_delFunction(it->second.name.c_str());
    byText().erase(it);
}

int32_t liveCount() {
    int32_t n = 0;
    for (const auto& [text, c] : byText())
        if (!c.name.empty()) ++n;
    return n;
}

}  // namespace waypoint_scripts
