#pragma once
// The UDP transport: a server listens on a port; a client opens a
// connection with a handshake (request, reply with a cookie, cookie echo)
// in which the server checks the protocol version, its connection limit
// and a password digest before it keeps any state. After the handshake
// each buffer is one datagram of a type byte and the buffer's bytes.
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>

#include "engine/wire/idp_digest.h"
#include "engine/wire/idp_endpoints.h"
#include "engine/wire/idp_open_transport.h"
#include "engine/wire/idp_sockets.h"
#include "platform/sockets.h"
#include "vorn2/clock.h"

class idp_UDPTransport;

// An IPv4 address and port, both in host byte order.
struct idp_UDPAddress {
    uint32_t ip = 0;
    uint16_t port = 0;
    auto operator<=>(const idp_UDPAddress&) const = default;

    void toBytes(uint8_t out[plat::kSocketAddressLength]) const;
    // 255.255.255.255 becomes 0.
    static idp_UDPAddress fromBytes(const uint8_t in[plat::kSocketAddressLength]);
};

class idp_UDPConnection : public idp_ProxyConnection<idp_UDPTransport> {
public:
    idp_UDPConnection(idp_UDPTransport* transport, const idp_UDPAddress& peer, plat::Socket socket,
                      const std::optional<idp_UDPAddress>& local);
    ~idp_UDPConnection() override;

    std::optional<idp_UDPAddress> local;  // known once the socket has sent
    idp_UDPAddress peer;
    plat::Socket socket;
    int retries = 0;
    u_Time stamp;
    std::optional<std::array<uint8_t, 12>> reply;
};

class idp_UDPTransport : public idp_OpenTransport {
public:
    using Connection = idp_UDPConnection;
    static constexpr uint16_t kDefaultPort = 27777;
    static constexpr int kMaxDatagram = 8192;
    // Datagrams one poll handles at most, so that a flood cannot hold the
    // frame inside poll; the rest wait for the next frame.
    static constexpr int kDatagramsPerPoll = 256;
    // Connections that are open without having sent data yet (half open).
    // A peer (address and port) has one connection at most; players behind
    // one address (a router, a LAN party) may hold up to half the slots half
    // open, all addresses together up to three quarters, so that handshakes
    // alone, from one address or from many, cannot take every slot. Never
    // fewer than kMinHalfOpen.
    static constexpr int kMinHalfOpen = 2;
    int maxHalfOpenPerAddress() const;
    int maxHalfOpen() const;

    explicit idp_UDPTransport(const char* applicationName);
    ~idp_UDPTransport() override;

    bool listen(const URL& address, int unused) override;
    void deafen(const URL& address) override;
    idp_Connection* accept(const URL& address) override;
    idp_Connection* connect(const URL& address) override;
    void poll() override;
    const char* getTypeName() override { return "udp"; }
    int getAddressLength() override { return plat::kSocketAddressLength; }

    // Routines behind the connections' operations.
    void connectStep(Connection& c);
    void disconnectStep(Connection& c);
    void flush(Connection& c);
    void sequenceStep(Connection& c);
    void peerName(Connection& c, char* buffer, int size);
    bool isLocal(Connection& c);

    uint16_t defaultPort() const { return defaultPort_; }
    const idp_Digest& instanceId() const { return instanceId_; }
    // The cookie of a peer for a server socket in a 15-second window.
    idp_Digest cookie(const idp_UDPAddress& server, const idp_UDPAddress& client, uint32_t window) const;
    // How many datagrams the last poll handled.
    int lastPollDatagrams() const { return lastPollDatagrams_; }

private:
    // By the listened (or client) address; each receives on its own socket.
    using Sockets = idp_Endpoints<idp_UDPAddress, idp_UDPAddress, Connection, plat::Socket,
                                  plat::kInvalidSocket, idp_ws::closesocket>;
    using Entry = Sockets::Endpoint;

    std::optional<idp_UDPAddress> parse(const URL& address);
    // The entry key of a listened address: any interface as 0, port 0 as
    // the default port.
    idp_UDPAddress listenKey(idp_UDPAddress a) const;
    void handleDatagram(Entry& e, const idp_UDPAddress& self, const idp_UDPAddress& from,
                        const uint8_t* data, int length);
    void buildReply(const uint8_t request[12], const idp_UDPAddress& self,
                    const idp_UDPAddress& from, uint8_t reply[12]);
    bool validCookie(const uint8_t echo[8], const idp_UDPAddress& self, const idp_UDPAddress& from);
    // Half-open connections from `ip`, and of all addresses.
    void countHalfOpen(uint32_t ip, int& fromIp, int& all) const;
    uint32_t cookieWindow() const;

    Sockets sockets_;
    uint16_t defaultPort_ = kDefaultPort;
    idp_Digest instanceId_;
    int lastPollDatagrams_ = 0;
};
