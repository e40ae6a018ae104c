#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/wire/idp_mailslot_transport.h"
#include "engine/wire/idp_mailslots.h"
#include "engine/wire/tests/idp_test_support.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "tests/support/child_tests.h"

namespace {

constexpr const char* kApp = "vorn2demo";

URL address(const std::string& text, const char* transport = nullptr) {
    return URL::fromParts(kApp, "x", transport, text.c_str());
}

// A mailslot number of this test process that no other test run shares.
uint32_t uniqueNumber(uint32_t offset) { return 100000 + (plat::processId() % 100000) * 10 + offset; }

std::string text(const idp_Ref<idp_Buffer>& b) {
    return std::string(static_cast<const char*>(b->getData()), size_t(b->getLength()));
}

void sendText(idp_Connection& c, const std::string& s) {
    idp_Ref<idp_Buffer> b = c.newBuffer(int(s.size()));
    b->setType(idp_BufType::DATA);
    std::memcpy(b->getData(), s.data(), s.size());
    c.send(b);
}

// A raw message onto a mailslot: sender number, type byte, body.
bool writeRaw(uint32_t to, uint32_t sender, uint8_t type, const std::string& body) {
    plat::MailslotHandle h = plat::openMailslot(idp_ms::name(to).c_str());
    if (h == plat::kInvalidMailslot) return false;
    std::string m(5, '\0');
    for (int i = 0; i < 4; ++i) m[size_t(i)] = char(sender >> (8 * i));
    m[4] = char(type);
    m += body;
    uint32_t written = 0;
    bool ok = plat::writeMailslot(h, m.data(), uint32_t(m.size()), &written);
    plat::closeMailslot(h);
    return ok;
}

class MailSlotTransport : public ::testing::Test {
protected:
    void frame(idp_Connection* c) {
        server.poll();
        clientSide.poll();
        if (c) c->doneSending();
    }

    idp_TestClock clock;
    idp_MailSlotTransport server{kApp};
    idp_MailSlotTransport clientSide{kApp};
    uint32_t number = uniqueNumber(0);
    std::string at = "localhost:" + std::to_string(number);
};

TEST_F(MailSlotTransport, HandshakeAndDataInOneProcess) {
    server.setMaxConnections(1);
    server.setPassword("pw");
    clientSide.setPassword("pw");
    ASSERT_TRUE(server.listen(address(at), 0));
    std::unique_ptr<idp_Connection> client(clientSide.connect(address(at)));
    ASSERT_TRUE(client);
    client->connect();
    std::unique_ptr<idp_Connection> accepted;
    ASSERT_TRUE(idp_runFrames([&] {
        frame(client.get());
        if (!accepted) accepted.reset(server.accept(address(at)));
        return accepted && client->getStatus() == idp_ConnStatus::OK;
    }));
    EXPECT_TRUE(accepted->isLocal());
    // The server knows the process that connected: this one.
    EXPECT_EQ(accepted->peerProcess(), plat::processId());
    char name[8];
    accepted->getName(name, 6);
    EXPECT_STREQ(name, "local");
    // The name is cut to leave room for its ending zero; a buffer of
    // exactly the given size lets the sanitizer see a write past it.
    for (const auto& [size, expected] : {std::pair<int, const char*>{1, ""}, {9, "localhos"}, {10, "localhost"}}) {
        std::vector<char> exact(size_t(size), 'x');
        accepted->getName(exact.data(), size);
        EXPECT_STREQ(exact.data(), expected) << size;
    }

    sendText(*client, "up");
    sendText(*accepted, "down");
    idp_Ref<idp_Buffer> up, down;
    ASSERT_TRUE(idp_runFrames([&] {
        frame(client.get());
        if (!up) up = accepted->receive();
        if (!down) down = client->receive();
        return up && down;
    }));
    EXPECT_EQ(text(up), "up");
    EXPECT_EQ(text(down), "down");
    EXPECT_EQ(down->getStatus(), idp_BufStatusValue::RECEIVED);

    // A second connection of this process to the same server would share
    // its peer number on our endpoint: refused.
    std::unique_ptr<idp_Connection> second(clientSide.connect(address(at)));
    EXPECT_FALSE(second);
}

TEST_F(MailSlotTransport, LimitZeroAnswersFullAndIgnoresARepeat) {
    server.setMaxConnections(0);
    ASSERT_TRUE(server.listen(address(at), 0));
    std::unique_ptr<idp_Connection> client(clientSide.connect(address(at)));
    ASSERT_TRUE(client);
    client->connect();
    ASSERT_TRUE(idp_runFrames([&] {
        frame(client.get());
        return client->getStatus() == idp_ConnStatus::SERVER_FULL;
    }));
    EXPECT_FALSE(server.accept(address(at)));

    // The same sender asks again at once: ignored for 2 seconds; its retry
    // after 3 seconds gets through.
    client.reset();
    server.setMaxConnections(1);
    client.reset(clientSide.connect(address(at)));
    client->connect();
    idp_runFrames([&] { frame(client.get()); return false; }, 0.05);
    EXPECT_FALSE(server.accept(address(at)));
    EXPECT_EQ(client->getStatus(), idp_ConnStatus::AWAIT_REPLY);
    clock.advance(3.0);
    std::unique_ptr<idp_Connection> accepted;
    ASSERT_TRUE(idp_runFrames([&] {
        frame(client.get());
        if (!accepted) accepted.reset(server.accept(address(at)));
        return accepted && client->getStatus() == idp_ConnStatus::OK;
    }));
}

TEST_F(MailSlotTransport, AddressesAndListenCounts) {
    struct Case {
        URL url;
        bool listens;
        bool connects;
    } cases[] = {
        {address("localhost:" + std::to_string(number)), true, true},
        {address("LOCALHOST:" + std::to_string(number)), true, false},
        {address("127.0.0.1:" + std::to_string(number)), true, false},
        {address("localhost:0"), false, false},
        {address("localhost:abc"), false, false},
        {address("localhost:99999999999"), false, false},
        {address("localhost:" + std::to_string(number), "MailSlot"), true, true},
        {address("localhost:" + std::to_string(number), "udp"), false, false},
        {URL::fromParts("other", nullptr, nullptr, ("localhost:" + std::to_string(number)).c_str()), false,
         false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(server.listen(c.url, 0), c.listens) << c.url.address;
        if (c.listens) {
            std::unique_ptr<idp_Connection> conn(clientSide.connect(c.url));
            EXPECT_EQ(bool(conn), c.connects) << c.url.address;
            server.deafen(c.url);
        }
    }
    // Two listens make one mailslot; the second deafen removes it.
    ASSERT_TRUE(server.listen(address(at), 0));
    ASSERT_TRUE(server.listen(address(at), 0));
    server.deafen(address(at));
    EXPECT_EQ(plat::mailslotOwner(idp_ms::name(number).c_str()), plat::processId());
    server.deafen(address(at));
    EXPECT_EQ(plat::mailslotOwner(idp_ms::name(number).c_str()), 0u);
    // No colon: the default number.
    uint32_t owner = plat::mailslotOwner(idp_ms::name(27777).c_str());
    if (owner == 0) {
        ASSERT_TRUE(server.listen(address("localhost"), 0));
        EXPECT_EQ(plat::mailslotOwner(idp_ms::name(27777).c_str()), plat::processId());
        server.deafen(address("localhost:27777"));
    }
}

// Whether a reply came to a raw mailslot within a few polls.
bool replied(idp_MailSlotTransport& server, plat::MailslotHandle raw) {
    uint32_t size = plat::kNoMessage;
    idp_runFrames(
        [&] {
            server.poll();
            return plat::mailslotInfo(raw, &size, nullptr) && size != plat::kNoMessage;
        },
        0.2);
    if (size == plat::kNoMessage) return false;
    uint8_t m[64];
    uint32_t n = 0;
    plat::readMailslot(raw, m, sizeof m, &n);
    return n == 17 && m[4] == idp_BufType::OPEN;
}

TEST_F(MailSlotTransport, DropsMessagesOutsideTheRules) {
    server.setMaxConnections(5);
    ASSERT_TRUE(server.listen(address(at), 0));
    uint32_t mine[3] = {uniqueNumber(3), uniqueNumber(4), uniqueNumber(5)};
    plat::MailslotHandle raw[3];
    for (int i = 0; i < 3; ++i) raw[i] = plat::createMailslot(idp_ms::name(mine[i]).c_str(), 8192);
    std::string request("\x00\x00\x00\x01", 4);
    request += std::string(8, '\0');

    // Too short, an open request of the wrong size: no answer.
    ASSERT_TRUE(writeRaw(number, mine[0], 0x02, ""));
    ASSERT_TRUE(writeRaw(number, mine[0], 0x02, request.substr(0, 11)));
    EXPECT_FALSE(replied(server, raw[0]));
    ASSERT_TRUE(writeRaw(number, mine[0], 0x02, request));
    EXPECT_TRUE(replied(server, raw[0]));

    // Another process that names our mailslot as its own is not believed.
    std::string slot = plat::nativePath(idp_ms::name(number).c_str());
    std::string forge = "python3 -c \"import socket,struct,sys; s=socket.socket(socket.AF_UNIX, "
                        "socket.SOCK_DGRAM); s.sendto(struct.pack('<IB', int(sys.argv[2]), 2) + "
                        "bytes([0,0,0,1]) + bytes(8), sys.argv[1])\" ";
    ASSERT_EQ(std::system((forge + slot + " " + std::to_string(mine[1])).c_str()), 0);
    EXPECT_FALSE(replied(server, raw[1]));
    ASSERT_TRUE(writeRaw(number, mine[1], 0x02, request));
    EXPECT_TRUE(replied(server, raw[1]));
    for (plat::MailslotHandle h : raw) plat::closeMailslot(h);
}

// The peer process of the two-process test: a server that echoes.
TEST(MailSlotPeer, EchoServer) {
    const char* n = std::getenv("VORN_MAILSLOT_PEER");
    if (!n) GTEST_SKIP() << "runs only as the peer of TwoProcesses";
    const char* limit = std::getenv("VORN_MAILSLOT_LIMIT");
    const char* seconds = std::getenv("VORN_MAILSLOT_SECONDS");
    idp_MailSlotTransport server(kApp);
    server.setMaxConnections(limit ? std::atoi(limit) : 1);
    URL at = address(std::string("localhost:") + n);
    ASSERT_TRUE(server.listen(at, 0));
    std::unique_ptr<idp_Connection> c;
    idp_runFrames(
        [&] {
            server.poll();
            if (!c) c.reset(server.accept(at));
            if (!c) return false;
            while (idp_Ref<idp_Buffer> b = c->receive()) {
                if (text(b) == "bye") return true;
                sendText(*c, "echo:" + text(b));
            }
            return false;
        },
        seconds ? std::atof(seconds) : 10.0);
}

int runPeer(uint32_t n, int limit, double seconds, const std::function<void()>& body) {
    setenv("VORN_MAILSLOT_PEER", std::to_string(n).c_str(), 1);
    setenv("VORN_MAILSLOT_LIMIT", std::to_string(limit).c_str(), 1);
    setenv("VORN_MAILSLOT_SECONDS", std::to_string(seconds).c_str(), 1);
    plat::Process p;
    std::string cmd = childTestCommand(std::string(VORN_BIN_DIR) + "/wire_tests", "--gtest_filter=MailSlotPeer.EchoServer");
    int rc = plat::startProcess(cmd.c_str(), p);
    unsetenv("VORN_MAILSLOT_PEER");
    unsetenv("VORN_MAILSLOT_LIMIT");
    unsetenv("VORN_MAILSLOT_SECONDS");
    if (rc != 0) return -1;
    idp_runFrames([&] { return plat::mailslotOwner(idp_ms::name(n).c_str()) == uint32_t(p.pid); });
    body();
    return plat::waitProcess(p);
}

TEST(MailSlotTwoProcesses, ExchangeBuffersBothWays) {
    idp_MailSlotTransport client(kApp);
    uint32_t n = uniqueNumber(1);
    URL at = address("localhost:" + std::to_string(n));
    std::string echoed;
    int rc = runPeer(n, 1, 10.0, [&] {
        std::unique_ptr<idp_Connection> c(client.connect(at));
        ASSERT_TRUE(c);
        c->connect();
        ASSERT_TRUE(idp_runFrames([&] {
            client.poll();
            c->doneSending();
            return c->getStatus() == idp_ConnStatus::OK;
        }));
        sendText(*c, "ping");
        idp_runFrames([&] {
            client.poll();
            idp_Ref<idp_Buffer> b = c->receive();
            if (b) echoed = text(b);
            return bool(b);
        });
        sendText(*c, "bye");
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(echoed, "echo:ping");
}

TEST(MailSlotTwoProcesses, LimitZeroAnswersFull) {
    idp_MailSlotTransport client(kApp);
    uint32_t n = uniqueNumber(2);
    URL at = address("localhost:" + std::to_string(n));
    int rc = runPeer(n, 0, 1.0, [&] {
        std::unique_ptr<idp_Connection> c(client.connect(at));
        ASSERT_TRUE(c);
        c->connect();
        EXPECT_TRUE(idp_runFrames([&] {
            client.poll();
            c->doneSending();
            return c->getStatus() == idp_ConnStatus::SERVER_FULL;
        }));
    });
    EXPECT_EQ(rc, 0);
}

}  // namespace

// A sender whose request was accepted but whose connection nobody accepts
// floods data: its connection keeps a bounded queue, and it goes after a
// while.
TEST_F(MailSlotTransport, ConnectionNotYetAcceptedIsBoundedAndTimesOut) {
    server.setMaxConnections(4);
    ASSERT_TRUE(server.listen(address(at), 0));
    uint32_t mine[2] = {uniqueNumber(6), uniqueNumber(7)};
    plat::MailslotHandle raw[2];
    for (int i = 0; i < 2; ++i) raw[i] = plat::createMailslot(idp_ms::name(mine[i]).c_str(), 8192);
    std::string request("\x00\x00\x00\x01", 4);
    request += std::string(8, '\0');
    ASSERT_TRUE(writeRaw(number, mine[0], 0x02, request));
    ASSERT_TRUE(replied(server, raw[0]));
    testing::internal::CaptureStdout();
    int sent = 0;
    for (int round = 0; round < 400; ++round) {
        for (int i = 0; i < 5; ++i) sent += writeRaw(number, mine[0], 0x01, "x");
        server.poll();
    }
    std::string log = testing::internal::GetCapturedStdout();
    std::unique_ptr<idp_Connection> c(server.accept(address(at)));
    ASSERT_TRUE(c);
    auto& slot = static_cast<idp_MailSlotConnection&>(*c);
    EXPECT_EQ(slot.receiveQueue.size(), idp_MailSlotConnection::kMaxReceiveQueue) << sent << " sent";
    EXPECT_GT(slot.dropped, 0u);
    EXPECT_NE(log.find("is full, dropping"), std::string::npos) << log;

    ASSERT_TRUE(writeRaw(number, mine[1], 0x02, request));
    ASSERT_TRUE(replied(server, raw[1]));
    clock.advance(idp_kPendingSeconds + 1);
    testing::internal::CaptureStdout();
    server.poll();
    log = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(server.accept(address(at)));
    EXPECT_NE(log.find("was not accepted within"), std::string::npos) << log;
    for (plat::MailslotHandle h : raw) plat::closeMailslot(h);
}
