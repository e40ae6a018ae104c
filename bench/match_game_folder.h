#pragma once
// The game's own folder (tools/game-tvx), built once per benchmark program
// by its make-folder.sh into a scratch folder, for the benchmarks that run
// the game in their own process through the module's entry points.
#include <cstdlib>
#include <string>

#include "tests/support/scratch_folder.h"

extern "C" const char* rules_init(const char* parameters);
extern "C" uint32_t rules_run();
extern "C" void rules_uninit();

struct MatchGameFolder {
    MatchGameFolder() {
        const std::string command = "bash " + std::string(VORN_SOURCE_DIR) + "/tools/game-tvx/make-folder.sh " +
                                    VORN_BIN_DIR + " " + VORN_GAME_DIR + "/render " + folder + " >/dev/null";
        built = std::system(command.c_str()) == 0;
    }
    ScratchFolder scratch{"matchgame"};
    std::string folder = scratch.file("tvx");
    bool built = false;
};

inline MatchGameFolder& matchGameFolder() {
    static MatchGameFolder f;
    return f;
}

// Every option the game reads, so that none keeps a value from elsewhere.
inline std::string matchOptions(bool server) {
    return std::string("--game tvx --tp none --tick 0.02 --map --load --playername --playermodel --password "
                       "--process 0 --server ") +
           (server ? "1" : "0");
}
