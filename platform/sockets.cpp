#include "platform/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

namespace plat {
namespace {

thread_local int tLastError = 0;
std::atomic<int> gStarted{0};
// Set when the system has no sendmmsg: sendtoEach is a loop of sendto then.
std::atomic<bool> gNoSendmmsg{false};

int fail(int code) {
    tLastError = code;
    return kSocketError;
}
int failErrno() { return fail(socketErrorCode(errno)); }

bool toNative(const uint8_t* address, int length, sockaddr_in& out) {
    if (!address || length < kSocketAddressLength) return false;
    std::memset(&out, 0, sizeof out);
    uint16_t family = uint16_t(address[0] | address[1] << 8);
    if (family != kAfInet) return false;
    out.sin_family = AF_INET;
    std::memcpy(&out.sin_port, address + 2, 2);
    std::memcpy(&out.sin_addr.s_addr, address + 4, 4);
    return true;
}

void fromNative(const sockaddr_in& in, uint8_t* address) {
    std::memset(address, 0, kSocketAddressLength);
    address[0] = uint8_t(kAfInet);
    address[1] = 0;
    std::memcpy(address + 2, &in.sin_port, 2);
    std::memcpy(address + 4, &in.sin_addr.s_addr, 4);
}

// Returns the caller's address bytes for a native address that may be
// shorter than the caller's capacity.
int storeAddress(const sockaddr_in& in, uint8_t* address, int* length) {
    if (!address || !length) return 0;
    if (*length < kSocketAddressLength) return fail(kWsaEfault);
    fromNative(in, address);
    *length = kSocketAddressLength;
    return 0;
}

bool nativeOption(int level, int name, int& nativeLevel, int& nativeName) {
    if (level != kSolSocket) return false;
    nativeLevel = SOL_SOCKET;
    switch (name) {
        case kSoReuseAddr: nativeName = SO_REUSEADDR; return true;
        case kSoBroadcast: nativeName = SO_BROADCAST; return true;
        case kSoSndBuf: nativeName = SO_SNDBUF; return true;
        case kSoRcvBuf: nativeName = SO_RCVBUF; return true;
        default: return false;
    }
}

bool started() { return gStarted.load() > 0; }

}  // namespace

int socketErrorCode(int e) {
    switch (e) {
        case EINTR: return kWsaEintr;
        case EBADF: return kWsaEbadf;
        case EACCES: case EPERM: return kWsaEacces;
        case EFAULT: return kWsaEfault;
        case EINVAL: return kWsaEinval;
        case EMFILE: case ENFILE: return kWsaEmfile;
        case EAGAIN: return kWsaEwouldblock;
        case ENOTSOCK: return kWsaEnotsock;
        case EMSGSIZE: return kWsaEmsgsize;
        case EPROTONOSUPPORT: return kWsaEprotonosupport;
        case EOPNOTSUPP: return kWsaEopnotsupp;
        case EAFNOSUPPORT: return kWsaEafnosupport;
        case EADDRINUSE: return kWsaEaddrinuse;
        case EADDRNOTAVAIL: return kWsaEaddrnotavail;
        case ENETDOWN: return kWsaEnetdown;
        case ENETUNREACH: return kWsaEnetunreach;
        case ECONNABORTED: case EPIPE: return kWsaEconnaborted;
        case ECONNRESET: return kWsaEconnreset;
        case ENOBUFS: case ENOMEM: return kWsaEnobufs;
        case EISCONN: return kWsaEisconn;
        case ENOTCONN: return kWsaEnotconn;
        case ETIMEDOUT: return kWsaEtimedout;
        case ECONNREFUSED: return kWsaEconnrefused;
        case EHOSTUNREACH: return kWsaEhostunreach;
        case EUSERS: return kWsaEusers;
        default: return kWsaEinval;
    }
}

int wsaStartup(uint16_t version) {
    // Version 1.1 and later are what this layer speaks.
    if ((version & 0xFF) < 1 || ((version & 0xFF) == 1 && (version >> 8) < 1)) return kWsaEinval;
    ++gStarted;
    return 0;
}

int wsaCleanup() {
    int n = gStarted.load();
    while (n > 0 && !gStarted.compare_exchange_weak(n, n - 1)) {}
    return n > 0 ? 0 : fail(kWsaNotinitialised);
}

int wsaGetLastError() { return tLastError; }

Socket socket(int family, int type, int protocol) {
    if (!started()) return fail(kWsaNotinitialised);
    if (family != kAfInet) return fail(kWsaEafnosupport);
    if (type != kSockDgram || (protocol != 0 && protocol != kIpProtoUdp))
        return fail(kWsaEprotonosupport);
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    return fd < 0 ? failErrno() : fd;
}

int bind(Socket s, const uint8_t* address, int length) {
    sockaddr_in sa;
    if (!toNative(address, length, sa)) return fail(kWsaEfault);
    return ::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 ? 0 : failErrno();
}

int closesocket(Socket s) { return ::close(s) == 0 ? 0 : failErrno(); }

int ioctlsocket(Socket s, uint32_t command, uint32_t* argument) {
    if (!argument) return fail(kWsaEfault);
    switch (command) {
        case kFionbio: {
            int flags = ::fcntl(s, F_GETFL);
            if (flags < 0) return failErrno();
            flags = *argument ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
            return ::fcntl(s, F_SETFL, flags) == 0 ? 0 : failErrno();
        }
        case kFionread: {
            int n = 0;
            if (::ioctl(s, FIONREAD, &n) != 0) return failErrno();
            // Linux reports the next datagram's size, 0 for an empty one;
            // a waiting empty datagram still counts as something to read.
            char probe;
            if (n == 0 && ::recv(s, &probe, 1, MSG_PEEK | MSG_DONTWAIT) >= 0) n = 1;
            *argument = uint32_t(n);
            return 0;
        }
        case kSiocatmark:
            // Datagram sockets have no out-of-band data: always "at the mark".
            *argument = 1;
            return 0;
        default:
            return fail(kWsaEinval);
    }
}

int setsockopt(Socket s, int level, int name, const void* value, int length) {
    int nl, nn;
    if (!nativeOption(level, name, nl, nn)) return fail(kWsaEinval);
    if (!value || length < 4) return fail(kWsaEfault);
    int v;
    std::memcpy(&v, value, 4);
    return ::setsockopt(s, nl, nn, &v, sizeof v) == 0 ? 0 : failErrno();
}

int getsockname(Socket s, uint8_t* address, int* length) {
    if (!address || !length) return fail(kWsaEfault);
    sockaddr_in sa;
    socklen_t len = sizeof sa;
    if (::getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return failErrno();
    if (sa.sin_family != AF_INET) return fail(kWsaEinval);
    return storeAddress(sa, address, length);
}

int recvfrom(Socket s, void* buffer, int length, int flags, uint8_t* from, int* fromLength) {
    if (length < 0 || (length > 0 && !buffer) || flags != 0) return fail(kWsaEinval);
    if (from && (!fromLength || *fromLength < kSocketAddressLength)) return fail(kWsaEfault);
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    ssize_t n;
    do {
        n = ::recvfrom(s, buffer, size_t(length), MSG_TRUNC, reinterpret_cast<sockaddr*>(&sa), &len);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return failErrno();
    if (from) storeAddress(sa, from, fromLength);
    if (n > length) return fail(kWsaEmsgsize);
    return int(n);
}

int sendto(Socket s, const void* buffer, int length, int flags, const uint8_t* to, int toLength) {
    if (length < 0 || (length > 0 && !buffer) || flags != 0) return fail(kWsaEinval);
    sockaddr_in sa;
    if (!toNative(to, toLength, sa)) return fail(kWsaEfault);
    ssize_t n;
    do {
        n = ::sendto(s, buffer, size_t(length), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&sa),
                     sizeof sa);
    } while (n < 0 && errno == EINTR);
    return n < 0 ? failErrno() : int(n);
}

int sendtoEach(Socket s, OutgoingDatagram* list, int count) {
    // The most one sendmmsg takes (UIO_MAXIOV).
    constexpr int kRun = 1024;
    thread_local std::vector<mmsghdr> messages;
    thread_local std::vector<iovec> parts;
    thread_local std::vector<sockaddr_in> to;
    int done = 0;
    while (done < count) {
        OutgoingDatagram& next = list[done];
        // A run of datagrams that sendto would not refuse before sending;
        // one alone costs less through sendto.
        int n = 0;
        int most = count - done < kRun ? count - done : kRun;
        if (most > 1 && !gNoSendmmsg.load(std::memory_order_relaxed)) {
            if (int(messages.size()) < most) {
                messages.resize(size_t(most));
                parts.resize(size_t(most));
                to.resize(size_t(most));
            }
            for (; n < most; ++n) {
                OutgoingDatagram& d = list[done + n];
                if (d.length < 0 || (d.length > 0 && !d.buffer) || !toNative(d.to, d.toLength, to[n])) break;
                parts[n] = iovec{const_cast<void*>(d.buffer), size_t(d.length)};
                messages[n] = mmsghdr{};
                messages[n].msg_hdr.msg_name = &to[n];
                messages[n].msg_hdr.msg_namelen = sizeof to[n];
                messages[n].msg_hdr.msg_iov = &parts[n];
                messages[n].msg_hdr.msg_iovlen = 1;
            }
        }
        if (n > 1) {
            int sent;
            do {
                sent = ::sendmmsg(s, messages.data(), unsigned(n), MSG_NOSIGNAL);
            } while (sent < 0 && errno == EINTR);
            if (sent > 0) {
                for (int i = 0; i < sent; ++i) list[done + i].result = int(messages[i].msg_len);
                // A short count: the next datagram failed, and the next
                // call tells how.
                done += sent;
                continue;
            }
            if (errno != ENOSYS) {
                next.result = failErrno();
                next.error = tLastError;
                return done + 1;
            }
            gNoSendmmsg = true;
        }
        // Alone, refused before sending, or no sendmmsg here: one sendto.
        ++done;
        next.result = sendto(s, next.buffer, next.length, 0, next.to, next.toLength);
        if (next.result == kSocketError) {
            next.error = tLastError;
            return done;
        }
    }
    return done;
}

int select(SocketSet* read, SocketSet* write, SocketSet* except, const Timeout* timeout) {
    SocketSet* sets[3] = {read, write, except};
    const short events[3] = {POLLIN, POLLOUT, POLLPRI};
    pollfd fds[3 * kSocketSetSize];
    int owner[3 * kSocketSetSize];
    nfds_t n = 0;
    for (int k = 0; k < 3; ++k) {
        if (!sets[k]) continue;
        if (sets[k]->count > uint32_t(kSocketSetSize)) return fail(kWsaEinval);
        for (uint32_t i = 0; i < sets[k]->count; ++i) {
            fds[n] = pollfd{sets[k]->sockets[i], events[k], 0};
            owner[n] = k;
            ++n;
        }
    }
    if (n == 0) return fail(kWsaEinval);
    int ms = -1;
    if (timeout) {
        int64_t total = int64_t(timeout->seconds) * 1000 + (timeout->microseconds + 999) / 1000;
        ms = total < 0 ? 0 : total > 0x7FFFFFFF ? 0x7FFFFFFF : int(total);
    }
    int r;
    do {
        r = ::poll(fds, n, ms);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return failErrno();
    for (int k = 0; k < 3; ++k)
        if (sets[k]) sets[k]->count = 0;
    int total = 0;
    for (nfds_t i = 0; i < n; ++i) {
        if (fds[i].revents & POLLNVAL) return fail(kWsaEnotsock);
        int k = owner[i];
        // A read set also reports errors and hang-ups: the next receive
        // returns them, as a readable socket would.
        short ready = k == 0 ? short(POLLIN | POLLERR | POLLHUP) : k == 1 ? short(POLLOUT | POLLERR) : short(POLLPRI);
        if (fds[i].revents & ready) {
            sets[k]->sockets[sets[k]->count++] = fds[i].fd;
            ++total;
        }
    }
    return total;
}

namespace {

// "localhost" and the names under it, in any case, name this machine.
bool isLoopbackName(const char* name) {
    std::string lower(name);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (!lower.empty() && lower.back() == '.') lower.pop_back();
    const std::string tail = ".localhost";
    return lower == "localhost" ||
           (lower.size() > tail.size() && lower.compare(lower.size() - tail.size(), tail.size(), tail) == 0);
}

}  // namespace

bool gethostbyname(const char* name, HostRecord& out) {
    out = HostRecord{};
    if (!name) {
        tLastError = kWsaEfault;
        return false;
    }
    if (isLoopbackName(name)) {
        // Always the loopback address, without asking the resolver, which
        // on a minimal system may not know the name.
        out.name = name;
        out.addressType = kAfInet;
        out.addressLength = 4;
        out.addresses.push_back(std::string("\x7f\x00\x00\x01", 4));
        return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* list = nullptr;
    int r = ::getaddrinfo(name, nullptr, &hints, &list);
    if (r != 0 || !list) {
        tLastError = (r == EAI_NONAME || r == EAI_NODATA) ? kWsaHostNotFound : kWsaNoData;
        return false;
    }
    out.name = list->ai_canonname ? list->ai_canonname : name;
    out.addressType = kAfInet;
    out.addressLength = 4;
    for (addrinfo* a = list; a; a = a->ai_next) {
        if (a->ai_family != AF_INET) continue;
        auto* sa = reinterpret_cast<sockaddr_in*>(a->ai_addr);
        std::string bytes(reinterpret_cast<const char*>(&sa->sin_addr.s_addr), 4);
        bool seen = false;
        for (const auto& b : out.addresses) seen = seen || b == bytes;
        if (!seen) out.addresses.push_back(bytes);
    }
    ::freeaddrinfo(list);
    return !out.addresses.empty();
}

bool getservbyname(const char* name, const char* protocol, ServiceRecord& out) {
    out = ServiceRecord{};
    if (!name) {
        tLastError = kWsaEfault;
        return false;
    }
    servent entry;
    servent* found = nullptr;
    char scratch[1024];
    if (::getservbyname_r(name, protocol, &entry, scratch, sizeof scratch, &found) != 0 || !found) {
        tLastError = kWsaNoData;
        return false;
    }
    out.name = found->s_name ? found->s_name : "";
    for (char** a = found->s_aliases; a && *a; ++a) out.aliases.emplace_back(*a);
    out.portNetworkOrder = uint16_t(found->s_port);
    out.protocol = found->s_proto ? found->s_proto : "";
    return true;
}

bool inetAddr(const char* text, uint32_t& addressNetworkOrder) {
    in_addr a;
    if (!text || ::inet_pton(AF_INET, text, &a) != 1) return false;
    addressNetworkOrder = a.s_addr;
    return true;
}

std::string inetNtoa(uint32_t addressNetworkOrder) {
    char text[INET_ADDRSTRLEN] = {};
    in_addr a;
    a.s_addr = addressNetworkOrder;
    ::inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

}  // namespace plat
