// The one log of engine and game: lines go to the game's console with their
// colour codes, then without them to the standard output, which the log
// streams point at the debug-console pipe or the log file.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/runtime/game_module.h"
#include "engine/runtime/log_streams.h"
#include "engine/runtime/shared/colour_text.h"
#include "platform/files.h"
#include "platform/pipes.h"
#include "platform/std_streams.h"
#include "vorn2/runtime.h"

namespace {

const char kDebugConsolePipe[] = "\\\\.\\pipe\\DEBUG_CONSOLE";

// The descriptor the standard streams currently write into, owned here.
int gLogFd = -1;
// Lines that a full pipe turned away since the last one that went through.
unsigned long gDroppedLines = 0;

void pointStandardStreamsAt(int fd) {
    plat::redirectStandardStreams(fd);
    if (gLogFd >= 0 && gLogFd != fd) plat::closeFile(gLogFd);
    gLogFd = fd;
}

}  // namespace

void logStreamsSetUp() {
    plat::ignoreBrokenPipes();
    plat::saveStandardStreams();
    // Without a listening console everything is discarded until a log file
    // is set. A console that does not read must not stop the game: its
    // pipe never makes a writer wait.
    pointStandardStreamsAt(plat::openPipeClient(kDebugConsolePipe, false));
}

void logStreamsRestore() {
    plat::restoreStandardStreams();
    if (gLogFd >= 0) plat::closeFile(gLogFd);
    gLogFd = -1;
}

void slog(const char* format, ...) {
    char line[4096];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n < 0) line[0] = '\0';

    const GameModule* module = gGameModule;
    if (module && module->rules_log) module->rules_log(line);

    removeColourCodes(line, line);
    size_t len = std::strlen(line);
    // At most 4096 bytes with the line end: one atomic write into a pipe.
    line[len] = '\n';
    if (gDroppedLines > 0) {
        char note[96];
        int n = std::snprintf(note, sizeof note, "VORN2: %lu log lines dropped: the log's reader was not reading.\n",
                              gDroppedLines);
        if (!plat::writeStandardOutput(note, (unsigned long)n)) {
            ++gDroppedLines;
            return;
        }
        gDroppedLines = 0;
    }
    if (!plat::writeStandardOutput(line, len + 1)) ++gDroppedLines;
}

void vorn_set_log_file(const char* fileName) {
    if (!fileName || !*fileName) return;
    int fd = plat::openFile(fileName, plat::kOpenWriteOnly | plat::kOpenCreate | plat::kOpenTruncate,
                            0644);
    if (fd < 0) return;
    pointStandardStreamsAt(fd);
}
