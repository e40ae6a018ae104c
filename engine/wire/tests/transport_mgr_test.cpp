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

}  // namespace
