#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/mailslots.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/sockets.h"
#include "tests/support/child_tests.h"

namespace {

TEST(Sockets, ErrorCodesAreTheSocketStyleOnes) {
    struct Case {
        int err;
        int code;
    } cases[] = {
        {ECONNABORTED, 10053}, {ECONNRESET, 10054}, {EISCONN, 10056}, {ENOTCONN, 10057},
        {ECONNREFUSED, 10061}, {EUSERS, 10068},     {EAGAIN, 10035},  {EMSGSIZE, 10040},
        {EADDRINUSE, 10048},   {ENOTSOCK, 10038},
    };
    for (const Case& c : cases) EXPECT_EQ(plat::socketErrorCode(c.err), c.code) << c.err;
}

// "localhost" and names under it are this machine whatever the resolver
// knows (a minimal system may have no hosts file).
TEST(Sockets, LocalhostIsLoopbackWithoutTheResolver) {
    for (const char* name : {"localhost", "LocalHost", "localhost.", "game.localhost", "a.b.LOCALHOST"}) {
        plat::HostRecord h;
        ASSERT_TRUE(plat::gethostbyname(name, h)) << name;
        EXPECT_EQ(h.addressType, plat::kAfInet) << name;
        EXPECT_EQ(h.addressLength, 4) << name;
        ASSERT_EQ(h.addresses.size(), 1u) << name;
        EXPECT_EQ(h.addresses[0], std::string("\x7f\0\0\x01", 4)) << name;
    }
    plat::HostRecord h;
    EXPECT_FALSE(plat::gethostbyname("notlocalhost.invalid", h));
}

struct Loopback {
    Loopback() {
        plat::wsaStartup(0x0101);
        for (int i = 0; i < 2; ++i) {
            s[i] = plat::socket(plat::kAfInet, plat::kSockDgram, plat::kIpProtoUdp);
            uint8_t a[16] = {2, 0, 0, 0, 127, 0, 0, 1};
            EXPECT_EQ(plat::bind(s[i], a, 16), 0);
            int n = 16;
            EXPECT_EQ(plat::getsockname(s[i], addr[i], &n), 0);
            EXPECT_EQ(n, 16);
            uint32_t on = 1;
            EXPECT_EQ(plat::ioctlsocket(s[i], plat::kFionbio, &on), 0);
        }
    }
    ~Loopback() {
        plat::closesocket(s[0]);
        plat::closesocket(s[1]);
        plat::wsaCleanup();
    }
    plat::Socket s[2];
    uint8_t addr[2][16];
};

TEST(Sockets, DatagramsThroughTheWindowsShapedCalls) {
    Loopback l;
    EXPECT_EQ(l.addr[0][0], 2);  // family, little-endian
    EXPECT_EQ(l.addr[0][4], 127);
    uint32_t pending = 7;
    ASSERT_EQ(plat::ioctlsocket(l.s[1], plat::kFionread, &pending), 0);
    EXPECT_EQ(pending, 0u);
    char buf[64];
    uint8_t from[16];
    int n = 16;
    EXPECT_EQ(plat::recvfrom(l.s[1], buf, sizeof buf, 0, from, &n), plat::kSocketError);
    EXPECT_EQ(plat::wsaGetLastError(), plat::kWsaEwouldblock);

    // An empty datagram still shows as pending; a too-large one is consumed
    // with its head and reported as too large.
    ASSERT_EQ(plat::sendto(l.s[0], buf, 0, 0, l.addr[1], 16), 0);
    ASSERT_EQ(plat::sendto(l.s[0], "0123456789", 10, 0, l.addr[1], 16), 10);
    ASSERT_EQ(plat::sendto(l.s[0], "abc", 3, 0, l.addr[1], 16), 3);
    plat::SocketSet read;
    read.count = 1;
    read.sockets[0] = l.s[1];
    plat::Timeout zero;
    EXPECT_EQ(plat::select(&read, nullptr, nullptr, &zero), 1);
    EXPECT_EQ(read.count, 1u);
    ASSERT_EQ(plat::ioctlsocket(l.s[1], plat::kFionread, &pending), 0);
    EXPECT_GT(pending, 0u);
    EXPECT_EQ(plat::recvfrom(l.s[1], buf, sizeof buf, 0, from, &n), 0);
    EXPECT_EQ(std::memcmp(from, l.addr[0], 16), 0);
    EXPECT_EQ(plat::recvfrom(l.s[1], buf, 4, 0, from, &n), plat::kSocketError);
    EXPECT_EQ(plat::wsaGetLastError(), plat::kWsaEmsgsize);
    EXPECT_EQ(std::string(buf, 4), "0123");
    EXPECT_EQ(plat::recvfrom(l.s[1], buf, sizeof buf, 0, from, &n), 3);

    EXPECT_EQ(plat::setsockopt(l.s[0], 0x1234, plat::kSoRcvBuf, &n, 4), plat::kSocketError);
    uint32_t dotted = 0;
    EXPECT_TRUE(plat::inetAddr("10.0.0.5", dotted));
    EXPECT_EQ(plat::inetNtoa(dotted), "10.0.0.5");
    EXPECT_FALSE(plat::inetAddr("10.0.0", dotted));
}

// Datagrams of one call go in their order, also past what one system call
// takes; the first that sendto would refuse ends the call with its error,
// and those before it are sent.
TEST(Sockets, SendtoEachSendsInOrderAndStopsAtTheFirstFailure) {
    Loopback l;
    // The receiver gets the first 20; the rest go to a port nobody holds,
    // which a datagram socket does not hear of.
    uint8_t unheard[16];
    std::memcpy(unheard, l.addr[1], 16);
    plat::Socket gone = plat::socket(plat::kAfInet, plat::kSockDgram, plat::kIpProtoUdp);
    uint8_t any[16] = {2, 0, 0, 0, 127, 0, 0, 1};
    plat::bind(gone, any, 16);
    int len = 16;
    plat::getsockname(gone, unheard, &len);
    plat::closesocket(gone);
    uint8_t nowhere[16] = {};  // family 0
    constexpr int kCount = 1100, kReceived = 20, kRefused = 1050;
    std::vector<std::string> texts;
    std::vector<plat::OutgoingDatagram> list(kCount);
    for (int i = 0; i < kCount; ++i) texts.push_back("datagram " + std::to_string(i));
    for (int i = 0; i < kCount; ++i) {
        list[size_t(i)].buffer = texts[size_t(i)].data();
        list[size_t(i)].length = int(texts[size_t(i)].size());
        list[size_t(i)].to = i == kRefused ? nowhere : i < kReceived ? l.addr[1] : unheard;
        list[size_t(i)].toLength = 16;
    }
    EXPECT_EQ(plat::sendtoEach(l.s[0], list.data(), kCount), kRefused + 1);
    EXPECT_EQ(list[kRefused].result, plat::kSocketError);
    EXPECT_EQ(list[kRefused].error, plat::kWsaEfault);
    EXPECT_EQ(plat::wsaGetLastError(), plat::kWsaEfault);
    EXPECT_EQ(plat::sendtoEach(l.s[0], list.data() + kRefused + 1, kCount - kRefused - 1),
              kCount - kRefused - 1);
    for (int i = 0; i < kCount; ++i) {
        if (i == kRefused) continue;
        EXPECT_EQ(list[size_t(i)].result, int(texts[size_t(i)].size())) << i;
    }
    char buf[64];
    uint8_t from[16];
    for (int i = 0; i < kReceived; ++i) {
        int n = 16;
        int got = plat::recvfrom(l.s[1], buf, sizeof buf, 0, from, &n);
        ASSERT_GT(got, 0) << i;
        EXPECT_EQ(std::string(buf, size_t(got)), texts[size_t(i)]);
    }
    int n = 16;
    EXPECT_EQ(plat::recvfrom(l.s[1], buf, sizeof buf, 0, from, &n), plat::kSocketError);
}

std::string slotName(int k) {
    return "\\\\.\\mailslot\\lurr\\" + std::to_string(700000 + plat::processId() % 100000 * 10 + k);
}

TEST(Mailslots, MessagesKeepBoundariesLimitAndOwner) {
    std::string name = slotName(0);
    plat::MailslotHandle r = plat::createMailslot(name.c_str(), 16);
    ASSERT_NE(r, plat::kInvalidMailslot);
    EXPECT_EQ(plat::createMailslot(name.c_str(), 16), plat::kInvalidMailslot);
    struct stat st;
    ASSERT_EQ(::stat(plat::nativePath(name.c_str()).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
    EXPECT_EQ(plat::mailslotOwner(name.c_str()), plat::processId());

    plat::MailslotHandle w = plat::openMailslot(name.c_str());
    ASSERT_NE(w, plat::kInvalidMailslot);
    uint32_t written = 0;
    EXPECT_TRUE(plat::writeMailslot(w, "first", 5, &written));
    EXPECT_EQ(written, 5u);
    EXPECT_FALSE(plat::writeMailslot(w, "seventeen bytes!!", 17, &written));
    EXPECT_TRUE(plat::writeMailslot(w, "second", 6, &written));

    uint32_t size = 0;
    uint32_t sender = 0;
    auto remember = [&](const uint8_t*, uint32_t, uint32_t pid) {
        sender = pid;
        return true;
    };
    ASSERT_TRUE(plat::mailslotInfo(r, &size, remember));
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(sender, plat::processId());
    // A refused message is gone before the reader sees it.
    ASSERT_TRUE(plat::mailslotInfo(r, &size, [](const uint8_t* d, uint32_t, uint32_t) { return d[0] != 'f'; }));
    EXPECT_EQ(size, 6u);
    char buf[16];
    uint32_t got = 0;
    ASSERT_TRUE(plat::readMailslot(r, buf, sizeof buf, &got));
    EXPECT_EQ(std::string(buf, got), "second");
    ASSERT_TRUE(plat::mailslotInfo(r, &size, nullptr));
    EXPECT_EQ(size, plat::kNoMessage);

    plat::closeMailslot(r);
    EXPECT_EQ(plat::mailslotOwner(name.c_str()), 0u);
    EXPECT_FALSE(plat::writeMailslot(w, "gone", 4, &written));
    EXPECT_EQ(plat::mailslotLastError(), plat::kMailslotHandleEof);
    plat::closeMailslot(w);
    EXPECT_EQ(plat::openMailslot(name.c_str()), plat::kInvalidMailslot);
}

TEST(Mailslots, ANameLeftByAnEndedProcessIsTakenOver) {
    std::string name = slotName(1);
    plat::Process p;
    // A child that creates the mailslot and dies without closing it.
    std::string cmd = childTestCommand(std::string(VORN_BIN_DIR) + "/platform_tests", "--gtest_filter=Mailslots.LeaveBehind");
    setenv("VORN_LEAVE_MAILSLOT", name.c_str(), 1);
    ASSERT_EQ(plat::startProcess(cmd.c_str(), p), 0);
    unsetenv("VORN_LEAVE_MAILSLOT");
    uint32_t child = uint32_t(p.pid);
    plat::waitProcess(p);
    EXPECT_EQ(plat::mailslotOwner(name.c_str()), child);
    plat::MailslotHandle r = plat::createMailslot(name.c_str(), 8192);
    ASSERT_NE(r, plat::kInvalidMailslot);
    EXPECT_EQ(plat::mailslotOwner(name.c_str()), plat::processId());
    plat::closeMailslot(r);
}

TEST(Mailslots, LeaveBehind) {
    const char* name = std::getenv("VORN_LEAVE_MAILSLOT");
    if (!name) GTEST_SKIP() << "runs only as the child of ANameLeftByAnEndedProcessIsTakenOver";
    ASSERT_NE(plat::createMailslot(name, 8192), plat::kInvalidMailslot);
    std::_Exit(0);
}

}  // namespace
