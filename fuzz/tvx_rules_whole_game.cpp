// Whole games loaded by a dedicated server of the game's own folder through
// its console's "loadgame": every class a game of bots holds (players and
// their private halves, controllers and player models, the player, weapon
// and armour types, power-ups, pickups, the level and its controller) from
// their saved records, the rules taking the loaded game (its level, brains
// for its computer players) and two frames of play. Nothing may read
// outside the file, and whatever a load made goes again with the world's
// objects. A game that loaded saves again and what it saved loads back.
//
// Input: a server's saved game.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz/tvx_fuzz_streams.h"
#include "fuzz/tvx_saved_game_loads.h"
#include "platform/process.h"
#include "platform/files.h"
#include "tvx/framework/tools.h"
#include "tvx/rules/tests/game_steps.h"
#include "tvx/rules/tvx_game.h"
#include "vorn2/refcount.h"

namespace {

// The working folder for a while.
struct InGameFolder {
    explicit InGameFolder(const std::string& path) : saved(plat::currentDirectory()) {
        plat::setCurrentDirectory(path.c_str());
    }
    ~InGameFolder() { plat::setCurrentDirectory(saved.c_str()); }
    std::string saved;
};

// A server of a copy of the game's folder (a game writes its settings
// there), started once: the engine's clocks belong to one world at a time.
// The game works in its folder only while it runs, so that the fuzzer's
// own relative paths (corpus, seeds) mean what they meant.
struct WholeGame {
    WholeGame()
        : folder(std::filesystem::temp_directory_path() / ("tvx-whole-game-" + std::to_string(plat::processId()))) {
        std::filesystem::create_directories(folder);
        std::filesystem::copy(std::string(VORN_GAME_DIR) + "/tvx", folder / "tvx",
                              std::filesystem::copy_options::recursive);
        InGameFolder in(gameFolder());
        Tools::init();
        game = new tvx_Game;
        if (!game->isBound()) std::abort();
        u_Refcount_ref(game->engine);
        if (!game->init(serverOptions().c_str())) std::abort();
    }
    ~WholeGame() {
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }
    std::string gameFolder() const { return (folder / "tvx").string(); }
    std::filesystem::path folder;
    tvx_Game* game = nullptr;
};

WholeGame& whole() {
    static WholeGame w;
    return w;
}

saved_game_loads::Round& round() {
    static saved_game_loads::Round r("tvx-whole-game-saves");
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    whole();
    round();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 17)) return 0;
    tvx_Game* game = whole().game;
    InGameFolder in(whole().gameFolder());
    if (std::FILE* f = std::fopen("fuzz.sgs", "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    const bool loaded = game->loadGameCommand("fuzz");
    for (int i = 0; loaded && i < 2; ++i) game->run();
    // The brains go with their players.
    if (tvx_Rules* rules = game->getRules()) rules->removeAllAI();
    // A loaded level's controller starts its step clock again as it takes
    // its model, so a save of a loaded game may differ in that age.
    round().saveLoadSave(game, loaded, true);
    return 0;
}
