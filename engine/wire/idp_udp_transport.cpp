/*
 * Carries connections over non-blocking UDP sockets, where a server creates no connection for a
 * peer until that peer has echoed a valid cookie. On the client, sequenceStep moves the status
 * from SEND_REQUEST through AWAIT_REPLY and AWAIT_DATA to OK. poll reads the sockets in sockets_
 * and passes each datagram to handleDatagram, which answers a request, keeps a reply, opens a
 * pending connection or delivers data. A client's socket enters that table in flush, after its
 * first send. Outgoing buffers go through a send queue that must be emptied before a socket
 * closes.
 */
#include "engine/wire/idp_udp_transport.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/runtime/disk_space.h"
#include "engine/wire/idp_clock.h"
#include "engine/wire/idp_handshake.h"
#include "engine/wire/idp_send_batch.h"
#include "engine/wire/idp_sockets.h"

namespace {

// Bytes requested for a socket's send buffer and again for its receive buffer; 131072 is room for
// sixteen datagrams of kMaxDatagram.
constexpr int kBufferSize = 131072;
constexpr uint32_t kLoopback = 0x7F000001;
// parse yields this for the host "*". listenKey turns it into 0, any interface, while connect
// takes it as the broadcast address.
constexpr uint32_t kAnyHost = 0xFFFFFFFF;

// One receive area for every UDP transport of the process.
uint8_t gReceiveBuffer[idp_UDPTransport::kMaxDatagram];
int gLiveTransports = 0;

// The bytes 0x6C 0x81 give 108 * 256 + 129 = 27777.
uint16_t readU16BE(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
void writeU16BE(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

// The port of a service record: its two stored bytes are in network order.
uint16_t servicePort(const plat::ServiceRecord& s) {
    uint8_t b[2];
    // Copying the bytes as they lie in memory, then reading them high byte first, gives the right
    // port whatever the machine's byte order.
    std::memcpy(b, &s.portNetworkOrder, 2);
    return readU16BE(b);
}

// The leading decimal digits of a port text; 0 when there are none, -1
// when the value is too large for a port.
long portValue(const char* text) {
    long v = 0;
    for (const char* p = text; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + (*p - '0');
        // Testing after each digit keeps v from overflowing on long texts: "70000" returns -1 at
        // its fifth digit.
        if (v > 65535) return -1;
    }
    return v;
}

}  // namespace

void idp_UDPAddress::toBytes(uint8_t out[plat::kSocketAddressLength]) const {
    std::memset(out, 0, plat::kSocketAddressLength);
    // The family field is 16 bits wide with its low byte first; memset has already cleared the
    // high byte and the unused tail.
    out[0] = uint8_t(plat::kAfInet);
    writeU16BE(out + 2, port);
    out[4] = uint8_t(ip >> 24);
    out[5] = uint8_t(ip >> 16);
    out[6] = uint8_t(ip >> 8);
    out[7] = uint8_t(ip);
}

idp_UDPAddress idp_UDPAddress::fromBytes(const uint8_t in[plat::kSocketAddressLength]) {
    idp_UDPAddress a;
    a.port = readU16BE(in + 2);
    // The casts come before the shifts because a byte of 128 or more shifted by 24 would not fit
    // an int.
    a.ip = uint32_t(in[4]) << 24 | uint32_t(in[5]) << 16 | uint32_t(in[6]) << 8 | in[7];
    if (a.ip == kAnyHost) a.ip = 0;
    return a;
}

// ---- connection

idp_UDPConnection::idp_UDPConnection(idp_UDPTransport* t, const idp_UDPAddress& peerAddress,
                                     plat::Socket s, const std::optional<idp_UDPAddress>& localAddress)
    : idp_ProxyConnection(t), local(localAddress), peer(peerAddress), socket(s), stamp(idp_now()) {}

idp_UDPConnection::~idp_UDPConnection() {
    bool ownSocket = !local;
    disconnect();
    // A client connection that never sent has no socket entry to close its
    // socket for it.
    if (ownSocket && socket != plat::kInvalidSocket) idp_ws::closesocket(socket);
}

// ---- transport

idp_UDPTransport::idp_UDPTransport(const char* applicationName)
    : idp_OpenTransport(applicationName) {
    // Requests version 1.1 of the socket library, once for all live transports; the last
    // destructor makes the matching cleanup call.
    if (gLiveTransports++ == 0) idp_ws::startup(0x0101);
    plat::ServiceRecord service;
    // A service entry under the application's name replaces the default port; without one, 27777
    // stays.
    if (idp_ws::getservbyname(applicationName_.c_str(), "udp", service))
        defaultPort_ = servicePort(service);

    plat::DiskSpace disk;
    u_Time timer = gClockSlots[kClockTimer]->sample();
    journaledDiskSpace(disk);
    // The first 8 bytes of this digest go into each cookie, so a cookie issued under another
    // instance id does not match here.
    instanceId_ = idp_DigestBuilder()
                      .addU32(timer)
                      .addU32(disk.sectorsPerCluster)
                      .addU32(disk.bytesPerSector)
                      .addU32(disk.freeClusters)
                      .addU32(disk.totalClusters)
                      .finish();
}

idp_UDPTransport::~idp_UDPTransport() {
    // Order matters: waiting datagrams need their sockets open, and the sockets must be closed
    // before cleanup ends the use of the library.
    idp_sendQueued();
    sockets_.closeAll();
    if (--gLiveTransports == 0) idp_ws::cleanup();
}

std::optional<idp_UDPAddress> idp_UDPTransport::parse(const URL& url) {
    if (!addressesUs(url, "udp")) return std::nullopt;

    const char* colon = std::strchr(url.address, ':');
    const std::string host = hostOf(url.address);
    idp_UDPAddress a;
    uint32_t net;
    if (host == "*") {
        a.ip = kAnyHost;
    } else if (plat::inetAddr(host.c_str(), net)) {
        uint8_t b[4];
        std::memcpy(b, &net, 4);
        a.ip = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    } else {
        plat::HostRecord h;
        // A host that is no dotted address is looked up by name. Only an IPv4 record with a
        // four-byte address passes, and its first address is used.
        if (!idp_ws::gethostbyname(host.c_str(), h) || h.addressType != plat::kAfInet ||
            h.addressLength != 4 || h.addresses.empty() || h.addresses[0].size() != 4)
            return std::nullopt;
        const auto* b = reinterpret_cast<const uint8_t*>(h.addresses[0].data());
        a.ip = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    }

    if (!colon) {
        a.port = defaultPort_;
    } else if (std::strcmp(colon + 1, "0") == 0) {
        // An explicit "0" is caught before portValue, whose 0 also stands for a text without
        // digits and would start a service lookup.
        a.port = 0;
    } else {
        long v = portValue(colon + 1);
        if (v < 0) return std::nullopt;
        if (v == 0) {
            plat::ServiceRecord s;
            if (!idp_ws::getservbyname(colon + 1, "udp", s)) return std::nullopt;
            v = servicePort(s);
        }
        a.port = uint16_t(v);
    }
    return a;
}

idp_UDPAddress idp_UDPTransport::listenKey(idp_UDPAddress a) const {
    // listen, deafen and accept all build their key here and so agree on it: "*" with port 0
    // becomes address 0 with the default port.
    if (a.ip == kAnyHost) a.ip = 0;
    if (a.port == 0) a.port = defaultPort_;
    return a;
}

bool idp_UDPTransport::listen(const URL& url, int) {
    auto parsed = parse(url);
    if (!parsed) return false;
    idp_UDPAddress key = listenKey(*parsed);
    return sockets_.listen(key, [&key]() -> std::optional<plat::Socket> {
        plat::Socket s = idp_ws::socket(plat::kAfInet, plat::kSockDgram, plat::kIpProtoUdp);
        if (s == plat::kInvalidSocket) return std::nullopt;
        uint32_t nonBlocking = 1;
        uint8_t address[plat::kSocketAddressLength];
        key.toBytes(address);
        // poll reads each socket until it would block, so a blocking socket would hang the frame.
        // Any failed step closes the new socket before giving up.
        if (idp_ws::ioctlsocket(s, plat::kFionbio, &nonBlocking) != 0 ||
            idp_ws::setsockopt(s, plat::kSolSocket, plat::kSoReuseAddr, 1) != 0 ||
            idp_ws::setsockopt(s, plat::kSolSocket, plat::kSoSndBuf, kBufferSize) != 0 ||
            idp_ws::setsockopt(s, plat::kSolSocket, plat::kSoRcvBuf, kBufferSize) != 0 ||
            idp_ws::bind(s, address, plat::kSocketAddressLength) != 0) {
            idp_ws::closesocket(s);
            return std::nullopt;
        }
        return s;
    });
}

void idp_UDPTransport::deafen(const URL& url) {
    auto parsed = parse(url);
    if (!parsed) return;
    sockets_.deafen(listenKey(*parsed));
}

idp_Connection* idp_UDPTransport::accept(const URL& url) {
    auto parsed = parse(url);
    if (!parsed) return nullptr;
    return sockets_.accept(listenKey(*parsed));
}

idp_Connection* idp_UDPTransport::connect(const URL& url) {
    auto parsed = parse(url);
    if (!parsed) return nullptr;
    idp_UDPAddress target = *parsed;
    plat::Socket s = idp_ws::socket(plat::kAfInet, plat::kSockDgram, plat::kIpProtoUdp);
    if (s == plat::kInvalidSocket) return nullptr;
    uint32_t nonBlocking = 1;
    // The system refuses to send to the broadcast address until this option is set on the socket.
    if ((target.ip == kAnyHost && idp_ws::setsockopt(s, plat::kSolSocket, plat::kSoBroadcast, 1) != 0) ||
        idp_ws::ioctlsocket(s, plat::kFionbio, &nonBlocking) != 0 ||
        idp_ws::setsockopt(s, plat::kSolSocket, plat::kSoSndBuf, kBufferSize) != 0 ||
        idp_ws::setsockopt(s, plat::kSolSocket, plat::kSoRcvBuf, kBufferSize) != 0) {
        idp_ws::closesocket(s);
        return nullptr;
    }
    // Address 0 names no destination, so it is taken as this machine, and isLocal then holds for
    // the connection.
    if (target.ip == 0) target.ip = kLoopback;
    // No local address is given, as the socket is not bound yet. Until flush enters it into
    // sockets_, poll does not read it and the connection has to close it.
    return new Connection(this, target, s, std::nullopt);
}

void idp_UDPTransport::connectStep(Connection& c) { idp_beginConnect(*this, c); }

void idp_UDPTransport::sequenceStep(Connection& c) {
    using namespace idp_ConnStatus;
    // Server connections start at OK and match none of these cases.
    if (c.status == SEND_REQUEST) {
        sendOpenRequest(c);
    } else if (c.status == AWAIT_REPLY && !c.reply) {
        idp_retryWhenDue(c, SEND_REQUEST);
    } else if (c.status == AWAIT_REPLY) {
        // A refusal code in the reply becomes the connection's status, and no cookie is echoed.
        if (uint32_t refused = idp_open::refusal(c.reply->data())) {
            c.status = refused;
            return;
        }
        idp_Ref<idp_Buffer> b = newBuffer(&c, 8);
        b->setType(idp_BufType::OPEN | idp_BufType::ACK);
        // Bytes 4 to 11 of the reply are the cookie that buildReply put there; handleDatagram
        // accepts an echo of exactly these 8 bytes.
        std::memcpy(b->getData(), c.reply->data() + 4, 8);
        c.send(std::move(b));
        // send can change the status, for instance on a failure, and that result must not be
        // overwritten.
        if (c.status == AWAIT_REPLY) c.status = AWAIT_DATA;
    } else if (c.status == AWAIT_DATA) {
        // The server does not acknowledge the echo, so its first data is the proof that it
        // arrived. Until then the retry names AWAIT_REPLY, where the stored reply lets the echo go
        // out again without a new request.
        if (!c.receiveQueue.empty())
            c.status = OK;
        else
            idp_retryWhenDue(c, AWAIT_REPLY);
    }
}

void idp_UDPTransport::flush(Connection& c) {
    flushQueue(c, [&](idp_Buffer& b) {
        // The datagram's type goes into the byte in front of the buffer's
        // bytes; a buffer without it, or larger than a peer receives, fails.
        auto* rep = dynamic_cast<idp_BufRep*>(&b);
        int length = b.getLength();
        // The type byte counts too: a buffer of 8191 bytes makes a datagram of 8192, the most the
        // receive area holds.
        const uint8_t* bytes = rep && length < kMaxDatagram ? rep->bytesAt(-1, length + 1) : nullptr;
        if (!bytes) {
            b.setStatus(idp_BufStatusValue::FAILED);
            return;
        }
        idp_queueDatagram(c, *rep, uint8_t(b.getType()), bytes + 1, length);
        // Data on an open connection waits for the batch; a handshake goes
        // at once, as does a client's first datagram, whose socket's address
        // is asked for next.
        if (!idp_batchOpen() || c.status != idp_ConnStatus::OK || !c.local) idp_sendQueued();

        // The system binds a client's socket to a port when it first sends, so its address can be
        // asked for only now.
        if (!c.local) {
            uint8_t self[plat::kSocketAddressLength];
            int n = plat::kSocketAddressLength;
            if (idp_ws::getsockname(c.socket, self, &n) == 0 && n == plat::kSocketAddressLength) {
                idp_UDPAddress key = idp_UDPAddress::fromBytes(self);
                // Port 0 means the socket is still unbound, as after a failed send; local stays
                // empty and the next datagram tries again.
                if (key.port != 0) {
                    c.local = key;
                    Entry& e = sockets_.at(key);
                    // From here the entry holds the socket: poll reads it and finds this
                    // connection under the server's address.
                    if (e.handle == plat::kInvalidSocket) e.handle = c.socket;
                    e.connections[c.peer] = &c;
                }
            }
        }
    });
}

void idp_UDPTransport::disconnectStep(Connection& c) {
    // The queue may still hold datagrams of this connection, which have to leave before its entry
    // and socket go.
    idp_sendQueued();
    if (c.local) sockets_.disconnect(*c.local, c);
}

void idp_UDPTransport::peerName(Connection& c, char* buffer, int size) {
    if (!buffer || size <= 0) return;
    uint32_t ip = c.peer.ip;
    uint8_t b[4] = {uint8_t(ip >> 24), uint8_t(ip >> 16), uint8_t(ip >> 8), uint8_t(ip)};
    uint32_t net;
    std::memcpy(&net, b, 4);
    copyPeerName(plat::inetNtoa(net).c_str(), buffer, size);
}

bool idp_UDPTransport::isLocal(Connection& c) { return c.peer.ip == kLoopback; }

void idp_UDPTransport::countHalfOpen(uint32_t ip, int& fromIp, int& all) const {
    fromIp = all = 0;
    auto count = [&](const Connection* c) {
        // Half open means the handshake is done but nothing has been heard since. Clients still in
        // their handshake have another status and are not counted.
        if (c->status != idp_ConnStatus::OK || c->heard) return;
        ++all;
        if (c->peer.ip == ip) ++fromIp;
    };
    for (const auto& [key, e] : sockets_.all()) {
        for (const Connection* c : e.pending) count(c);
        for (const auto& [peer, c] : e.connections) count(c);
    }
}

// With a limit of 16, one address may hold 8 half open and all together 16 - 4 = 12; with a limit
// of 2, both come to 2.
int idp_UDPTransport::maxHalfOpenPerAddress() const { return std::max(kMinHalfOpen, limit_ / 2); }
int idp_UDPTransport::maxHalfOpen() const { return std::max(kMinHalfOpen, limit_ - limit_ / 4); }

uint32_t idp_UDPTransport::cookieWindow() const {
    double seconds = double(idp_now()) * gClockSlots[kClockGame]->secondsPerTick;
    // The fraction is cut off, so 44 seconds fall in window 2 and 45 seconds start window 3.
    return uint32_t(seconds / 15.0);
}

idp_Digest idp_UDPTransport::cookie(const idp_UDPAddress& server, const idp_UDPAddress& client,
                                    uint32_t window) const {
    // Everything in the digest is known again when the echo arrives, so the server recomputes the
    // cookie instead of storing it. Both addresses are included, so an echo from another address
    // or port does not match.
    return idp_DigestBuilder()
        .add(instanceId_.bytes, 8)
        .addU32(server.ip)
        .addU16(server.port)
        .addU32(client.ip)
        .addU16(client.port)
        .addU32(window)
        .finish();
}

bool idp_UDPTransport::validCookie(const uint8_t echo[8], const idp_UDPAddress& self,
                                   const idp_UDPAddress& from) {
    uint32_t window = cookieWindow();
    // The previous window counts too: a cookie issued at second 14 and echoed at second 16 is
    // still valid. A cookie thus lasts at least 15 and less than 30 seconds.
    for (uint32_t w : {window, window - 1})
        if (std::memcmp(cookie(self, from, w).bytes, echo, 8) == 0) return true;
    return false;
}

void idp_UDPTransport::buildReply(const uint8_t request[12], const idp_UDPAddress& self,
                                  const idp_UDPAddress& from, uint8_t reply[12]) {
    // The cookie is added just when writeReply returns true, in the last 8 of the reply's 12
    // bytes.
    if (idp_open::writeReply(request, sockets_.connectionCount(), limit_, password(), reply))
        std::memcpy(reply + 4, cookie(self, from, cookieWindow()).bytes, 8);
}

void idp_UDPTransport::handleDatagram(Entry& e, const idp_UDPAddress& self,
                                      const idp_UDPAddress& from, const uint8_t* data, int length) {
    if (length < 1) return;
    // A peer that has just left gets no answer, so its late datagrams cannot start a new
    // handshake.
    if (sockets_.recentlyGone(e, from)) return;
    Connection* c = sockets_.connection(e, from);
    // The sender cut the type to one byte; reading it as signed restores negative values, so 0xFF
    // becomes -1.
    int type = int8_t(data[0]);
    const uint8_t* body = data + 1;
    int bodyLength = length - 1;

    // Without the OPEN bit this is data, which is dropped silently when the peer has no
    // connection.
    if (!(type & idp_BufType::OPEN)) {
        if (c) c->deliver(body, bodyLength, type);
        return;
    }
    if (!(type & idp_BufType::ACK)) {
        if (!c) {
            // A request is 12 bytes after its type byte and the answer is the same 13 bytes long,
            // so a peer never gets back more than it sent. No connection is created at this point.
            if (bodyLength != 12) return;
            uint8_t answer[13] = {uint8_t(idp_BufType::OPEN)};
            buildReply(body, self, from, answer + 1);
            uint8_t to[plat::kSocketAddressLength];
            from.toBytes(to);
            idp_ws::sendto(e.handle, answer, 13, to, plat::kSocketAddressLength);
        } else {
            // From a peer that has a connection, this is taken as the reply to our own request;
            // sequenceStep picks it up later.
            keepReply(*c, body, uint32_t(bodyLength));
        }
        return;
    }
    // A cookie echo. The limit holds here too: echoes of parallel
    // handshakes that were all answered "accepted" must not pass it.
    if (c || bodyLength != 8 || !validCookie(body, self, from)) return;
    // A repeated echo has already stopped at c above, so a client's retry does not open a second
    // connection.
    if (sockets_.connectionCount() >= limit_) return;
    int fromIp = 0, all = 0;
    countHalfOpen(from.ip, fromIp, all);
    // The counts do not include the new connection, hence >=: with 8 allowed per address, the
    // ninth is turned away.
    if (fromIp >= maxHalfOpenPerAddress() || all >= maxHalfOpen()) return;
    // The connection shares the endpoint's socket and gets self as its local address, so its
    // destructor leaves that socket open.
    auto* created = new Connection(this, from, e.handle, self);
    created->status = idp_ConnStatus::OK;
    e.pending.push_back(created);
}

void idp_UDPTransport::poll() {
    // What waits goes out before anything is read, as it would have gone.
    idp_sendQueued();
    lastPollDatagrams_ = 0;
    sockets_.expire();

    // Each socket is read until it would block: one call per datagram and
    // one more per socket, with no readiness or size query in between. The
    // sockets are non-blocking, and the address each one is bound to is its
    // endpoint's key.
    for (auto& [self, e] : sockets_.all()) {
        for (;;) {
            // The budget spans all sockets of this poll, and what is unread stays in the system's
            // socket buffers.
            if (lastPollDatagrams_ >= kDatagramsPerPoll) return;
            uint8_t fromBytes[plat::kSocketAddressLength] = {};
            // recvfrom overwrites the length, so it is set anew for each datagram.
            int fromLength = plat::kSocketAddressLength;
            int got = idp_ws::recvfrom(e.handle, gReceiveBuffer, kMaxDatagram, fromBytes, &fromLength);
            // An empty or oversized datagram is dropped and reading goes
            // on: a stream of them must not stall the socket.
            if (got < 0) {
                // An oversized datagram is consumed by the failed read, so the next read moves on.
                // It still counts, or a stream of them would escape the budget. Any other error,
                // would-block included, ends this socket's turn.
                if (idp_ws::lastError() != plat::kWsaEmsgsize) break;
                ++lastPollDatagrams_;
                continue;
            }
            ++lastPollDatagrams_;
            if (got == 0 || fromLength != plat::kSocketAddressLength) continue;
            // The next read overwrites the shared receive area, so whoever keeps these bytes has
            // to copy them during this call.
            handleDatagram(e, self, idp_UDPAddress::fromBytes(fromBytes), gReceiveBuffer, got);
        }
    }
}
