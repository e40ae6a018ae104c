// Settings files and console lines run by the game's console. The first
// byte picks the role (bit 0: a server), whether the lines run on behalf of
// a player (bit 1) and that player's access level (bits 2 and 3), and
// whether the run is recorded into a journal and played back again (bit 4);
// the rest is a settings file, run as a whole ("exec") and line by line.
// A played-back run takes its settings lines from the journal's records
// while the file holds other text: any step that records what its playback
// does not read back ends the process and is a finding.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/tvx_fuzz_streams.h"
#include "platform/files.h"
#include "platform/process.h"
#include "tvx/interface/key_names.h"
#include "tvx/rules/tvx_game.h"
#include "vorn2/journal.h"
#include "vorn2/wire_world.h"

namespace {

// The game of one role with its command lists and none of its start-up;
// a player's level stands in for the connection view of later work, and
// the player has no cheats to change.
class LinesGame : public tvx_Game {
public:
    LinesGame(bool server, int32_t level) : level_(level) {
        server_ = server;
        client_ = !server;
        constructed = wire_World_construct(world());
        installCommandLists();
    }
    bool preConstruct() override { return wire_World::preConstruct(); }
    bool postConstruct() override { return wire_World::postConstruct(); }
    void preDestroy() override { wire_World::preDestroy(); }
    bool createDisplay(int, int, int) override { return false; }
    int32_t senderAccessLevel(wire_Observer*) override { return level_; }
    void refuseAccess(wire_Observer*, int32_t) override {}
    bool setSenderCheat(wire_Observer*, uint32_t, CheatChange) override { return false; }

    bool constructed = false;

private:
    int32_t level_;
};

// A connection's stand-in: only its address is used.
alignas(16) unsigned char gSender[64];

std::filesystem::path gFolder;

void removeFolder() {
    std::error_code error;
    std::filesystem::remove_all(gFolder, error);
}

void runOnce(bool server, wire_Observer* sender, int32_t level, const std::string& text) {
    auto game = u_RefPtr<LinesGame>::adopt(new LinesGame(server, level));
    if (game->constructed) {
        game->openSettings("fuzz.cfg");
        game->preExecSettings("fuzz.cfg");
        game->executeCommandFrom("exec fuzz.cfg", sender);
        for (size_t start = 0, end; start < text.size(); start = end + 1) {
            end = std::min(text.find('\n', start), text.size());
            game->executeCommandFrom(text.substr(start, end - start).c_str(), sender);
        }
        game->saveSettings("");
    }
    wire_World_destroy(game->world());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gFolder = std::filesystem::temp_directory_path() / ("tvx-console-" + std::to_string(plat::processId()));
    std::filesystem::create_directories(gFolder / "settings");
    std::atexit(removeFolder);
    initKeyNames();
    return 0;
}

// The settings files live in the target's own folder while an input runs;
// libFuzzer's own files stay where it was started.
struct InFolder {
    explicit InFolder(const std::filesystem::path& path) : saved(std::filesystem::current_path()) {
        std::filesystem::current_path(path);
    }
    ~InFolder() { std::filesystem::current_path(saved); }
    std::filesystem::path saved;
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096) return 0;
    InFolder in(gFolder);
    const uint8_t mode = data[0];
    const bool server = mode & 1;
    wire_Observer* sender = mode & 2 ? reinterpret_cast<wire_Observer*>(gSender) : nullptr;
    const int32_t level = (mode >> 2) & 3;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    std::ofstream("settings/fuzz.cfg", std::ios::binary | std::ios::trunc) << text;
    if (!(mode & 16)) {
        runOnce(server, sender, level, text);
        return 0;
    }
    const std::string journal = (gFolder / "lines.jrn").string();
    if (!jopen(journal.c_str(), 1)) return 0;
    runOnce(server, sender, level, text);
    jclose();
    std::ofstream("settings/fuzz.cfg", std::ios::binary | std::ios::trunc) << "volume 3\nmaxconnect 9\n";
    if (!jopen(journal.c_str(), 0)) return 0;
    runOnce(server, sender, level, text);
    jclose();
    return 0;
}
