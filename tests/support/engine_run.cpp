/*
 * Runs the launcher as a child and gathers its debug pipe's text, with small helpers for files and
 * strings. runEngine listens before it starts the child, reads until the pipe gives no more, and
 * then waits for the exit code.
 */
#include "tests/support/engine_run.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/files.h"
#include "platform/pipes.h"
#include "platform/process.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/working_folder.h"

namespace {
// The pipes of these tests live in a folder of the process's own, set before
// the platform layer first looks at the runtime folder, and gone at its exit.
const ScratchFolder gRuntimeFolder("runtime");
// Relies on gRuntimeFolder being built first, as the order of definition ensures.
const bool gRuntimeFolderSet = ::setenv("XDG_RUNTIME_DIR", gRuntimeFolder.path().c_str(), 1) == 0;
}  // namespace

std::string makeScratchFolder(const char* name) {
    std::string base = gRuntimeFolder.file(name);
    std::error_code ec;
    // Clears what an earlier call with this name left: create_directories returns false for an
    // existing folder, and the result would be empty.
    std::filesystem::remove_all(base, ec);
    if (!std::filesystem::create_directories(base, ec)) return {};
    return base;
}

EngineRun runEngine(const std::string& folder, const std::string& arguments) {
    EngineRun result;
    int fd = plat::listenPipe("\\\\.\\pipe\\DEBUG_CONSOLE");
    plat::Process child;
    const bool started = startIn(folder, std::string(std::getenv("VORN_BIN_DIR")) + "/run " + arguments, child);
    if (!started || fd < 0) return result;
    char buf[4096];
    long n;
    while ((n = plat::readPipe(fd, buf, sizeof buf)) > 0) result.log.append(buf, size_t(n));
    plat::closeFile(fd);
    result.exitCode = plat::waitProcess(child);
    return result;
}

std::string readFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a line end still counts, and a final line end adds no empty line:
        // "a\nb" and "a\nb\n" both give two lines.
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

bool contains(const std::string& text, const std::string& what) {
    return text.find(what) != std::string::npos;
}
