// Whole saved games loaded into a game's world, its objects made by the
// framework's factory (models and their types, controllers, cameras, the
// level scene, effects, messages) from their saved records, through the
// observers' records and the three post-load phases: nothing may read
// outside the file, and whatever a load made goes again with the world's
// objects. A game that loaded saves again, what it saved loads back, and
// saved once more gives the same file.
//
// Input: one byte whose lowest bit makes the game a client's (a server's
// and a client's saved games differ), then the saved game.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/tvx_fuzz_streams.h"
#include "fuzz/tvx_saved_game_loads.h"

namespace {

// One game for the whole run: the engine's clocks belong to one world at a
// time.
saved_game_loads::LoadingGame* game() {
    static saved_game_loads::LoadingGame* g = [] {
        auto* made = new saved_game_loads::LoadingGame;
        if (!made->constructed) std::abort();
        return made;
    }();
    return g;
}

saved_game_loads::Round& round() {
    static saved_game_loads::Round r("tvx-saved-game");
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    round();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    round().run(game(), data, size);
    return 0;
}
