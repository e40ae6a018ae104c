// `vorn2_main`: banner, journal, parameter string, and the run of the game
// module named in it.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "engine/runtime/game_module.h"
#include "engine/runtime/parameters.h"
#include "platform/files.h"
#include "platform/module.h"
#include "platform/paths.h"
#include "vorn2/journal.h"
#include "vorn2/runtime.h"

namespace {

const char kFrameLine[] = "*-------------------------------------------------------------*";
const char kTitleLine[] = "*                  VORN2 engine for Linux                     *";

char gParameters[kMaxParameters + 1];

// The copy of a piped playback goes into the current folder, under the pipe's
// own name, and nowhere else.
bool isPlainFileName(const char* name) {
    return *name && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0 &&
           !std::strpbrk(name, "/\\:");
}

// False when a journal was asked for and cannot be opened: the run must not
// go on as if it had not been asked for.
bool openJournal(int argc, char** argv, int& first) {
    if (argc < 3 || std::strncmp(argv[1], "--j", 3) != 0) return true;
    bool opened = false;
    if (argv[1][3] == 'r') {
        opened = jopen(argv[2], 1);
        if (!opened) slog("^1VORN2: journal %s cannot be created.", argv[2]);
    } else if (argv[1][3] == 'p') {
        opened = jopen(argv[2], 0);
        if (!opened) slog("^1VORN2: journal %s cannot be opened.", argv[2]);
        if (opened && plat::isPipeName(argv[2])) {
            const char* copy = argv[2] + 9;
            if (isPlainFileName(copy))
                jopen(copy, 1);
            else
                slog("^1VORN2: journal copy \"%s\" refused: not a plain file name.", copy);
        }
    } else {
        return true;
    }
    if (!opened) return false;
    first = 3;
    if (jmode == kJournalPlayback) slog("VORN2: journal playback of %s started.", argv[2]);
    if (jmode == kJournalRecord) slog("VORN2: journal record to %s started.", argv[2]);
    return true;
}

void journalParameters(std::string& params) {
    journal::Item(kJournalTagParameters)
        .text(params, kMaxParameters, "parameter string record longer than 511 bytes");
}

bool runGame(const std::string& name) {
    std::string folder = plat::currentDirectory() + "/" + name;
    plat::setCurrentDirectory(folder.c_str());

    GameModule* module = new (std::nothrow) GameModule;
    if (!module) return false;
    std::snprintf(module->fileName, sizeof module->fileName, "%s.dll", name.c_str());
    gGameModule = module;
    bool ran = runGameModule(*module, gParameters);
    if (module->library) plat::freeModule(module->library);
    gGameModule = nullptr;
    delete module;
    return ran;
}

void logShutdown() {
    slog("VORN2: shutdown");
    slog("%s", kFrameLine);
    if (jmode != kJournalOff) jclose();
}

}  // namespace

int vorn2_main(int argc, char** argv) {
    gParameters[0] = '\0';
    int first = 1;
    slog("%s", kFrameLine);
    slog("%s", kTitleLine);
    slog("%s", kFrameLine);
    slog("%s", "");
    slog("VORN2: startup.");

    if (!openJournal(argc, argv, first)) {
        logShutdown();
        return 1;
    }

    std::string params = buildParameterString(argc, argv, first);
    if (params.size() > kMaxParameters) {
        slog("^1VORN2: parameter string of %zu characters cut to %zu.", params.size(),
             kMaxParameters);
        params.resize(kMaxParameters);
    }
    journalParameters(params);
    // A playback without its parameter string holds no run.
    if (jplaybackEnd() != kPlaybackGoing) {
        logShutdown();
        return 1;
    }
    std::memcpy(gParameters, params.c_str(), params.size() + 1);

    std::string name;
    if (!findGameName(params, name)) return -1;
    bool ran = false;
    if (isPlainGameName(name))
        ran = runGame(name);
    else
        slog("VORN2: error loading %.63s.dll: refused, a game name is letters, digits, '_' and '-'",
             name.c_str());

    // A playback that ran to the end of its data ran as recorded, however
    // far the game had come; a damaged one failed.
    const int ended = jplaybackEnd();
    logShutdown();
    if (ended == kPlaybackDamaged) return 1;
    return ran || ended == kPlaybackOver ? 0 : 1;
}
