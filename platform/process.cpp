/*
 * Starts, copies and waits for child processes and reads this one's own arguments. startProcess,
 * or forkProcess in the original, stores the child's id in a Process; waitProcess and processEnded
 * collect its exit status and then set the id to 0, so that later calls find nothing to wait for.
 */
#include "platform/process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/module.h"

extern char** environ;

namespace plat {

std::string commandLineText() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string text;
    // Each argument ends with a zero byte and the first is the program name: "prog", "-a", "b"
    // gives "-a b", with no blank after the last.
    size_t first = raw.find('\0');
    if (first == std::string::npos) return text;
    for (size_t i = first + 1; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == '\0') {
            if (i + 1 < raw.size()) text += ' ';
        } else {
            text += c;
        }
    }
    return text;
}

unsigned processId() { return unsigned(::getpid()); }

int startProcess(const char* commandLine, Process& process, std::initializer_list<int> inherited) {
    std::vector<std::string> words;
    for (const char* p = commandLine ? commandLine : ""; *p;) {
        while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
        const char* start = p;
        while (*p && !std::isspace(static_cast<unsigned char>(*p))) ++p;
        if (p > start) words.emplace_back(start, p);
    }
    if (words.empty()) return EINVAL;

    // Only the path to run changes: the program still gets the word as typed as its first
    // argument.
    std::string program = words[0];
    if (program.find('/') == std::string::npos) {
        std::string local = programFolder() + "/" + program;
        struct stat st;
        if (::stat(local.c_str(), &st) == 0 && (st.st_mode & S_IXUSR)) program = local;
    }
    // The pointers lead into `words`, which must stay unchanged until the spawn.
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    // A descriptor duplicated onto itself loses its close-on-exec flag.
    posix_spawn_file_actions_t actions;
    if (int rc = ::posix_spawn_file_actions_init(&actions)) return rc;
    int rc = 0;
    for (int end : inherited) {
        if (rc == 0) rc = ::posix_spawn_file_actions_adddup2(&actions, end, end);
    }
    pid_t pid = 0;
    if (rc == 0) rc = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return rc;
    process.pid = pid;
    return 0;
}

namespace {

// A process ended by signal 9 gives 137.
int exitCodeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

int waitProcess(Process& process) {
    if (process.pid <= 0) return -1;
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(process.pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return -1;
    process.pid = 0;
    return exitCodeOf(status);
}

bool processEnded(Process& process, int& exitCode) {
    if (process.pid <= 0) return false;
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(process.pid, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0) return false;
    process.pid = 0;
    // A failed wait, as for a child already collected elsewhere, counts as ended with code -1.
    exitCode = r < 0 ? -1 : exitCodeOf(status);
    return true;
}

ForkSide forkProcess(Process& copy) {
    pid_t pid = ::fork();
    if (pid < 0) return ForkSide::failed;
    if (pid == 0) return ForkSide::copy;
    copy.pid = pid;
    return ForkSide::original;
}

// Signal 0 only tests for existence; EPERM means the process exists but may not be signalled by
// this user. Id 0 is refused, since kill would take it as the caller's whole group.
bool processAlive(unsigned pid) { return pid && (::kill(pid_t(pid), 0) == 0 || errno == EPERM); }

}  // namespace plat
