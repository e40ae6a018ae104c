// Playing alone: a client starts the program again as a background server
// process of its own, connects to it over the local transport, and stops it
// when the game ends. Whether it started (and whether one ran already when
// connecting) goes through the journal, so a replayed client behaves as the
// recorded one did without starting anything.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/process_server.h"
#include "tvx/rules/tvx_game.h"
#include "vorn2/journal.h"
#include "vorn2/runtime.h"
#include "vorn2/wire_world.h"

namespace {

// The start folder: the one above the game folder, where the launcher
// looks for the game by name.
constexpr const char* kStartFolder = "..";
// A server that does not serve by then is taken for one that failed.
constexpr int kReadyMilliseconds = 30000;
// How long a server asked to quit may take before it is ended.
constexpr int kQuitMilliseconds = 5000;
constexpr size_t kMaxLevelName = 63;

// A level's name: what the launcher passes on as one word and the server
// looks up under its levels, never an option or a path.
bool isPlainLevelName(const char* map) {
    const size_t n = std::strlen(map);
    if (n == 0 || n > kMaxLevelName || map[0] == '-' || map[0] == '.') return false;
    for (const char* p = map; *p; ++p)
        if (!std::isalnum(static_cast<unsigned char>(*p)) && *p != '_' && *p != '-' && *p != '.') return false;
    return std::strstr(map, "..") == nullptr;
}

// The flag of a journal record of one byte (11) or four (12): recorded,
// or read back with its tag and value checked.
bool journalFlag(JournalTag tag, bool value) {
    if (journal::recording()) {
        jwriteType(tag);
        if (tag == kJournalTagServerProcessStarted)
            journal::writeU8(value ? 1 : 0);
        else
            journal::writeU32(value ? 1 : 0);
        return value;
    }
    if (!journal::playing()) return value;
    const int read = jreadType();
    if (jplaybackEnd() != kPlaybackGoing) return false;
    if (read != tag) {
        char why[80];
        std::snprintf(why, sizeof why, "background server record %d expected, record %d found", int(tag), read);
        journal::endDamaged(why);
        return false;
    }
    const uint32_t stored = tag == kJournalTagServerProcessStarted ? journal::readU8() : journal::readU32();
    if (jplaybackEnd() != kPlaybackGoing) return false;
    if (stored > 1) {
        journal::endDamaged("a background server record holds neither 0 nor 1");
        return false;
    }
    return stored == 1;
}

}  // namespace

std::vector<std::string> tvx_Game::serverProcessArguments(const char* map) const {
    std::vector<std::string> arguments{programName()};
    // Right behind the program, where the engine looks for its journal.
    if (journal::recording()) arguments.insert(arguments.end(), {"--jr", "process.jrn"});
    arguments.insert(arguments.end(), {"--server", "--process", "--cp", std::to_string(plat::processId()), "--game",
                                       gameName()});
    if (map && *map) arguments.insert(arguments.end(), {"--map", map});
    return arguments;
}

bool tvx_Game::launchServerProcess(const std::vector<std::string>& arguments) {
    int ready = -1;
    if (const int error = plat::startProgram(arguments, kStartFolder, serverProcess_, &ready)) {
        slog("CreateProcess failed with error code:%x", unsigned(error));
        return false;
    }
    if (plat::waitReady(ready, kReadyMilliseconds)) return true;
    slog("^1The background server process ended or did not answer before it served");
    plat::stopProcess(serverProcess_, kQuitMilliseconds);
    return false;
}

bool tvx_Game::startServerProcess(const char* map) {
    if (!client_ || serverProcessRunning_) return false;
    if (map && *map && !isPlainLevelName(map)) {
        slog("^1Level name refused for the background server: %.64s", map);
        slog("%s", getMessageText("MSG_SERVER_STARTUP_FAIL"));
        return false;
    }
    const std::vector<std::string> arguments = serverProcessArguments(map);
    bool started = false;
    if (!journal::playing()) {
        std::string line;
        for (const std::string& a : arguments) line += (line.empty() ? "" : " ") + a;
        slog("Launching process server");
        slog("Path: \"..\\\"");
        slog("Command line: \"%s\"", line.c_str());
        started = launchServerProcess(arguments);
    }
    started = journalFlag(kJournalTagServerProcessStarted, started);
    if (!started) {
        slog("%s", getMessageText("MSG_SERVER_STARTUP_FAIL"));
        return false;
    }
    serverProcessRunning_ = true;
    return true;
}

void tvx_Game::stopServerProcess() {
    if (!client_ || !serverProcessRunning_) return;
    if (!journal::playing()) {
        const int code = plat::stopProcess(serverProcess_, kQuitMilliseconds);
        // The server is this process's child: only its log can tell whoever
        // started the client how the server ended.
        slog("The background server process ended with exit code %d", code);
    }
    serverProcess_ = plat::Process{};
    serverProcessRunning_ = false;
}

bool tvx_Game::serverProcessRunning() {
    const bool running = journal::playing() ? false : plat::ProcessLock::isHeld(serverLockName().c_str());
    return journalFlag(kJournalTagServerProcessRunning, running);
}

bool tvx_Game::openServerConnection() {
    // The transports answer the server's digest check with it.
    wire_World_setPassword(world(), settings_.password.c_str());
    u_RefPtr<wire_Observer> server = wire_World::connect(qx_Game::address());
    if (server) {
        // The world holds the link; the game keeps it weakly.
        serverConnection_ = server.get();
        if (rules_) rules_->onConnecting();
        addObserver(server.get());
    }
    return !serverConnection_.isDead();
}
