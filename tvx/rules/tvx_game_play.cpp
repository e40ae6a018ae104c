// The console's banner and credits, and the client's "play", which has the
// server of this client's own game run a script function, starting that
// game first when the client is not playing in it yet.
#include <string>

#include "tvx/rules/tvx_game.h"
#include "vorn2/runtime.h"

namespace {

const char kBannerRow[] = "^1**************************************************";
const char kCreditsRow[] = "^6**************************************************";
// The two connected states of a link's status word.
constexpr uint32_t kConnectedBits = 0xc000000;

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
