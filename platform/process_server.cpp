/*
 * Starts a program, waits for its word that it is ready, asks it to stop, and marks a running
 * server with a locked file. startProgram passes the write end of a channel to the child through
 * an environment variable; the child writes one byte with signalReady, and the parent gets it in
 * waitReady. stopProcess sends SIGTERM, which a program that called watchQuitSignal sees by
 * polling quitSignalled. ProcessLock rests on flock, so the lock, not the file or the number in
 * it, tells whether there is a holder.
 */
#include "platform/process_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/channels.h"
#include "platform/module.h"
#include "platform/paths.h"
#include "platform/sleep.h"

extern char** environ;

namespace plat {

namespace {

// The child finds its readiness channel's number here; nothing else of the
// command line changes.
constexpr const char* kReadyVariable = "VORN_READY_CHANNEL";

// Written in the signal handler, so it has the type that a handler may store to in one piece.
volatile sig_atomic_t gQuitSignalled = 0;

void onQuitSignal(int) { gQuitSignalled = 1; }

std::string lockPath(const char* name) { return runtimeFolder() + "/" + name + ".lock"; }

}  // namespace

// On success `process` gets the child and `readyEnd`, when asked for, the end to hand to
// waitReady; on failure both stay as they were.
int startProgram(const std::vector<std::string>& arguments, const std::string& folder, Process& process,
                 int* readyEnd) {
    if (arguments.empty() || arguments[0].empty()) return EINVAL;
    std::string program = arguments[0];
    if (program.find('/') == std::string::npos) {
        const std::string local = programFolder() + "/" + program;
        struct stat st;
        if (::stat(local.c_str(), &st) == 0 && (st.st_mode & S_IXUSR)) program = local;
    }
    std::vector<std::string> words = arguments;
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    Channel ready;
    // A zero errno must not be returned here, as 0 means success.
    if (readyEnd && !openChannel(ready)) return errno ? errno : EMFILE;
    // An inherited readiness variable is dropped, so a child never takes its parent's number for
    // its own; the test for '=' keeps longer names that begin alike.
    std::vector<std::string> environment;
    for (char** e = environ; e && *e; ++e)
        if (std::strncmp(*e, kReadyVariable, std::strlen(kReadyVariable)) != 0 ||
            (*e)[std::strlen(kReadyVariable)] != '=')
            environment.emplace_back(*e);
    if (readyEnd) environment.push_back(std::string(kReadyVariable) + "=" + std::to_string(ready.writeEnd));
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    int rc = ::posix_spawn_file_actions_init(&actions);
    if (rc == 0 && !folder.empty()) rc = ::posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    // A descriptor duplicated onto itself loses its close-on-exec flag.
    if (rc == 0 && readyEnd) rc = ::posix_spawn_file_actions_adddup2(&actions, ready.writeEnd, ready.writeEnd);
    pid_t pid = 0;
    if (rc == 0) rc = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    // The parent gives up its copy, so that the channel ends for waitReady when the child goes
    // without writing.
    closeChannelEnd(ready.writeEnd);
    if (rc != 0) {
        closeChannelEnd(ready.readEnd);
        return rc;
    }
    process.pid = pid;
    if (readyEnd) *readyEnd = ready.readEnd;
    return 0;
}

bool waitReady(int& readyEnd, int timeoutMs) {
    if (readyEnd < 0) return false;
    pollfd p{readyEnd, POLLIN, 0};
    int n;
    do {
        n = ::poll(&p, 1, timeoutMs);
    } while (n < 0 && errno == EINTR);
    char byte = 0;
    // A time-out, an error, and a channel closed without its byte all count as not ready.
    const bool ready = n > 0 && readChannel(readyEnd, &byte, 1) == 1;
    closeChannelEnd(readyEnd);
    return ready;
}

void signalReady() {
    const char* text = std::getenv(kReadyVariable);
    if (!text) return;
    char* end = nullptr;
    const long fd = std::strtol(text, &end, 10);
    ::unsetenv(kReadyVariable);
    struct stat st;
    // Only the channel the parent left: never whatever else has the number.
    if (end == text || *end || fd < 3 || fd > 1 << 20 || ::fstat(int(fd), &st) != 0 || !S_ISFIFO(st.st_mode))
        return;
    int channel = int(fd);
    const char byte = 1;
    writeChannel(channel, &byte, 1);
    closeChannelEnd(channel);
}

void watchQuitSignal() {
    struct sigaction action{};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
}

bool quitSignalled() { return gQuitSignalled != 0; }

int stopProcess(Process& process, int graceMs) {
    if (process.pid <= 0) return -1;
    ::kill(pid_t(process.pid), SIGTERM);
    int code = -1;
    // With `graceMs` 25 the process is looked at after about 0, 10 and 20 ms, then once more after
    // 30, before SIGKILL.
    for (int waited = 0; waited < graceMs; waited += 10) {
        if (processEnded(process, code)) return code;
        sleepMilliseconds(10);
    }
    if (processEnded(process, code)) return code;
    ::kill(pid_t(process.pid), SIGKILL);
    return waitProcess(process);
}

bool ProcessLock::acquire(const char* name) {
    release();
    const std::string path = lockPath(name);
    // Close-on-exec keeps the lock from passing to programs started later, which could hold it
    // after this process ended.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    struct stat st;
    // Another user's file, or one opened up to others, is not ours to trust.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) ||
        ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    // The number is written only once the lock is held, so a failed attempt leaves the holder's
    // number in place.
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) != ssize_t(pid.size())) {
        ::close(fd);
        return false;
    }
    descriptor_ = fd;
    return true;
}

void ProcessLock::release() {
    if (descriptor_ < 0) return;
    // The file stays: a lock nobody holds is a stale one, read as no server.
    ::flock(descriptor_, LOCK_UN);
    ::close(descriptor_);
    descriptor_ = -1;
}

bool ProcessLock::isHeld(const char* name, unsigned* pid) {
    const int fd = ::open(lockPath(name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    struct stat st;
    bool held = false;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid()) {
        // A shared lock is refused only while someone holds the exclusive one, so two probes do
        // not take each other for a server.
        if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
            ::flock(fd, LOCK_UN);
        } else if (errno == EWOULDBLOCK) {
            held = true;
            char text[24] = {};
            const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
            if (pid) *pid = n > 0 ? unsigned(std::strtoul(text, nullptr, 10)) : 0;
        }
    }
    ::close(fd);
    return held;
}

}  // namespace plat
