// Journal files played back by the engine's journaled call sites. The end of
// the data ends a playback's process, so each input plays in a process of
// its own (a child of journal_player); only a normal end or a damaged-journal
// end pass.
// The input: a count n, n operations for the player (none: the entry's
// parameter record), then the journal's bytes.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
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

// One player for the whole run, which forks a child per input: the engine's
// start-up (a second of clock calibration) is paid once.
struct Player {
    int requests = -1;
    int replies = -1;

    bool start() {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) return false;
        pid_t pid = ::fork();
        if (pid == 0) {
            // A sanitizer's finding must not look like a damaged journal's
            // end (exit code 1).
            for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
                const char* old = std::getenv(name);
                std::string options = std::string(old ? old : "") + ":halt_on_error=1:exitcode=86";
                ::setenv(name, options.c_str(), 1);
            }
            ::close(in[1]);
            ::close(out[0]);
            std::string a = std::to_string(in[0]), b = std::to_string(out[1]);
            ::execl(JOURNAL_PLAYER, JOURNAL_PLAYER, "--serve", a.c_str(), b.c_str(), static_cast<char*>(nullptr));
            ::_exit(3);
        }
        ::close(in[0]);
        ::close(out[1]);
        if (pid < 0) {
            ::close(in[1]);
            ::close(out[0]);
            return false;
        }
        // A player that is gone shows as a failed write, not as a silent
        // death of the whole run.
        std::signal(SIGPIPE, SIG_IGN);
        requests = in[1];
        replies = out[0];
        return true;
    }
    // libFuzzer's timeout alarm interrupts these calls (its handler does not
    // restart them) while a long playback runs, so they are retried.
    bool send(const std::string& line) {
        for (size_t done = 0; done < line.size();) {
            ssize_t n = ::write(requests, line.data() + done, line.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += size_t(n);
        }
        return true;
    }
    bool receive(std::string& line) {
        line.clear();
        for (char c;;) {
            ssize_t n = ::read(replies, &c, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0 || line.size() > 32) return false;
            if (c == '\n') return true;
            line += c;
        }
    }
    // The wait status of the input's playback; -1 when the player is gone.
    int play(const std::string& ops, const std::string& journal) {
        if (replies < 0 && !start()) return -1;
        std::string reply;
        if (!send(ops + " " + journal + "\n") || !receive(reply)) return -1;
        return std::atoi(reply.c_str());
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Player player;
    if (size < 1 || size > (1u << 16)) return 0;
    size_t n = data[0] % 32;
    if (1 + n > size) return 0;
    const char* tmp = std::getenv("TMPDIR");
    std::string base = std::string(tmp && *tmp ? tmp : "/tmp") + "/journal_fuzz_" + std::to_string(::getpid());
    std::string ops = base + ".ops", journal = base + ".jrn";
    if (!writeFile(ops, data + 1, n) || !writeFile(journal, data + 1 + n, size - 1 - n)) return 0;
    int status = player.play(ops, journal);
    std::remove(ops.c_str());
    std::remove(journal.c_str());
    bool fine = status >= 0 && WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 1);
    if (!fine) {
        std::fprintf(stderr, "journal playback ended with wait status %d\n", status);
        __builtin_trap();
    }
    return 0;
}
