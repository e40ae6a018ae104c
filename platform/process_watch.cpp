#include "platform/process_watch.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace plat {
namespace {

// Field 22 of /proc/PID/stat: when the process started, in clock ticks
// since boot; 0 when it cannot be read.
uint64_t startTime(unsigned pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name in parentheses may hold blanks: count after its end.
    size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    const char* p = text.c_str() + close + 1;
    for (int field = 3; field < 22; ++field) {
        p = std::strchr(p + 1, ' ');
        if (!p) return 0;
    }
    return std::strtoull(p + 1, nullptr, 10);
}

int openDescriptor(unsigned pid) {
#ifdef SYS_pidfd_open
    return int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

}  // namespace

unsigned parentProcessId() { return unsigned(::getppid()); }

ProcessWatch::~ProcessWatch() { close(); }

bool ProcessWatch::watch(unsigned pid) {
    close();
    if (pid == 0 || pid > unsigned(INT32_MAX)) return false;
    int fd = openDescriptor(pid);
    if (fd >= 0) {
        descriptor_ = fd;
        pid_ = pid;
        return true;
    }
    if (errno == ESRCH) return false;
    // No process descriptors on this kernel.
    if (::kill(pid_t(pid), 0) != 0 && errno != EPERM) return false;
    startTime_ = startTime(pid);
    pid_ = pid;
    return true;
}

bool ProcessWatch::ended() {
    if (!pid_) return true;
    if (descriptor_ >= 0) {
        pollfd p = {descriptor_, POLLIN, 0};
        int n;
        do {
            n = ::poll(&p, 1, 0);
        } while (n < 0 && errno == EINTR);
        return n > 0;
    }
    if (::kill(pid_t(pid_), 0) != 0 && errno != EPERM) return true;
    return startTime(pid_) != startTime_;
}

void ProcessWatch::close() {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = -1;
    pid_ = 0;
    startTime_ = 0;
}

}  // namespace plat
