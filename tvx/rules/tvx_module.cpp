// The game module's exports and its one game object. The module's strong
// reference holds the game; dropping it ends the game's life, the engine's
// world calling back the game's destructor.
#include "tvx/framework/tools.h"
#include "tvx/rules/tvx_game.h"
#include "vorn2/refcount.h"

namespace {

tvx_Game* gGame = nullptr;

void releaseGame() {
    tvx_Game* game = gGame;
    gGame = nullptr;
    if (game) u_Refcount_deref(game->engine);
}

// A game still held when the module's data is torn down goes with it.
struct ModuleExit {
    ~ModuleExit() { releaseGame(); }
} gModuleExit;

}  // namespace

extern "C" const char* rules_init(const char* parameters) {
    Tools::init();
    // A game still running ends first: its world holds the engine's clocks
    // and the process's one game, which the new game takes over.
    if (gGame) {
        gGame->uninit();
        releaseGame();
    }
    auto* game = new tvx_Game;
    // A game whose world the engine could not make has no count to drop.
    if (!game->isBound()) {
        delete game;
        return nullptr;
    }
    u_Refcount_ref(game->engine);
    gGame = game;
    if (!gGame->init(parameters)) {
        releaseGame();
        return nullptr;
    }
    return tvx_Game::kTitle;
}

extern "C" uint32_t rules_run() { return gGame ? uint32_t(gGame->run()) : 2u; }

extern "C" void rules_uninit() {
    if (!gGame) return;
    gGame->uninit();
    releaseGame();
}

extern "C" void rules_log(const char* line) {
    if (gGame) gGame->logLine(line);
}
