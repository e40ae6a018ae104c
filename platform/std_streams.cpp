#include "platform/std_streams.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace plat {
namespace {
int gSavedOut = -1;
int gSavedErr = -1;

void flushAll() {
    // May run from a library's static start-up, before the C++ streams are.
    static std::ios_base::Init streamsReady;
    std::cout.flush();
    std::cerr.flush();
    std::fflush(stdout);
    std::fflush(stderr);
}
}  // namespace

void saveStandardStreams() {
    if (gSavedOut < 0) gSavedOut = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
    if (gSavedErr < 0) gSavedErr = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
}

void redirectStandardStreams(int fd) {
    flushAll();
    int target = fd;
    if (target < 0) target = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (target < 0) return;
    ::dup2(target, 1);
    ::dup2(target, 2);
    if (target != fd) ::close(target);
}

void restoreStandardStreams() {
    flushAll();
    if (gSavedOut >= 0) {
        ::dup2(gSavedOut, 1);
        ::close(gSavedOut);
        gSavedOut = -1;
    }
    if (gSavedErr >= 0) {
        ::dup2(gSavedErr, 2);
        ::close(gSavedErr);
        gSavedErr = -1;
    }
}

bool writeStandardOutput(const char* data, unsigned long count) {
    std::fflush(stdout);
    // One write: a line that fits the pipe's atomic size arrives whole or
    // not at all.
    ssize_t n;
    do {
        n = ::write(1, data, count);
    } while (n < 0 && errno == EINTR);
    return n == ssize_t(count);
}

void ignoreBrokenPipes() { ::signal(SIGPIPE, SIG_IGN); }

}  // namespace plat

namespace plat {

long readStandardInput(char* buffer, unsigned long size) {
    static bool ended = false;
    if (ended || size == 0) return ended ? -1 : 0;
    // A terminal whose foreground is another process group would stop this
    // one on reading.
    if (::isatty(0) && ::tcgetpgrp(0) != ::getpgrp()) return 0;
    pollfd in{0, POLLIN, 0};
    const int ready = ::poll(&in, 1, 0);
    if (ready < 0 && errno == EINTR) return 0;
    if (ready < 0 || (in.revents & (POLLERR | POLLNVAL))) {
        ended = true;
        return -1;
    }
    if (ready == 0 || !(in.revents & (POLLIN | POLLHUP))) return 0;
    const ssize_t got = ::read(0, buffer, size);
    if (got > 0) return long(got);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return 0;
    ended = true;
    return -1;
}

}  // namespace plat
