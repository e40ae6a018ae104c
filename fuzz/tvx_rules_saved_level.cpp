// Whole saved games of the game's own classes loaded into a game's world,
// the objects made by the game's factory: above all the level with its
// own part behind the framework scene's (its damage types and areas, dead
// bodies, power-up kinds and, in a game with sound, its ambient sounds).
// Nothing may read outside the file, a damaged list fails the load, and
// whatever a load made goes again with the world's objects. A game that
// loaded saves again, what it saved loads back, and saved once more gives
// the same file.
//
// Input: one byte whose lowest bit makes the game a client's (a server's
// and a client's saved games differ), then the saved game.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/tvx_fuzz_streams.h"
#include "fuzz/tvx_saved_game_loads.h"
#include "tvx/framework/tools.h"
#include "tvx/rules/tvx_object_factory.h"
#include "tvx/rules/tvx_scene.h"

namespace {

wire_ObjectFactory* gameFactory() { return new tvx_ObjectFactory; }

// One game for the whole run: the engine's clocks belong to one world at a
// time.
saved_game_loads::LoadingGame* game() {
    static saved_game_loads::LoadingGame* g = [] {
        Tools::init();
        auto* made = new saved_game_loads::LoadingGame(gameFactory);
        if (!made->constructed) std::abort();
        return made;
    }();
    return g;
}

saved_game_loads::Round& round() {
    static saved_game_loads::Round r("tvx-saved-level");
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    round();
    tvx_Scene::registerScriptFunctions();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    round().run(game(), data, size);
    return 0;
}
