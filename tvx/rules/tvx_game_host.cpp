// What the widgets ask of the game that belongs to the game's console, key
// bindings, messages and players.
#include "tvx/rules/tvx_game.h"




void tvx_Game::scoreboardPlayers(std::vector<ScoreboardEntry>& out) { out.clear(); }
