// What the widgets ask of the game that belongs to the game's console, key
// bindings, messages and players.
#include "tvx/rules/tvx_game.h"

void tvx_Game::executeCommand(const char* line) {
    if (line) console_.execute(line, 0);
}

const char* tvx_Game::getKeyForCommand(const char*) { return nullptr; }

void tvx_Game::setKeyBindingSkip(int32_t, int32_t) {}

void tvx_Game::scoreboardPlayers(std::vector<ScoreboardEntry>& out) { out.clear(); }

void tvx_Game::printBanner() {}
