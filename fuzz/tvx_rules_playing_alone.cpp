// A client's journal played back through connecting to the loopback host
// and starting its background server: whatever the records say, nothing is
// started, and a record that is not what the client reads there ends the
// playback as damaged.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/tvx_fuzz_streams.h"
#include "platform/process.h"
#include "tvx/rules/tests/console_game.h"
#include "vorn2/journal.h"

namespace {

class PlaybackGame : public ConsoleGame {
public:
    PlaybackGame() : ConsoleGame(false) {}
    // A playback never starts a process.
    bool launchServerProcess(const std::vector<std::string>&) override { std::abort(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static PlaybackGame* game = new PlaybackGame;
    static const std::string path =
        (std::filesystem::temp_directory_path() / ("vorn2-fuzz-alone-" + std::to_string(plat::processId()) + ".jrn"))
            .string();
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    if (!jopen(path.c_str(), 0)) return 0;
    // Twice: a second connect reads its own records.
    for (int i = 0; i < 2; ++i) {
        game->connect("localhost");
        game->stopServerProcess();
    }
    if (game->serverProcessStarted()) std::abort();
    jclose();
    return 0;
}
