// Journal files played back by the engine's journaled call sites. The end of
// the data ends a playback's process, so each input plays in a process of
// its own (journal_player); only a normal end or a damaged-journal end pass.
// The input: a count n, n operations for the player (none: the entry's
// parameter record), then the journal's bytes.
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

bool writeFile(const std::string& path, const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 16)) return 0;
    size_t n = data[0] % 32;
    if (1 + n > size) return 0;
    const char* tmp = std::getenv("TMPDIR");
    std::string base = std::string(tmp && *tmp ? tmp : "/tmp") + "/journal_fuzz_" + std::to_string(::getpid());
    std::string ops = base + ".ops", journal = base + ".jrn";
    if (!writeFile(ops, data + 1, n) || !writeFile(journal, data + 1 + n, size - 1 - n)) return 0;
    pid_t child = ::fork();
    if (child == 0) {
        // The log of the player goes nowhere.
        std::freopen("/dev/null", "w", stdout);
        ::execl(JOURNAL_PLAYER, JOURNAL_PLAYER, ops.c_str(), journal.c_str(), static_cast<char*>(nullptr));
        ::_exit(3);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
    }
    std::remove(ops.c_str());
    std::remove(journal.c_str());
    bool fine = WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 1);
    if (!fine) {
        std::fprintf(stderr, "journal_player ended with status %d\n", status);
        __builtin_trap();
    }
    return 0;
}
