#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/wire/idp_transport_mgr.h"

namespace {

// A connection that only says whether it was destroyed.
struct StubConnection : idp_Connection {
    explicit StubConnection(std::vector<std::string>* log, std::string n) : log_(log), name(std::move(n)) {}
    ~StubConnection() override { log_->push_back("~" + name); }
    void connect() override {}
    void disconnect() override {}
    void send(idp_Ref<idp_Buffer>) override {}
    idp_Ref<idp_Buffer> receive() override { return nullptr; }
    void doneSending() override {}
    void getName(char*, int) override {}
    idp_Ref<idp_Buffer> newBuffer(int length) override { return idp_newBuffer(length); }
    wire_ObserverStatus getStatus() override { return idp_ConnStatus::OK; }
    bool attach(idp_Connection* below) override { return below == nullptr; }
    std::vector<std::string>* log_;
    std::string name;
};

// A transport that logs each call with the address it was given.
struct StubTransport : idp_Transport {
    StubTransport(std::vector<std::string>* log, std::string n) : log_(log), name(std::move(n)) {}
    ~StubTransport() override { log_->push_back("~" + name); }
    std::string seen(const URL& a) const {
        return std::string(a.address ? a.address : "-") + (a.transport ? "+t" : "");
    }
    bool listen(const URL& a, int) override {
        log_->push_back(name + ".listen " + seen(a));
        return listens;
    }
    void deafen(const URL& a) override { log_->push_back(name + ".deafen " + seen(a)); }
    idp_Connection* accept(const URL&) override {
        log_->push_back(name + ".accept");
        return incoming ? new StubConnection(log_, name + "-in") : nullptr;
    }
    idp_Connection* connect(const URL&) override {
        log_->push_back(name + ".connect");
        return outgoing ? new StubConnection(log_, name + "-out") : nullptr;
    }
    void poll() override { log_->push_back(name + ".poll"); }
    void setPassword(const char* p) override { log_->push_back(name + ".password " + (p ? p : "null")); }
    const char* getTypeName() override { return "stub"; }
    int getAddressLength() override { return 16; }

    std::vector<std::string>* log_;
    std::string name;
    bool listens = true;
    bool incoming = false;
    bool outgoing = true;
};

class TransportMgr : public ::testing::Test {
protected:
    TransportMgr() {
        local = new StubTransport(&log, "local");
        udp = new StubTransport(&log, "udp");
        idp_Transport* l[] = {local};
        idp_Transport* u[] = {udp};
        mgr->addGroup("local", l, 1);
        mgr->addGroup("udp", u, 1);
    }
    ~TransportMgr() override { delete mgr; }
    URL at(const char* transport, const char* scheme = "vorn2demo") {
        return URL::fromParts(scheme, "x", transport, "*:27777");
    }

    std::vector<std::string> log;
    idp_TransportMgr* mgr = new idp_TransportMgr("vorn2demo");
    StubTransport* local;
    StubTransport* udp;
};

using Log = std::vector<std::string>;

TEST_F(TransportMgr, SchemeAndGroupSelection) {
    EXPECT_FALSE(mgr->listen(at(nullptr, "VORN2DEMO"), 0));
    EXPECT_FALSE(mgr->listen(at(nullptr, nullptr), 0));
    EXPECT_FALSE(mgr->listen(at("UDP"), 0));
    EXPECT_TRUE(log.empty());

    EXPECT_TRUE(mgr->listen(at("udp"), 0));
    EXPECT_EQ(log, (Log{"udp.listen *:27777"}));  // the transport name is removed
    log.clear();
    EXPECT_TRUE(mgr->listen(at("*"), 0));
    EXPECT_EQ(log, (Log{"local.listen *:27777", "udp.listen *:27777"}));

    // One group failing is not a failure of the whole.
    local->listens = false;
    EXPECT_TRUE(mgr->listen(at(nullptr), 0));
    udp->listens = false;
    EXPECT_FALSE(mgr->listen(at(nullptr), 0));
    log.clear();
    mgr->deafen(at("local"));
    mgr->poll();
    EXPECT_EQ(log, (Log{"local.deafen *:27777", "local.poll", "udp.poll"}));
}

TEST_F(TransportMgr, AcceptKeepsOtherGroupsConnectionsPending) {
    local->incoming = true;
    EXPECT_EQ(mgr->accept(at("udp")), nullptr);
    EXPECT_EQ(log, (Log{"local.accept", "udp.accept"}));
    log.clear();
    idp_Connection* c = mgr->accept(at("local"));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(static_cast<StubConnection*>(c)->name, "local-in");
    // The pending one was handed out without asking the local transport again.
    EXPECT_EQ(log, (Log{"udp.accept"}));
    delete c;
}

TEST_F(TransportMgr, ConnectTriesGroupsInOrder) {
    idp_Connection* c = mgr->connect(at("*"));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(static_cast<StubConnection*>(c)->name, "local-out");
    EXPECT_EQ(log, (Log{"local.connect"}));
    delete c;
    log.clear();
    local->outgoing = false;
    c = mgr->connect(at(nullptr));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(static_cast<StubConnection*>(c)->name, "udp-out");
    EXPECT_EQ(log, (Log{"local.connect", "udp.connect"}));
    delete c;
    EXPECT_EQ(mgr->connect(at("none")), nullptr);
}

TEST_F(TransportMgr, PasswordLimitAndDestruction) {
    mgr->setPassword("pw");
    EXPECT_STREQ(mgr->getPassword(), "pw");
    mgr->setPassword(nullptr);
    EXPECT_STREQ(mgr->getPassword(), "");
    EXPECT_EQ(log, (Log{"local.password pw", "udp.password pw", "local.password null", "udp.password null"}));
    EXPECT_EQ(mgr->getMaxConnections(), 1);
    EXPECT_EQ(mgr->getAddressLength(), 16);
    EXPECT_STREQ(mgr->getTypeName(), "TransportManager");

    // A transport in two groups is destroyed once; a connection that was
    // accepted but never handed out goes before the transports.
    idp_Transport* both[] = {udp};
    mgr->addGroup("again", both, 1);
    local->incoming = true;
    EXPECT_EQ(mgr->accept(at("udp")), nullptr);
    log.clear();
    delete mgr;
    mgr = nullptr;
    EXPECT_EQ(log, (Log{"~local-in", "~local", "~udp"}));
}

TEST(Url, ParsesTheGamesAddressTexts) {
    URL u;
    ASSERT_TRUE(u.parse("vorn2demo://x@udp::*:27777"));
    EXPECT_STREQ(u.scheme, "vorn2demo");
    EXPECT_STREQ(u.user, "x");
    EXPECT_STREQ(u.transport, "udp");
    EXPECT_STREQ(u.address, "*:27777");
    EXPECT_EQ(u.path, nullptr);

    ASSERT_TRUE(u.parse("vorn2demo://player%20one@10.0.0.5:4000/lobby?q=1#top"));
    EXPECT_STREQ(u.user, "player one");
    EXPECT_EQ(u.transport, nullptr);
    EXPECT_STREQ(u.address, "10.0.0.5:4000");
    EXPECT_STREQ(u.path, "lobby");
    EXPECT_STREQ(u.query, "q=1");
    EXPECT_STREQ(u.fragment, "top");

    ASSERT_TRUE(u.parse("localhost:27777"));
    EXPECT_EQ(u.scheme, nullptr);
    EXPECT_STREQ(u.address, "localhost:27777");

    EXPECT_FALSE(u.parse("vorn2demo://x@udp::%zz"));
    EXPECT_FALSE(u.parse("vorn2demo://x@udp::a%00b"));
    EXPECT_FALSE(u.parse(nullptr));

    // A copy owns its own text.
    URL original;
    original.parse("vorn2demo://x@local::localhost:5");
    URL copy = original;
    original.parse("other://y@udp::1.2.3.4");
    EXPECT_STREQ(copy.scheme, "vorn2demo");
    EXPECT_STREQ(copy.address, "localhost:5");
    URL stripped = copy.withoutTransport();
    EXPECT_EQ(stripped.transport, nullptr);
    EXPECT_STREQ(stripped.user, "x");
    EXPECT_STREQ(stripped.address, "localhost:5");
}

}  // namespace

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "engine/wire/idp_mailslot_transport.h"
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

    // The playback runs in a child: a playback that runs past the end of
    // the recording ends its process. The UDP port is taken meanwhile, so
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

}  // namespace
