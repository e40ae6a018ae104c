#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/wire/idp_handshake.h"
#include "engine/wire/idp_send_batch.h"
#include "engine/wire/idp_udp_transport.h"
#include "engine/wire/tests/idp_test_support.h"
#include "platform/process.h"
#include "tests/support/scratch_folder.h"
#include "vorn2/journal.h"

namespace {

constexpr const char* kApp = "vorn2demo";

URL address(const std::string& text) { return URL::fromParts(kApp, "x", nullptr, text.c_str()); }

idp_Ref<idp_Buffer> dataBuffer(idp_Connection& c, const std::string& text) {
    idp_Ref<idp_Buffer> b = c.newBuffer(int(text.size()));
    b->setType(idp_BufType::DATA);
    std::memcpy(b->getData(), text.data(), text.size());
    return b;
}

std::string text(const idp_Ref<idp_Buffer>& b) {
    return std::string(static_cast<const char*>(b->getData()), size_t(b->getLength()));
}

// A raw socket on loopback that plays a peer byte by byte; `host` is the
// last byte of its 127.0.0.x address.
struct RawPeer {
    explicit RawPeer(uint8_t host = 1) {
        plat::wsaStartup(0x0101);
        s = plat::socket(plat::kAfInet, plat::kSockDgram, plat::kIpProtoUdp);
        uint8_t a[16] = {2, 0, 0, 0, 127, 0, 0, host};
        plat::bind(s, a, 16);
        uint32_t on = 1;
        plat::ioctlsocket(s, plat::kFionbio, &on);
        int n = 16;
        plat::getsockname(s, a, &n);
        port = uint16_t(a[2] << 8 | a[3]);
    }
    ~RawPeer() {
        plat::closesocket(s);
        plat::wsaCleanup();
    }
    void sendTo(int toPort, const std::string& bytes) {
        uint8_t a[16] = {2, 0, uint8_t(toPort >> 8), uint8_t(toPort), 127, 0, 0, 1};
        plat::sendto(s, bytes.data(), int(bytes.size()), 0, a, 16);
    }
    // The next datagram, empty when none came within the frames.
    std::string receive(const std::function<void()>& frame) {
        std::string got;
        idp_runFrames(
            [&] {
                frame();
                char buf[9000];
                uint8_t from[16];
                int n = 16;
                int r = plat::recvfrom(s, buf, sizeof buf, 0, from, &n);
                if (r > 0) got.assign(buf, size_t(r));
                return r > 0;
            },
            0.3);
        return got;
    }
    plat::Socket s;
    uint16_t port;
};

std::string request(uint16_t flags, const uint8_t* digest = nullptr, uint16_t version = 0) {
    std::string r(13, '\0');
    r[0] = 0x02;
    r[1] = char(version >> 8);
    r[2] = char(version);
    r[3] = char(flags >> 8);
    r[4] = char(flags);
    if (digest) std::memcpy(&r[5], digest, 8);
    return r;
}

uint16_t replyFlags(const std::string& reply) {
    return reply.size() == 13 ? uint16_t(uint8_t(reply[3]) << 8 | uint8_t(reply[4])) : 0xFFFF;
}

class UdpTransport : public ::testing::Test {
protected:
    void SetUp() override {
        port = idp_freeUdpPort();
        at = "127.0.0.1:" + std::to_string(port);
    }
    // One frame of both sides.
    void frame(idp_Connection* client) {
        server.poll();
        clientSide.poll();
        if (client) client->doneSending();
    }

    idp_TestClock clock;
    idp_UDPTransport server{kApp};
    idp_UDPTransport clientSide{kApp};
    int port = 0;
    std::string at;
};

TEST_F(UdpTransport, HandshakeThenDataBothWays) {
    server.setMaxConnections(2);
    server.setPassword("secret");
    clientSide.setPassword("secret");
    ASSERT_TRUE(server.listen(address(at), 0));

    std::unique_ptr<idp_Connection> client(clientSide.connect(address(at)));
    ASSERT_TRUE(client);
    EXPECT_EQ(client->getStatus(), idp_ConnStatus::UNCONNECTED);
    client->connect();
    EXPECT_EQ(client->getStatus(), idp_ConnStatus::AWAIT_REPLY);

    std::unique_ptr<idp_Connection> accepted;
    ASSERT_TRUE(idp_runFrames([&] {
        frame(client.get());
        if (!accepted) accepted.reset(server.accept(address(at)));
        return accepted != nullptr;
    }));
    EXPECT_EQ(accepted->getStatus(), idp_ConnStatus::OK);
    // OK only with the server's first data.
    EXPECT_EQ(client->getStatus(), idp_ConnStatus::AWAIT_DATA);
    idp_Ref<idp_Buffer> hello = dataBuffer(*accepted, "to client");
    accepted->send(hello);
    EXPECT_EQ(hello->getStatus(), idp_BufStatusValue::SENT);

    ASSERT_TRUE(idp_runFrames([&] {
        frame(client.get());
        return client->getStatus() == idp_ConnStatus::OK;
    }));
    idp_Ref<idp_Buffer> got = client->receive();
    ASSERT_TRUE(got);
    EXPECT_EQ(text(got), "to client");
    EXPECT_EQ(got->getType(), idp_BufType::DATA);
    EXPECT_EQ(got->getStatus(), idp_BufStatusValue::RECEIVED);

    client->send(dataBuffer(*client, "to server"));
    idp_Ref<idp_Buffer> back;
    ASSERT_TRUE(idp_runFrames([&] {
        frame(client.get());
        back = accepted->receive();
        return bool(back);
    }));
    EXPECT_EQ(text(back), "to server");

    char name[32];
    accepted->getName(name, sizeof name);
    EXPECT_STREQ(name, "127.0.0.1");
    accepted->getName(name, 4);
    EXPECT_STREQ(name, "127");
    EXPECT_TRUE(accepted->isLocal());
    // A loopback datagram names no process that could be trusted.
    EXPECT_EQ(accepted->peerProcess(), 0u);
    client->connect();
    EXPECT_EQ(client->getStatus(), idp_ConnStatus::ALREADY_CONNECTED);
}

TEST_F(UdpTransport, RefusalsEndInTheirStatusWords) {
    struct Case {
        const char* serverPassword;
        const char* clientPassword;
        int limit;
        uint32_t status;
    } cases[] = {
        {"secret", "other", 2, idp_ConnStatus::BAD_PASSWORD},
        {"secret", nullptr, 2, idp_ConnStatus::BAD_PASSWORD},
        {nullptr, "ignored", 2, idp_ConnStatus::AWAIT_DATA},
        {nullptr, nullptr, 0, idp_ConnStatus::SERVER_FULL},
    };
    ASSERT_TRUE(server.listen(address(at), 0));
    for (const Case& c : cases) {
        server.setPassword(c.serverPassword);
        server.setMaxConnections(c.limit);
        clientSide.setPassword(c.clientPassword);
        std::unique_ptr<idp_Connection> client(clientSide.connect(address(at)));
        client->connect();
        EXPECT_TRUE(idp_runFrames([&] {
            frame(client.get());
            return client->getStatus() == c.status;
        })) << std::hex << client->getStatus();
        std::unique_ptr<idp_Connection> drop(server.accept(address(at)));
    }
}

TEST_F(UdpTransport, RequestsOfTheWrongSizeGetNoAnswer) {
    ASSERT_TRUE(server.listen(address(at), 0));
    server.setMaxConnections(0);
    RawPeer peer;
    auto poll = [&] { server.poll(); };
    std::string twelve = request(1);
    peer.sendTo(port, twelve.substr(0, 12));  // body of 11 bytes
    EXPECT_EQ(peer.receive(poll), "");
    peer.sendTo(port, twelve + "x");  // body of 13 bytes
    EXPECT_EQ(peer.receive(poll), "");
    peer.sendTo(port, twelve);
    std::string reply = peer.receive(poll);
    ASSERT_EQ(reply.size(), 13u);
    EXPECT_EQ(reply[0], 0x02);
    EXPECT_EQ(replyFlags(reply), idp_open::kFull);
    // Without the open flag the answer carries no flags at all.
    peer.sendTo(port, request(0));
    EXPECT_EQ(replyFlags(peer.receive(poll)), 0);
    // Another protocol version.
    server.setMaxConnections(5);
    peer.sendTo(port, request(1, nullptr, 3));
    reply = peer.receive(poll);
    EXPECT_EQ(replyFlags(reply), idp_open::kBadVersion);
    EXPECT_EQ(reply.substr(5), std::string(8, '\0'));
}

TEST_F(UdpTransport, CookieEchoesAreCheckedAgainstWindowAndLimit) {
    ASSERT_TRUE(server.listen(address(at), 0));
    server.setMaxConnections(1);
    RawPeer a, b;
    auto poll = [&] { server.poll(); };
    // Both ask while nobody is connected: both are answered "accepted".
    a.sendTo(port, request(1));
    std::string ra = a.receive(poll);
    b.sendTo(port, request(1));
    std::string rb = b.receive(poll);
    ASSERT_EQ(replyFlags(ra), idp_open::kAccepted);
    ASSERT_EQ(replyFlags(rb), idp_open::kAccepted);

    // A wrong cookie, then the right one, then the second peer's echo,
    // which the limit now turns away.
    std::string bad = "\x0A" + std::string(8, '\x55');
    a.sendTo(port, bad);
    a.sendTo(port, "\x0A" + ra.substr(5));
    b.sendTo(port, "\x0A" + rb.substr(5));
    idp_runFrames([&] { server.poll(); return false; }, 0.1);
    std::unique_ptr<idp_Connection> first(server.accept(address(at)));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->getStatus(), idp_ConnStatus::OK);
    EXPECT_FALSE(server.accept(address(at)));

    // A cookie stays good for the next 15-second window, not for 40 s.
    server.setMaxConnections(5);
    RawPeer c, d;
    c.sendTo(port, request(1));
    std::string rc = c.receive(poll);
    d.sendTo(port, request(1));
    std::string rd = d.receive(poll);
    clock.advance(15.0);
    c.sendTo(port, "\x0A" + rc.substr(5));
    idp_runFrames([&] { server.poll(); return false; }, 0.05);
    std::unique_ptr<idp_Connection> second(server.accept(address(at)));
    EXPECT_TRUE(second);
    clock.advance(25.0);
    d.sendTo(port, "\x0A" + rd.substr(5));
    idp_runFrames([&] { server.poll(); return false; }, 0.05);
    EXPECT_FALSE(server.accept(address(at)));
}

TEST_F(UdpTransport, RetriesRunOutAfterSevenDatagrams) {
    RawPeer silent;  // receives, never answers
    URL to = address("127.0.0.1:" + std::to_string(silent.port));
    std::unique_ptr<idp_Connection> client(clientSide.connect(to));
    client->connect();
    int requests = 0;
    for (int step = 0; step < 40 && client->getStatus() != idp_ConnStatus::NO_ANSWER; ++step) {
        client->doneSending();
        char buf[64];
        uint8_t from[16];
        int n = 16;
        while (plat::recvfrom(silent.s, buf, sizeof buf, 0, from, &n) == 13) ++requests;
        clock.advance(1.5);
    }
    EXPECT_EQ(client->getStatus(), idp_ConnStatus::NO_ANSWER);
    EXPECT_EQ(requests, 7);
}

// Whether a plain socket can bind 0.0.0.0 at this port.
bool portFree(int port) {
    plat::wsaStartup(0x0101);
    plat::Socket s = plat::socket(plat::kAfInet, plat::kSockDgram, plat::kIpProtoUdp);
    uint8_t a[16] = {2, 0, uint8_t(port >> 8), uint8_t(port)};
    bool ok = plat::bind(s, a, 16) == 0;
    plat::closesocket(s);
    plat::wsaCleanup();
    return ok;
}

TEST_F(UdpTransport, StoredReplyResendsTheSameEchoUntilDataComes) {
    RawPeer fake;  // answers "accepted" once, then never sends data
    URL to = address("127.0.0.1:" + std::to_string(fake.port));
    std::unique_ptr<idp_Connection> client(clientSide.connect(to));
    client->connect();
    int requests = 0;
    std::vector<std::string> echoes;
    for (int step = 0; step < 60 && client->getStatus() != idp_ConnStatus::NO_ANSWER; ++step) {
        char buf[64];
        uint8_t from[16];
        int n = 16;
        int r;
        while ((r = plat::recvfrom(fake.s, buf, sizeof buf, 0, from, &n)) > 0) {
            if (r == 13 && buf[0] == 0x02) {
                ++requests;
                std::string reply = std::string("\x02\x00\x00\x00\x01", 5) + "ABCDEFGH";
                plat::sendto(fake.s, reply.data(), int(reply.size()), 0, from, 16);
            } else {
                echoes.emplace_back(buf, size_t(r));
            }
        }
        clientSide.poll();
        client->doneSending();
        clock.advance(1.0);
    }
    EXPECT_EQ(client->getStatus(), idp_ConnStatus::NO_ANSWER);
    EXPECT_EQ(requests, 1);
    ASSERT_EQ(echoes.size(), 7u);  // the first echo and six retries
    for (const std::string& e : echoes) EXPECT_EQ(e, "\x0A" "ABCDEFGH");
}

TEST_F(UdpTransport, ListenCountsAndRecentPeers) {
    ASSERT_TRUE(server.listen(address(at), 0));
    ASSERT_TRUE(server.listen(address(at), 0));
    server.deafen(address(at));
    RawPeer peer;
    auto poll = [&] { server.poll(); };
    peer.sendTo(port, request(1));
    EXPECT_EQ(replyFlags(peer.receive(poll)), idp_open::kAccepted);
    server.deafen(address(at));
    peer.sendTo(port, request(1));
    EXPECT_EQ(peer.receive(poll), "");

    // No port and port "0" both name the default port's one socket.
    if (portFree(27777)) {
        ASSERT_TRUE(server.listen(address("*"), 0));
        ASSERT_TRUE(server.listen(address("*:0"), 0));
        EXPECT_FALSE(portFree(27777));
        server.deafen(address("*:27777"));
        EXPECT_FALSE(portFree(27777));
        server.deafen(address("*"));
        EXPECT_TRUE(portFree(27777));
    }

    // After an orderly close a peer is ignored for 2 seconds.
    server.setMaxConnections(3);
    ASSERT_TRUE(server.listen(address(at), 0));
    peer.sendTo(port, request(1));
    std::string r = peer.receive(poll);
    peer.sendTo(port, "\x0A" + r.substr(5));
    idp_runFrames([&] { server.poll(); return false; }, 0.05);
    std::unique_ptr<idp_Connection> c(server.accept(address(at)));
    ASSERT_TRUE(c);
    c->disconnect();
    EXPECT_EQ(c->getStatus(), idp_ConnStatus::DISCONNECTED);
    c->disconnect();
    EXPECT_EQ(c->getStatus(), idp_ConnStatus::NOT_CONNECTED);
    peer.sendTo(port, request(1));
    EXPECT_EQ(peer.receive(poll), "");
    clock.advance(2.0);
    peer.sendTo(port, request(1));
    EXPECT_EQ(replyFlags(peer.receive(poll)), idp_open::kAccepted);
}

TEST_F(UdpTransport, AddressParse) {
    struct Case {
        URL url;
        bool ok;
    } cases[] = {
        {URL::fromParts(kApp, nullptr, nullptr, "127.0.0.1:0"), true},
        {URL::fromParts(kApp, nullptr, "UDP", "127.0.0.1:0"), true},
        {URL::fromParts(kApp, nullptr, "local", "127.0.0.1:0"), false},
        {URL::fromParts("VORN2DEMO", nullptr, nullptr, "127.0.0.1:0"), false},
        {URL::fromParts(nullptr, nullptr, nullptr, "127.0.0.1:0"), true},
        {URL::fromParts(kApp, nullptr, nullptr, nullptr), false},
        {URL::fromParts(kApp, nullptr, nullptr, "127.0.0.1:99999"), false},
        {URL::fromParts(kApp, nullptr, nullptr, "127.0.0.1:no-such-service"), false},
        {URL::fromParts(kApp, nullptr, nullptr, "localhost:0"), true},
        {URL::fromParts(kApp, nullptr, nullptr, "no.such.host.invalid:0"), false},
    };
    for (const Case& c : cases) {
        bool ok = server.listen(c.url, 0);
        EXPECT_EQ(ok, c.ok) << (c.url.address ? c.url.address : "(none)");
        if (ok) server.deafen(c.url);
    }
    // A port given as a service name.
    if (plat::ServiceRecord s; plat::getservbyname("domain", "udp", s)) {
        std::unique_ptr<idp_Connection> c(clientSide.connect(address("127.0.0.1:domain")));
        EXPECT_TRUE(c);
    }
    EXPECT_EQ(server.defaultPort(), 27777);
}

}  // namespace

namespace {

// The independent Python client against a server of this process.
class UdpPythonPeer : public UdpTransport {
protected:
    // Runs the scenario while the server polls; `frame` runs after each
    // poll. The peer's exit code.
    int run(const std::string& scenario, const std::string& password, const std::string& folder,
            const std::function<void()>& frame) {
        std::string cmd = "python3 " + std::string(VORN_SOURCE_DIR) + "/engine/wire/tests/udp_peer.py " +
                          scenario + " " + std::to_string(port) + " " + password + " " + folder;
        plat::Process p;
        if (plat::startProcess(cmd.c_str(), p) != 0) return -1;
        int status = -1;
        idp_runFrames(
            [&] {
                server.poll();
                frame();
                return ::waitpid(p.pid, &status, WNOHANG) == p.pid;
            },
            15.0);
        if (status == -1) return plat::waitProcess(p);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
};

TEST_F(UdpPythonPeer, HandshakeAndDataBothWays) {
    server.setPassword("pw");
    server.setMaxConnections(1);
    ASSERT_TRUE(server.listen(address(at), 0));
    std::unique_ptr<idp_Connection> c;
    std::string fromClient;
    int rc = run("handshake", "pw", "-", [&] {
        if (!c) c.reset(server.accept(address(at)));
        if (!c) return;
        if (fromClient.empty()) c->send(dataBuffer(*c, "server data"));
        while (idp_Ref<idp_Buffer> b = c->receive()) fromClient = text(b);
    });
    EXPECT_EQ(rc, 0);
    ASSERT_TRUE(c);
    EXPECT_EQ(fromClient, "client data");
}

TEST_F(UdpPythonPeer, RefusalsAndSizes) {
    struct Case {
        const char* scenario;
        const char* password;
        int limit;
    } cases[] = {{"bad-password", "pw", 1}, {"full", "-", 0}, {"sizes", "-", 5}};
    ASSERT_TRUE(server.listen(address(at), 0));
    for (const Case& c : cases) {
        server.setPassword(std::string(c.password) == "-" ? nullptr : c.password);
        server.setMaxConnections(c.limit);
        EXPECT_EQ(run(c.scenario, c.password, "-", [] {}), 0) << c.scenario;
    }
}

TEST_F(UdpPythonPeer, LateEchoIsIgnored) {
    ASSERT_TRUE(server.listen(address(at), 0));
    server.setMaxConnections(1);
    ScratchFolder scratch("udp-late");
    std::string folder = scratch.path();
    bool told = false;
    bool acceptedAny = false;
    int rc = run("late", "-", folder, [&] {
        if (!told && std::filesystem::exists(folder + "/replied")) {
            clock.advance(40.0);
            std::ofstream(folder + "/go").put('\n');
            told = true;
        }
        std::unique_ptr<idp_Connection> c(server.accept(address(at)));
        acceptedAny = acceptedAny || c;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(told);
    EXPECT_FALSE(acceptedAny);
}

}  // namespace

namespace {

TEST_F(UdpPythonPeer, FloodOfJunkLeavesTheConnectionUpAndPollsBounded) {
    server.setMaxConnections(2);
    ASSERT_TRUE(server.listen(address(at), 0));
    std::unique_ptr<idp_Connection> client(clientSide.connect(address(at)));
    client->connect();
    std::unique_ptr<idp_Connection> accepted;
    ASSERT_TRUE(idp_runFrames([&] {
        frame(client.get());
        if (!accepted) accepted.reset(server.accept(address(at)));
        if (accepted) accepted->send(dataBuffer(*accepted, "hello"));
        return client->getStatus() == idp_ConnStatus::OK;
    }));

    int toServer = 0, toClient = 0;
    auto exchange = [&] {
        clientSide.poll();
        client->doneSending();
        client->send(dataBuffer(*client, "up"));
        accepted->send(dataBuffer(*accepted, "down"));
        while (accepted->receive()) ++toServer;
        while (client->receive()) ++toClient;
    };
    // run() polls the server before each exchange; frames of a game's
    // length let the junk pile up between polls, even on a loaded machine.
    EXPECT_EQ(run("flood", "100000", "-",
                  [&] {
                      exchange();
                      std::this_thread::sleep_for(std::chrono::milliseconds(20));
                  }),
              0);

    // More small junk than one poll takes, all queued before the poll: the
    // poll stops at its bound and the next one takes the rest. The flood's
    // tail must be gone first, or the socket buffer it fills drops most of
    // the burst.
    {
        for (int quiet = 0; quiet < 2;) {
            server.poll();
            quiet = server.lastPollDatagrams() == 0 ? quiet + 1 : 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::string cmd = "python3 " + std::string(VORN_SOURCE_DIR) + "/engine/wire/tests/udp_peer.py burst " +
                          std::to_string(port) + " 300";
        plat::Process p;
        ASSERT_EQ(plat::startProcess(cmd.c_str(), p), 0);
        ASSERT_EQ(plat::waitProcess(p), 0);
        server.poll();
        EXPECT_EQ(server.lastPollDatagrams(), idp_UDPTransport::kDatagramsPerPoll);
        server.poll();
        EXPECT_GT(server.lastPollDatagrams(), 0);
        EXPECT_LT(server.lastPollDatagrams(), idp_UDPTransport::kDatagramsPerPoll);
    }

    // Junk still queued in the socket drains first; then real traffic flows.
    toServer = toClient = 0;
    for (int i = 0; i < 2000 && (toServer <= 50 || toClient <= 50); ++i) {
        server.poll();
        exchange();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_EQ(client->getStatus(), idp_ConnStatus::OK);
    EXPECT_EQ(accepted->getStatus(), idp_ConnStatus::OK);
    EXPECT_GT(toServer, 50);
    EXPECT_GT(toClient, 50);
    EXPECT_FALSE(server.accept(address(at)));  // junk opened nothing
}

}  // namespace

namespace {

// Request, reply and cookie echo from a raw peer; false when the reply
// did not accept.
bool handshake(RawPeer& p, int port, idp_UDPTransport& server) {
    p.sendTo(port, request(1));
    std::string reply = p.receive([&] { server.poll(); });
    if (replyFlags(reply) != idp_open::kAccepted) return false;
    p.sendTo(port, "\x0A" + reply.substr(5));
    idp_runFrames([&] { server.poll(); return false; }, 0.02);
    return true;
}

}  // namespace

// A peer that completed its handshake but was not accepted yet floods data:
// what its connection keeps is bounded, and a connection that nobody
// accepts goes after a while.
TEST_F(UdpTransport, ConnectionNotYetAcceptedIsBoundedAndTimesOut) {
    server.setMaxConnections(4);
    ASSERT_TRUE(server.listen(address(at), 0));
    RawPeer flooder;
    ASSERT_TRUE(handshake(flooder, port, server));
    testing::internal::CaptureStdout();
    int sent = 0;
    for (int round = 0; round < 30; ++round) {
        for (int i = 0; i < 100; ++i, ++sent) flooder.sendTo(port, "\x01x");
        for (int i = 0; i < 4; ++i) server.poll();
    }
    std::string log = testing::internal::GetCapturedStdout();
    std::unique_ptr<idp_Connection> c(server.accept(address(at)));
    ASSERT_TRUE(c);
    auto& udp = static_cast<idp_UDPConnection&>(*c);
    EXPECT_EQ(udp.receiveQueue.size(), idp_UDPConnection::kMaxReceiveQueue);
    EXPECT_GT(udp.dropped, 0u) << sent << " sent";
    EXPECT_NE(log.find("receive queue of 127.0.0.1 is full"), std::string::npos) << log;

    // Large datagrams meet the bound on bytes first.
    RawPeer big;
    ASSERT_TRUE(handshake(big, port, server));
    testing::internal::CaptureStdout();
    for (int round = 0; round < 40; ++round) {
        for (int i = 0; i < 20; ++i) big.sendTo(port, "\x01" + std::string(4000, 'b'));
        for (int i = 0; i < 4; ++i) server.poll();
    }
    testing::internal::GetCapturedStdout();
    std::unique_ptr<idp_Connection> heavy(server.accept(address(at)));
    ASSERT_TRUE(heavy);
    auto& bytes = static_cast<idp_UDPConnection&>(*heavy);
    EXPECT_LE(bytes.queuedBytes, idp_UDPConnection::kMaxReceiveBytes);
    EXPECT_GT(bytes.queuedBytes, idp_UDPConnection::kMaxReceiveBytes - 4000);
    EXPECT_GT(bytes.dropped, 0u);

    RawPeer waiting;
    ASSERT_TRUE(handshake(waiting, port, server));
    clock.advance(idp_kPendingSeconds - 1);
    server.poll();
    clock.advance(2);
    testing::internal::CaptureStdout();
    server.poll();
    log = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(server.accept(address(at))) << "dropped after " << idp_kPendingSeconds << " s";
    EXPECT_NE(log.find("was not accepted within"), std::string::npos) << log;
}

// Handshakes alone, without data, take at most half the slots from one
// host and three quarters from all hosts; other hosts still get in, and a
// connection stops counting once data came.
TEST_F(UdpTransport, GhostHandshakesHoldAShareOfTheSlots) {
    server.setMaxConnections(8);
    ASSERT_TRUE(server.listen(address(at), 0));
    std::vector<std::unique_ptr<RawPeer>> ghosts;
    for (int i = 0; i < 6; ++i) {
        ghosts.push_back(std::make_unique<RawPeer>());
        ASSERT_TRUE(handshake(*ghosts.back(), port, server));
    }
    std::vector<std::unique_ptr<idp_Connection>> held;
    while (idp_Connection* c = server.accept(address(at))) held.emplace_back(c);
    EXPECT_EQ(held.size(), 4u) << "half of 8 slots";

    std::vector<std::unique_ptr<RawPeer>> others;
    for (int i = 0; i < 4; ++i) {
        others.push_back(std::make_unique<RawPeer>(2));
        ASSERT_TRUE(handshake(*others.back(), port, server));
    }
    while (idp_Connection* c = server.accept(address(at))) held.emplace_back(c);
    EXPECT_EQ(held.size(), 6u) << "another host gets in, up to three quarters of the slots";

    ghosts[0]->sendTo(port, "\x01hello");
    idp_runFrames([&] { server.poll(); return false; }, 0.02);
    RawPeer late;
    ASSERT_TRUE(handshake(late, port, server));
    std::unique_ptr<idp_Connection> fromLate(server.accept(address(at)));
    EXPECT_TRUE(fromLate) << "a connection that sent data is no longer half open";
}

// Players behind one address who start together all get in.
TEST_F(UdpTransport, ManyPlayersBehindOneAddressJoinTogether) {
    server.setMaxConnections(128);
    ASSERT_TRUE(server.listen(address(at), 0));
    std::vector<std::unique_ptr<RawPeer>> players;
    for (int i = 0; i < 64; ++i) {
        players.push_back(std::make_unique<RawPeer>());
        ASSERT_TRUE(handshake(*players.back(), port, server));
    }
    std::vector<std::unique_ptr<idp_Connection>> held;
    while (idp_Connection* c = server.accept(address(at))) held.emplace_back(c);
    EXPECT_EQ(held.size(), 64u);
}

// ---- batches

namespace {

// What the raw peer has right now, without polling anyone.
std::string waiting(RawPeer& p) {
    std::string got;
    char buf[9000];
    uint8_t from[16];
    for (;;) {
        int n = 16;
        int r = plat::recvfrom(p.s, buf, sizeof buf, 0, from, &n);
        if (r <= 0) return got;
        got += std::string(buf, size_t(r)) + "|";
    }
}

// Two raw peers with their connections accepted by `server`.
struct TwoPeers {
    TwoPeers(idp_UDPTransport& server, int port, const URL& at) {
        for (int k = 0; k < 2; ++k) {
            ok = ok && handshake(peer[k], port, server);
            connection[k].reset(server.accept(at));
            ok = ok && connection[k];
        }
    }
    idp_UDPConnection& udp(int k) { return static_cast<idp_UDPConnection&>(*connection[k]); }
    RawPeer peer[2];
    std::unique_ptr<idp_Connection> connection[2];
    bool ok = true;
};

}  // namespace

// Data sent on open connections while a batch is open waits, still
// queued, and goes out in its order when the batch closes; a handshake, a
// disconnect and a poll do not wait behind it.
TEST_F(UdpTransport, BatchedDatagramsWaitForTheBatchAndKeepTheirOrder) {
    server.setMaxConnections(2);
    ASSERT_TRUE(server.listen(address(at), 0));
    TwoPeers two(server, port, address(at));
    ASSERT_TRUE(two.ok);
    RawPeer listener;
    std::unique_ptr<idp_Connection> client(
        clientSide.connect(address("127.0.0.1:" + std::to_string(listener.port))));
    std::vector<idp_Ref<idp_Buffer>> sent;
    {
        idp_SendBatch outer;
        {
            idp_SendBatch inner;
            for (const char* text : {"a1", "b1", "a2"}) {
                sent.push_back(dataBuffer(*two.connection[text[0] - 'a'], text));
                two.connection[text[0] - 'a']->send(sent.back());
            }
        }
        EXPECT_EQ(waiting(two.peer[0]) + waiting(two.peer[1]), "") << "an inner batch sends nothing";
        for (auto& b : sent) EXPECT_EQ(b->getStatus(), idp_BufStatusValue::QUEUED);
        client->connect();
        std::string opened = waiting(listener);
        EXPECT_EQ(opened.size(), size_t(1 + idp_open::kSize + 1)) << "a handshake goes at once";
        EXPECT_EQ(opened[0], char(idp_BufType::OPEN));
        EXPECT_EQ(waiting(two.peer[0]), "\x01" "a1|\x01" "a2|") << "what waited went first";
        EXPECT_EQ(waiting(two.peer[1]), "\x01" "b1|");
        for (auto& b : sent) EXPECT_EQ(b->getStatus(), idp_BufStatusValue::SENT);

        two.connection[1]->send(dataBuffer(*two.connection[1], "b2"));
        two.connection[0]->send(dataBuffer(*two.connection[0], "a3"));
        two.connection[1].reset();
        EXPECT_EQ(waiting(two.peer[1]), "\x01" "b2|") << "a disconnect sends what waits first";
        EXPECT_EQ(waiting(two.peer[0]), "\x01" "a3|");
        two.connection[0]->send(dataBuffer(*two.connection[0], "a4"));
        server.poll();
        EXPECT_EQ(waiting(two.peer[0]), "\x01" "a4|") << "a poll sends what waits first";
        two.connection[0]->send(dataBuffer(*two.connection[0], "a5"));
    }
    EXPECT_EQ(waiting(two.peer[0]), "\x01" "a5|");
}

namespace {

// A TCP socket whose peer reset it: its next send fails with a reset, the
// sends after that with a broken pipe. For the test below only, which puts
// a socket in place of the transport's own to make its sends fail.
int resetTcpSocket() {
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener, 1);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length);
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    int other = ::accept(listener, nullptr, nullptr);
    linger now{1, 0};
    ::setsockopt(other, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    ::close(other);
    ::close(listener);
    pollfd p{s, POLLIN, 0};
    ::poll(&p, 1, 2000);
    return s;
}

int unconnectedTcpSocket() { return ::socket(AF_INET, SOCK_STREAM, 0); }

std::string sendRecord(int32_t result) {
    std::string r(1, char(kJournalTagSocketSendTo));
    for (int i = 0; i < 4; ++i) r += char(uint32_t(result) >> 8 * i);
    return r;
}
std::string failedRecord(int code) {
    std::string r = sendRecord(plat::kSocketError) + char(kJournalTagSocketLastError);
    for (int i = 0; i < 4; ++i) r += char(uint32_t(code) >> 8 * i);
    return r;
}

}  // namespace

// A datagram of a batch that fails fails its buffer, and a reset fails its
// connection, as a send of its own did; a connection that can no longer
// send sends nothing more. The journal holds one sendto per datagram sent,
// then the error code of a failed one, as single sends wrote them.
TEST_F(UdpTransport, FailedBatchedDatagramsFailAsSingleSendsDid) {
    struct Case {
        const char* name;
        int (*socket)();  // in place of the server's; null: its own
        uint32_t statusA;
        int buffers[3];  // a1, a2, b1
        std::string journal;
    } cases[] = {
        {"sent", nullptr, idp_ConnStatus::OK,
         {idp_BufStatusValue::SENT, idp_BufStatusValue::SENT, idp_BufStatusValue::SENT},
         sendRecord(3) + sendRecord(4) + sendRecord(3)},
        {"reset", resetTcpSocket, idp_ConnStatus::DISCONNECTED,
         {idp_BufStatusValue::FAILED, idp_BufStatusValue::FAILED, idp_BufStatusValue::FAILED},
         failedRecord(plat::kWsaEconnreset) + failedRecord(plat::kWsaEconnaborted)},
        {"broken pipe", unconnectedTcpSocket, idp_ConnStatus::OK,
         {idp_BufStatusValue::FAILED, idp_BufStatusValue::FAILED, idp_BufStatusValue::FAILED},
         failedRecord(plat::kWsaEconnaborted) + failedRecord(plat::kWsaEconnaborted) +
             failedRecord(plat::kWsaEconnaborted)},
    };
    ScratchFolder scratch("udp-batch-failures");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        idp_UDPTransport host(kApp);
        int hostPort = idp_freeUdpPort();
        URL hostAt = address("127.0.0.1:" + std::to_string(hostPort));
        host.setMaxConnections(2);
        ASSERT_TRUE(host.listen(hostAt, 0));
        TwoPeers two(host, hostPort, hostAt);
        ASSERT_TRUE(two.ok);
        if (c.socket) {
            int replacement = c.socket();
            ASSERT_GE(::dup2(replacement, two.udp(0).socket), 0);
            ::close(replacement);
        }
        idp_Ref<idp_Buffer> buffers[3];
        std::string journal = scratch.file(std::string(c.name) + ".jrn");
        {
            idp_SendBatch batch;
            int k = 0;
            for (const char* text : {"a1", "a22", "b1"}) {
                buffers[k] = dataBuffer(*two.connection[text[0] - 'a'], text);
                two.connection[text[0] - 'a']->send(buffers[k++]);
            }
            ASSERT_TRUE(jopen(journal.c_str(), 1));
        }
        jclose();
        for (int k = 0; k < 3; ++k) EXPECT_EQ(buffers[k]->getStatus(), c.buffers[k]) << k;
        EXPECT_EQ(two.connection[0]->getStatus(), c.statusA);
        EXPECT_EQ(two.connection[1]->getStatus(), idp_ConnStatus::OK);
        std::ifstream in(journal, std::ios::binary);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), c.journal);
    }
}
