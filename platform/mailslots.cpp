/*
 * Passes messages between processes of one user through Unix datagram sockets bound to file paths.
 * createMailslot makes the reading end and leaves an owner record with its process number and size
 * limit beside the socket; openMailslot connects a writer and takes the limit from that record. A
 * handle is the socket's descriptor, and its role, limit and path sit in gSlots under gSlotsLock.
 * A reader calls mailslotInfo first, which drops messages that fail the sender check, and then
 * readMailslot takes the one at the front. Failures leave a code for mailslotLastError.
 */
#include "platform/mailslots.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/paths.h"

namespace plat {
namespace {

// A writer refuses a message above the reader's limit; readers that did not
// say theirs get this one.
constexpr uint32_t kDefaultLimit = 8192;
constexpr uint32_t kLargestLimit = 65536;

// Each thread has its own code. Success does not clear it, so it means something only right after
// a failed call.
thread_local int tLastError = 0;

// A writer's `limit` is a copy taken when it opened the slot. The reader's `path` is what
// closeMailslot needs to remove the files.
struct SlotInfo {
    bool reader = false;
    uint32_t limit = kDefaultLimit;
    std::string path;
};
std::mutex gSlotsLock;
std::map<int, SlotInfo> gSlots;

bool fail(int code) {
    tLastError = code;
    return false;
}

MailslotHandle failHandle(int code) {
    tLastError = code;
    return kInvalidMailslot;
}

std::string ownerPath(const std::string& path) { return path + ".owner"; }

bool socketAddress(const std::string& path, sockaddr_un& sa) {
    std::memset(&sa, 0, sizeof sa);
    sa.sun_family = AF_UNIX;
    // The path must fit with its closing zero: where sun_path holds 108 bytes, 107 characters pass
    // and 108 fail.
    if (path.size() >= sizeof sa.sun_path) return false;
    std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// The owner record beside a mailslot: the creating process and its limit.
bool readOwner(const std::string& path, uint32_t& pid, uint32_t& limit) {
    std::string file = ownerPath(path);
    struct stat st;
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid())
        return false;
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    char text[64] = {};
    ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return false;
    unsigned long p = 0, l = 0;
    // A record such as "1234 8192" is taken only whole and in range; otherwise `pid` and `limit`
    // keep the caller's values.
    if (std::sscanf(text, "%lu %lu", &p, &l) != 2 || p == 0 || p > 0xFFFFFFFFul || l == 0 ||
        l > kLargestLimit)
        return false;
    pid = uint32_t(p);
    limit = uint32_t(l);
    return true;
}

bool writeOwner(const std::string& path, uint32_t limit) {
    std::string file = ownerPath(path);
    // The text goes to a temporary file that is then renamed, so another process sees the old
    // record or the full new one, not half of it. The process number keeps two writers from
    // sharing a temporary file.
    std::string temp = file + ".tmp" + std::to_string(::getpid());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    std::string text = std::to_string(::getpid()) + " " + std::to_string(limit) + "\n";
    bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    if (ok && ::rename(temp.c_str(), file.c_str()) == 0) return true;
    ::unlink(temp.c_str());
    return false;
}

// Signal 0 only asks whether the process exists; EPERM means it does but belongs to someone else.
// Zero is ruled out because kill would take it as the caller's own process group.
bool processRuns(uint32_t pid) { return pid != 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM); }

int writeErrorCode(int e) {
    switch (e) {
        case ECONNREFUSED:
        case ENOTCONN:
        case EPIPE:
        case ECONNRESET:
        case ENOENT: return kMailslotHandleEof;
        case EBADF:
        case ENOTSOCK: return kMailslotInvalidHandle;
        case EMSGSIZE: return kMailslotTooLarge;
        default: return kMailslotFailed;
    }
}

// The caller must hold gSlotsLock for as long as it uses the result, which points into the map.
SlotInfo* find(int h) {
    auto it = gSlots.find(h);
    return it == gSlots.end() ? nullptr : &it->second;
}

}  // namespace

MailslotHandle createMailslot(const char* name, uint32_t maxMessageSize) {
    if (!name || maxMessageSize == 0 || maxMessageSize > kLargestLimit)
        return failHandle(kMailslotFailed);
    std::string path = nativePath(name);
    sockaddr_un sa;
    if (!socketAddress(path, sa)) return failHandle(kMailslotFailed);

    struct stat st;
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode) || st.st_uid != ::getuid())
            return failHandle(kMailslotAlreadyExists);
        uint32_t pid = 0, limit = 0;
        // Only a running owner keeps the name. Otherwise the old files have to go, because bind
        // refuses a path that exists.
        if (readOwner(path, pid, limit) && processRuns(pid))
            return failHandle(kMailslotAlreadyExists);
        // Left behind by a process that ended without closing it.
        ::unlink(path.c_str());
        ::unlink(ownerPath(path).c_str());
    }

    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return failHandle(kMailslotFailed);
    // With SO_PASSCRED the kernel attaches the sender's credentials to each message. Without them
    // mailslotInfo would find no sender and drop everything.
    int one = 1;
    int queue = 1 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &one, sizeof one);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &queue, sizeof queue);
    // The mask keeps the socket file closed to other users from the moment bind creates it. It
    // belongs to the whole process, so it is put back at once.
    mode_t old = ::umask(077);
    int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    ::umask(old);
    if (bound != 0) {
        ::close(fd);
        return failHandle(errno == EADDRINUSE ? kMailslotAlreadyExists : kMailslotFailed);
    }
    ::chmod(path.c_str(), 0600);
    // Without a record other processes would take the slot for an abandoned one, so a failed write
    // undoes the bind.
    if (!writeOwner(path, maxMessageSize)) {
        ::unlink(path.c_str());
        ::close(fd);
        return failHandle(kMailslotFailed);
    }
    std::lock_guard<std::mutex> lock(gSlotsLock);
    gSlots[fd] = SlotInfo{true, maxMessageSize, path};
    return fd;
}

MailslotHandle openMailslot(const char* name) {
    if (!name) return failHandle(kMailslotNotFound);
    std::string path = nativePath(name);
    sockaddr_un sa;
    struct stat st;
    if (!socketAddress(path, sa) || ::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) ||
        st.st_uid != ::getuid())
        return failHandle(kMailslotNotFound);
    uint32_t pid = 0, limit = kDefaultLimit;
    if (!readOwner(path, pid, limit)) limit = kDefaultLimit;
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return failHandle(kMailslotFailed);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return failHandle(kMailslotNotFound);
    }
    std::lock_guard<std::mutex> lock(gSlotsLock);
    gSlots[fd] = SlotInfo{false, limit, path};
    return fd;
}

void closeMailslot(MailslotHandle h) {
    if (h < 0) return;
    {
        std::lock_guard<std::mutex> lock(gSlotsLock);
        if (SlotInfo* info = find(h)) {
            uint32_t pid = 0, limit = 0;
            // The files are removed only if the record still names this process, so a forked child
            // closing an inherited handle leaves its parent's slot in place.
            if (info->reader && readOwner(info->path, pid, limit) && pid == uint32_t(::getpid())) {
                ::unlink(info->path.c_str());
                ::unlink(ownerPath(info->path).c_str());
            }
            // The entry goes before the descriptor is closed; afterwards another thread could be
            // given the same number, and its new entry would be erased.
            gSlots.erase(h);
        }
    }
    ::close(h);
}

bool writeMailslot(MailslotHandle h, const void* data, uint32_t size, uint32_t* written) {
    if (written) *written = 0;
    uint32_t limit;
    {
        std::lock_guard<std::mutex> lock(gSlotsLock);
        SlotInfo* info = find(h);
        if (!info || info->reader) return fail(kMailslotInvalidHandle);
        limit = info->limit;
    }
    // The limit itself is allowed: with 8192, a message of 8192 bytes passes and 8193 fails. An
    // empty message may have null data.
    if (size > limit || (size > 0 && !data)) return fail(kMailslotTooLarge);
    ssize_t n;
    do {
        n = ::send(h, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return fail(writeErrorCode(errno));
    if (written) *written = uint32_t(n);
    return true;
}

bool mailslotInfo(MailslotHandle h, uint32_t* nextSize, const MailslotSenderCheck& check) {
    if (!nextSize) return fail(kMailslotFailed);
    uint32_t limit;
    {
        std::lock_guard<std::mutex> lock(gSlotsLock);
        SlotInfo* info = find(h);
        if (!info || !info->reader) return fail(kMailslotInvalidHandle);
        limit = info->limit;
    }
    std::vector<uint8_t> peek(limit);
    for (;;) {
        iovec io{peek.data(), peek.size()};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
        msghdr msg{};
        msg.msg_iov = &io;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        // MSG_PEEK leaves the message queued for readMailslot, and MSG_TRUNC returns its real
        // length: with a limit of 100, a message of 150 bytes gives 150 and does not fit.
        ssize_t n = ::recvmsg(h, &msg, MSG_PEEK | MSG_DONTWAIT | MSG_TRUNC);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            *nextSize = kNoMessage;
            return true;
        }
        if (n < 0) return fail(kMailslotFailed);
        // Stays 0 unless the credentials show this same user, and 0 means refusal below.
        uint32_t sender = 0;
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS &&
                c->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
                ucred cred;
                std::memcpy(&cred, CMSG_DATA(c), sizeof cred);
                if (cred.uid == ::getuid()) sender = uint32_t(cred.pid);
            }
        }
        bool fits = size_t(n) <= peek.size();
        if (fits && sender != 0 && (!check || check(peek.data(), uint32_t(n), sender))) {
            *nextSize = uint32_t(n);
            return true;
        }
        // Refused or oversized: take it off the queue unseen.
        ::recv(h, peek.data(), 0, MSG_DONTWAIT | MSG_TRUNC);
    }
}

bool readMailslot(MailslotHandle h, void* buffer, uint32_t capacity, uint32_t* read) {
    if (read) *read = 0;
    {
        std::lock_guard<std::mutex> lock(gSlotsLock);
        SlotInfo* info = find(h);
        if (!info || !info->reader) return fail(kMailslotInvalidHandle);
    }
    ssize_t n;
    do {
        // A datagram leaves the queue even when it is longer than `capacity`, so the caller should
        // size the buffer from mailslotInfo. An empty queue is a failure here, unlike there.
        n = ::recv(h, buffer, capacity, MSG_DONTWAIT | MSG_TRUNC);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return fail(kMailslotFailed);
    if (uint32_t(n) > capacity) return fail(kMailslotTooLarge);
    if (read) *read = uint32_t(n);
    return true;
}

// Gives the process number from the record without asking whether that process still runs; 0 means
// no usable record.
uint32_t mailslotOwner(const char* name) {
    if (!name) return 0;
    uint32_t pid = 0, limit = 0;
    return readOwner(nativePath(name), pid, limit) ? pid : 0;
}

int mailslotLastError() { return tLastError; }

}  // namespace plat
