// The debug console: listens on the engine's log pipe and shows what
// arrives. With a command after "--" it starts that command, shows its log
// until it ends and returns its exit code.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "platform/pipes.h"
#include "platform/process.h"

int main(int argc, char** argv) {
    int fd = plat::listenPipe("\\\\.\\pipe\\DEBUG_CONSOLE");
    if (fd < 0) {
        std::fprintf(stderr, "debug_console: cannot listen on the log pipe\n");
        return 1;
    }
    std::string command;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0 && command.empty()) continue;
        command += argv[i];
        command += ' ';
    }
    plat::Process child;
    if (!command.empty() && plat::startProcess(command.c_str(), child) != 0) {
        std::fprintf(stderr, "debug_console: cannot start %s\n", command.c_str());
        return 1;
    }
    char buf[4096];
    int exitCode = -1;
    bool ended = false;
    for (;;) {
        // With a command, look every so often whether it has ended: one that
        // never opens the pipe never closes it either. Once it has, what is
        // left in the pipe is shown, then the console ends too.
        long n = plat::readPipe(fd, buf, sizeof buf, command.empty() ? -1 : ended ? 0 : 100);
        if (n > 0) {
            std::fwrite(buf, 1, size_t(n), stdout);
            std::fflush(stdout);
            continue;
        }
        if (n == plat::kPipeTimedOut) {
            if (ended) break;
            ended = plat::processEnded(child, exitCode);
            continue;
        }
        if (!command.empty() || n < 0) break;
        // The engine closed its end; wait for the next one.
        plat::closeFile(fd);
        fd = plat::listenPipe("\\\\.\\pipe\\DEBUG_CONSOLE");
        if (fd < 0) return 1;
    }
    if (command.empty()) return 0;
    return ended ? exitCode : plat::waitProcess(child);
}
