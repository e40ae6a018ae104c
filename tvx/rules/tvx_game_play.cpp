// The console's banner and credits, the server's bots by name, and the
// client's "play", which has the server of this client's own game run a
// script function, starting that game first when the client is not playing
// in it yet.
#include <string>
#include <string_view>

#include "tvx/rules/console/settings_files.h"
#include "tvx/rules/tvx_game.h"
#include "vorn2/runtime.h"

namespace {

const char kBannerRow[] = "^1**************************************************";
const char kCreditsRow[] = "^6**************************************************";
// The two connected states of a link's status word.
constexpr uint32_t kConnectedBits = 0xc000000;
// A bot's name is shown in every player's lists and lines.
constexpr size_t kMostBotName = 32;
// Bots a server keeps asked for until its first level is in.
constexpr size_t kMostWaitingBots = 64;
// What the rules make a bot of when a field is left out.
const char kDefaultBotField[] = "player";

// The field before the next comma; the last field takes the rest.
std::string cutField(std::string_view& text, bool last) {
    const size_t comma = last ? std::string_view::npos : text.find(',');
    std::string field(text.substr(0, comma));
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    return field;
}

}  // namespace

void tvx_Game::printBanner() {
    for (const char* line : {"", kBannerRow, "^1  VARNHOLT", "^1  A game by the Varnholt team",
                             "^1  Made with the VORN2 engine", "^1  by the Varnholt team", kBannerRow, ""})
        slog("%s", line);
}

void tvx_Game::printCredits() {
    for (const char* line : {"", kCreditsRow, "^6                  CREDITS", kCreditsRow,
                             "^6The Varnholt team", "^6--------------------", "^2Code: rules and players",
                             "^2Code: weapons and combat", "^2Tools: content tool", "^2Art: levels and models", "",
                             "^6The VORN2 engine team", "^6--------------------", "^2Code: engine and network",
                             "^2Art: render kits", ""})
        slog("%s", line);
}

bool tvx_Game::addBot(const char* text) {
    if (!server_ || !text || !*text) return false;
    std::string_view rest(text);
    const std::string name = cutField(rest, false);
    std::string type = cutField(rest, false);
    std::string behaviour = cutField(rest, true);
    if (name.size() > kMostBotName || hasControlCharacter(name.c_str())) {
        slog("^1addbot: a bot's name is at most %zu characters without control characters", kMostBotName);
        return false;
    }
    // The rules take a name only behind a behaviour and a type: a left-out
    // field becomes its default here so that the name counts by itself.
    if (!getScene()) {
        if (waitingBots_.size() >= kMostWaitingBots) {
            slog("^1addbot: %zu bots wait for a level already", kMostWaitingBots);
            return false;
        }
        waitingBots_.emplace_back(text);
        slog("addbot: %s joins once a level is in", name.c_str());
        return true;
    }
    if (type.empty()) type = kDefaultBotField;
    if (behaviour.empty()) behaviour = kDefaultBotField;
    if (rules_) rules_->createPlayer(behaviour.c_str(), type.c_str(), name.c_str());
    return true;
}

void tvx_Game::addWaitingBots() {
    std::vector<std::string> waiting;
    waiting.swap(waitingBots_);
    for (const std::string& text : waiting) addBot(text.c_str());
}

bool tvx_Game::removeBot(const char* text) {
    if (!server_) return false;
    if (!rules_) return true;
    if (text && std::string_view(text) == "all")
        rules_->removeAllAI();
    else
        rules_->removeAIByName(text ? text : "");
    return true;
}

bool tvx_Game::play(const char* function) {
    if (server_ || !function || !*function) return false;
    settings_.play = function;
    uint32_t status = 0;
    if (serverConnectionStatus(status) && (status & kConnectedBits) && serverProcessRunning_) {
        const std::string line = "exec_script " + settings_.play;
        settings_.play.clear();
        forwardCommand(line.c_str());
        return true;
    }
    // The join step sends the stored name once this connection is up.
    executeCommand((std::string("connect ") + kLoopbackHost).c_str());
    return true;
}
