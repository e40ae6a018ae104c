/*
 * Serves named pipes as FIFOs whose paths come from nativePath. A reader makes the FIFO with
 * createPipeServer, which waits for a writer, or with listenPipe, which does not and is followed
 * by readPipe; a writer joins with openPipeClient, which needs a reader already there.
 */
#include "platform/pipes.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/paths.h"

namespace plat {

int createPipeServer(const char* name) {
    std::string path = nativePath(name);
    struct stat st;
    // A FIFO left from earlier is used again, but not another kind of file or another user's.
    if (::lstat(path.c_str(), &st) == 0 && (!S_ISFIFO(st.st_mode) || st.st_uid != ::getuid()))
        return -1;
    if (::mkfifo(path.c_str(), 0600) != 0 && errno != EEXIST) return -1;
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int openPipeClient(const char* name, bool waitWhenFull) {
    std::string path = nativePath(name);
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) return -1;
    // Opened without waiting, a FIFO with no reader fails at once with ENXIO.
    int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    // Connected: from here on a slow reader makes the writer wait, unless
    // the writer must never wait.
    if (waitWhenFull) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

}  // namespace plat

namespace plat {

int listenPipe(const char* name) {
    std::string path = nativePath(name);
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && (!S_ISFIFO(st.st_mode) || st.st_uid != ::getuid()))
        return -1;
    if (::mkfifo(path.c_str(), 0600) != 0 && errno != EEXIST) return -1;
    return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

long readPipe(int fd, void* buffer, unsigned long count, int timeoutMs) {
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        int r = ::poll(&p, 1, timeoutMs < 0 ? -1 : timeoutMs);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) return kPipeTimedOut;
        long n = ::read(fd, buffer, count);
        if (n > 0) return n;
        // End of data counts only with a hang-up; otherwise, as after EAGAIN or EINTR, the wait
        // starts again.
        if (n == 0 && (p.revents & POLLHUP)) return 0;
        if (n < 0 && errno != EAGAIN && errno != EINTR) return -1;
    }
}

}  // namespace plat
