#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/wire/idp_mailslot_transport.h"
#include "engine/wire/idp_sockets.h"
#include "engine/wire/idp_transport_mgr.h"
#include "engine/wire/idp_udp_transport.h"
#include "engine/wire/tests/idp_test_support.h"
#include "platform/process.h"
#include "tests/support/scratch_folder.h"
#include "vorn2/journal.h"

namespace {

// One session over both transports through a manager, on the real clocks:
// a client connects over each, then both sides trade three buffers. Every
// decision comes from journaled values, so a playback takes the same path.
// Returns what each side saw.
std::string session(int port, uint32_t number) {
    std::string log;
    idp_TransportMgr server("vorn2demo");
    idp_TransportMgr client("vorn2demo");
    for (idp_TransportMgr* m : {&server, &client}) {
        idp_Transport* local[] = {new idp_MailSlotTransport("vorn2demo")};
        idp_Transport* udp[] = {new idp_UDPTransport("vorn2demo")};
        m->addGroup("local", local, 1);
        m->addGroup("udp", udp, 1);
    }
    server.setMaxConnections(2);
    server.setPassword("pw");
    client.setPassword("pw");
    std::string udpAt = "127.0.0.1:" + std::to_string(port);
    std::string localAt = "localhost:" + std::to_string(number);
    URL listenUdp = URL::fromParts("vorn2demo", "x", "udp", udpAt.c_str());
    URL listenLocal = URL::fromParts("vorn2demo", "x", "local", localAt.c_str());
    if (!server.listen(listenUdp, 0) || !server.listen(listenLocal, 0)) return "no listen";

    std::unique_ptr<idp_Connection> out[2] = {
        std::unique_ptr<idp_Connection>(client.connect(listenUdp)),
        std::unique_ptr<idp_Connection>(client.connect(listenLocal))};
    if (!out[0] || !out[1]) return "no connect";
    for (auto& c : out) c->connect();
    std::unique_ptr<idp_Connection> in[2];
    int received[2] = {0, 0};
    int answered[2] = {0, 0};
    for (int frame = 0; frame < 20000; ++frame) {
        server.poll();
        client.poll();
        for (URL* at : {&listenUdp, &listenLocal}) {
            if (idp_Connection* c = server.accept(*at)) {
                int k = c->isLocal() && at == &listenLocal ? 1 : 0;
                in[k].reset(c);
                log += "accepted " + std::to_string(k) + "\n";
            }
        }
        bool done = true;
        for (int k = 0; k < 2; ++k) {
            if (in[k] && answered[k] < 3) {
                idp_Ref<idp_Buffer> b = in[k]->newBuffer(6);
                b->setType(idp_BufType::DATA);
                std::memcpy(b->getData(), "ping", 4);
                static_cast<uint8_t*>(b->getData())[4] = uint8_t('0' + k);
                static_cast<uint8_t*>(b->getData())[5] = uint8_t('0' + answered[k]);
                in[k]->send(b);
                ++answered[k];
            }
            while (idp_Ref<idp_Buffer> b = out[k]->receive()) {
                log += "client " + std::to_string(k) + " got " +
                       std::string(static_cast<const char*>(b->getData()), size_t(b->getLength())) + "\n";
                ++received[k];
            }
            out[k]->doneSending();
            done = done && received[k] == 3;
        }
        if (done) break;
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    for (int k = 0; k < 2; ++k) {
        char status[16];
        std::snprintf(status, sizeof status, "%08X", out[k]->getStatus());
        log += std::string("status ") + status + "\n";
    }
    return log;
}

TEST(TransportJournal, RecordedSessionReplaysWithoutANetwork) {
    ScratchFolder scratch("transport-journal");
    std::string folder = scratch.path();
    std::string journal = folder + "/session.jrn";
    int port = idp_freeUdpPort();
    uint32_t number = 300000 + plat::processId() % 100000;

    ASSERT_TRUE(jopen(journal.c_str(), 1));
    std::string recorded = session(port, number);
    jclose();
    EXPECT_NE(recorded.find("client 0 got ping02"), std::string::npos) << recorded;
    EXPECT_NE(recorded.find("client 1 got ping12"), std::string::npos) << recorded;

    // The playback runs in a child, with the UDP port taken meanwhile, so
    // a real socket call would show.
    plat::wsaStartup(0x0101);
    plat::Socket blocker = plat::socket(plat::kAfInet, plat::kSockDgram, plat::kIpProtoUdp);
    uint8_t a[16] = {2, 0, uint8_t(port >> 8), uint8_t(port), 127, 0, 0, 1};
    ASSERT_EQ(plat::bind(blocker, a, 16), 0);
    std::string replayFile = folder + "/replayed.txt";
    pid_t child = ::fork();
    if (child == 0) {
        std::string replayed = "journal did not open";
        if (jopen(journal.c_str(), 0)) replayed = session(port, number);
        std::ofstream(replayFile) << replayed;
        _exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    plat::closesocket(blocker);
    plat::wsaCleanup();
    std::ifstream in(replayFile);
    std::string replayed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(replayed, recorded);
}

// A socket record the call cannot take ends the playback as damaged; the
// call fails without writing past what the caller gave it, and the run goes
// on to the end of its frame.
TEST(TransportJournal, ADamagedSocketRecordEndsThePlaybackAndFailsTheCall) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"recvfrom beyond its buffer", std::string("\x2a\x64\0\0\0", 5) + std::string(100, 'x')},
        {"host record address length", std::string("\x32\x01\0\0\0\0\0\0\0\0\x02\0\x11\0", 14)},
    };
    ScratchFolder scratch("transport-journal-damage");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string journal = scratch.file("damaged.jrn");
        std::ofstream(journal, std::ios::binary) << c.bytes;
        ASSERT_TRUE(jopen(journal.c_str(), 0));
        testing::internal::CaptureStdout();
        char buffer[9] = "--------";
        uint8_t from[16] = {};
        int fromLength = 16;
        plat::HostRecord host;
        const bool failed = c.bytes[0] == 0x2a
                                ? idp_ws::recvfrom(3, buffer, 8, from, &fromLength) == plat::kSocketError
                                : !idp_ws::gethostbyname("peer", host);
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(failed);
        EXPECT_EQ(std::string(buffer), "--------");
        EXPECT_TRUE(host.addresses.empty());
        EXPECT_EQ(jplaybackEnd(), kPlaybackDamaged);
        EXPECT_NE(log.find(std::string("journal playback ended: ") + c.what), std::string::npos) << log;
        jclose();
    }
}

}  // namespace
