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
constexpr int kParameterTag = 6;

char gParameters[kMaxParameters + 1];

// The copy of a piped playback goes into the current folder, under the pipe's
// own name, and nowhere else.
bool isPlainFileName(const char* name) {
    return *name && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0 &&
           !std::strpbrk(name, "/\\:");
}

void openJournal(int argc, char** argv, int& first) {
    if (argc < 3 || std::strncmp(argv[1], "--j", 3) != 0) return;
    bool opened = false;
    if (argv[1][3] == 'r') {
        opened = jopen(argv[2], 1);
    } else if (argv[1][3] == 'p') {
        opened = jopen(argv[2], 0);
        if (opened && plat::isPipeName(argv[2])) {
            const char* copy = argv[2] + 9;
            if (isPlainFileName(copy))
                jopen(copy, 1);
            else
                slog("^1VORN2: journal copy \"%s\" refused: not a plain file name.", copy);
        }
    }
    if (opened) first = 3;
    if (jmode == kJournalPlayback) slog("VORN2: journal playback of %s started.", argv[2]);
    if (jmode == kJournalRecord) slog("VORN2: journal record to %s started.", argv[2]);
}

void journalParameters(std::string& params) {
    if (jmode == kJournalPlayback) {
        jreadType();
        uint32_t length =
            journal::readLength(kMaxParameters, "parameter string record longer than 511 bytes");
        params.assign(length, '\0');
        jread(params.data(), int(length));
    } else if (jmode == kJournalRecord) {
        jwriteType(kParameterTag);
        journal::writeU32(uint32_t(params.size()));
        jwrite(params.data(), int(params.size()));
    }
}

void runGame(const std::string& name) {
    std::string folder = plat::currentDirectory() + "/" + name;
    plat::setCurrentDirectory(folder.c_str());

    GameModule* module = new (std::nothrow) GameModule;
    if (!module) return;
    std::snprintf(module->fileName, sizeof module->fileName, "%s.dll", name.c_str());
    gGameModule = module;
    runGameModule(*module, gParameters);
    if (module->library) plat::freeModule(module->library);
    gGameModule = nullptr;
    delete module;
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

    openJournal(argc, argv, first);

    std::string params = buildParameterString(argc, argv, first);
    if (params.size() > kMaxParameters) {
        slog("^1VORN2: parameter string of %zu characters cut to %zu.", params.size(),
             kMaxParameters);
        params.resize(kMaxParameters);
    }
    journalParameters(params);
    std::memcpy(gParameters, params.c_str(), params.size() + 1);

    std::string name;
    if (!findGameName(params, name)) return -1;
    if (isPlainGameName(name))
        runGame(name);
    else
        slog("VORN2: error loading %.63s.dll", name.c_str());

    slog("VORN2: shutdown");
    slog("%s", kFrameLine);
    if (jmode != kJournalOff) jclose();
    return 0;
}
