/*
 * Wraps anonymous pipes so that callers need not deal with interrupted calls or partial writes.
 * openChannel fills both ends, and each is closed on its own through closeChannelEnd; a reader
 * sees the end of the data only once every copy of the write end is closed.
 */
#include "platform/channels.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace plat {

bool openChannel(Channel& channel) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        channel = Channel{};
        return false;
    }
    channel.readEnd = ends[0];
    channel.writeEnd = ends[1];
    return true;
}

void closeChannelEnd(int& end) {
    if (end < 0) return;
    ::close(end);
    end = -1;
}

bool writeChannel(int end, const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    for (size_t done = 0; done < size;) {
        ssize_t n = ::write(end, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        // A pipe may take only part of the data, so the next write starts after what was accepted.
        done += size_t(n);
    }
    return true;
}

long readChannel(int end, void* buffer, size_t size) {
    for (;;) {
        ssize_t n = ::read(end, buffer, size);
        if (n < 0 && errno == EINTR) continue;
        return long(n);
    }
}

void ignoreBrokenChannels() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace plat
