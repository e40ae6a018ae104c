// The game's first saved-game chunk as read: whatever its bytes, what the
// game then saves reads back into another game as the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/tvx_fuzz_streams.h"
#include "tvx/rules/tests/console_game.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ConsoleGame* games[2] = {new ConsoleGame(true), new ConsoleGame(true)};
    static const std::vector<char> fresh = games[0]->savedState();
    for (ConsoleGame* game : games) game->takeSavedState(fresh.data(), fresh.data() + fresh.size());
    const char* bytes = reinterpret_cast<const char*>(data);
    games[0]->takeSavedState(bytes, bytes + size);
    const std::vector<char> saved = games[0]->savedState();
    games[1]->takeSavedState(saved.data(), saved.data() + saved.size());
    if (games[1]->savedState() != saved) std::abort();
    return 0;
}
