// Journal files played back by the engine's journaled call sites. Each input
// plays in a process of its own (a child of journal_player), as the engine
// plays a journal once per process; only a normal end or a damaged-journal
// end pass.
// The input: a count n, n operations for the player (none: the entry's
// parameter record), then the journal's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/platform.h"

namespace {

bool writeFile(const std::string& path, const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

// One player for the whole run, which plays each input in a copy of itself:
// the engine's start-up is paid once.
// libFuzzer's time-out alarm interrupts the channel calls while a long
// playback runs; the channel calls resume after it.
struct Player {
    plat::Channel requests, replies;
    plat::Process process;

    bool start() {
        if (!plat::openChannel(requests) || !plat::openChannel(replies)) return false;
        // A sanitizer's finding must not look like a damaged journal's end
        // (exit code 1).
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
            const char* old = std::getenv(name);
            std::string options = std::string(old ? old : "") + ":halt_on_error=1:exitcode=86";
            plat::setEnvironment(name, options.c_str());
        }
        std::string command = std::string(JOURNAL_PLAYER) + " --serve " + std::to_string(requests.readEnd) + " " +
                              std::to_string(replies.writeEnd);
        int error = plat::startProcess(command.c_str(), process, {requests.readEnd, replies.writeEnd});
        plat::closeChannelEnd(requests.readEnd);
        plat::closeChannelEnd(replies.writeEnd);
        if (error != 0) {
            plat::closeChannelEnd(requests.writeEnd);
            plat::closeChannelEnd(replies.readEnd);
            return false;
        }
        // A player that is gone shows as a failed write, not as a silent
        // death of the whole run.
        plat::ignoreBrokenChannels();
        return true;
    }
    bool receive(std::string& line) {
        line.clear();
        for (char c;;) {
            if (plat::readChannel(replies.readEnd, &c, 1) != 1 || line.size() > 32) return false;
            if (c == '\n') return true;
            line += c;
        }
    }
    // The exit code of the input's playback (128 + signal when a signal
    // ended it); -1 when the player is gone.
    int play(const std::string& ops, const std::string& journal) {
        if (replies.readEnd < 0 && !start()) return -1;
        std::string request = ops + " " + journal + "\n", reply;
        if (!plat::writeChannel(requests.writeEnd, request.data(), request.size()) || !receive(reply)) return -1;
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
    std::string base = std::string(tmp && *tmp ? tmp : "/tmp") + "/journal_fuzz_" + std::to_string(plat::processId());
    std::string ops = base + ".ops", journal = base + ".jrn";
    if (!writeFile(ops, data + 1, n) || !writeFile(journal, data + 1 + n, size - 1 - n)) return 0;
    int status = player.play(ops, journal);
    std::remove(ops.c_str());
    std::remove(journal.c_str());
    if (status != 0 && status != 1) {
        std::fprintf(stderr, "journal playback ended with exit code %d\n", status);
        __builtin_trap();
    }
    return 0;
}
