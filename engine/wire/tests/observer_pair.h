#pragma once
// Two observers joined by in-memory transport connections through a lossy,
// reordering link, on a test clock that the pair advances.
#include <deque>
#include <string>

#include "engine/runtime/clock.h"
#include "engine/wire/tests/loss_proxy.h"
#include "engine/wire/wire_observer.h"

class TestClock : public u_Clock {
public:
    TestClock() { ticksPerSecond = 1000, secondsPerTick = 0.001; }
    u_Time sample() override { return now; }
    bool init() override { return true; }
    u_Time now = 0;
};

// Puts the test clock into the three slots for its lifetime.
class ClockScope {
public:
    ClockScope() {
        for (int i = 0; i < 3; ++i) saved_[i] = gClockSlots[i], gClockSlots[i] = &clock;
    }
    ~ClockScope() {
        for (int i = 0; i < 3; ++i) gClockSlots[i] = saved_[i];
    }
    void advance(double seconds) { clock.now += static_cast<u_Time>(seconds * 1000 + 0.5); }
    TestClock clock;

private:
    u_Clock* saved_[3];
};

class MemoryTransport : public wire_ObserverTransport {
public:
    MemoryTransport(LossProxy& out, double& now) : out_(out), now_(now) {}
    void connect() override { status = wire_status::OK; }
    void disconnect() override { status = wire_status::DISCONNECTED; }
    uint32_t getStatus() override { return status; }
    bool isLocal() override { return false; }
    void send(std::vector<uint8_t>&& data, int type) override {
        ++packetsSent;
        if (!dead) out_.push(std::move(data), type, now_);
    }
    bool receive(std::vector<uint8_t>& data, int& type) override {
        if (inbox.empty()) return false;
        data = std::move(inbox.front().data);
        type = inbox.front().type;
        inbox.pop_front();
        return true;
    }
    void doneSending() override {}
    void getName(char* out, int size) override { std::snprintf(out, size, "%s", "peer:27777"); }

    uint32_t status = wire_status::UNCONNECTED;
    std::deque<LossProxy::Datagram> inbox;
    bool dead = false;
    size_t packetsSent = 0;

private:
    LossProxy& out_;
    double& now_;
};

// A new counted object: its first reference only makes it live, so the
// construction's count becomes the caller's.
template <class T>
T* made(T* p) {
    p->ref();
    return p;
}

struct ObserverPair {
    ClockScope clocks;
    double now = 0;
    LossProxy toClient, toServer;
    wire_Observer* server;
    wire_Observer* client;
    MemoryTransport* serverLink;
    MemoryTransport* clientLink;
    bool serverRuns = true, clientRuns = true;

    explicit ObserverPair(double loss = 0, uint64_t seed = 1, wire_Observer* s = nullptr, wire_Observer* c = nullptr)
        : toClient(loss, 0.01, loss > 0 ? 0.1 : 0.01, seed), toServer(loss, 0.01, loss > 0 ? 0.1 : 0.01, seed + 7),
          server(made(s ? s : new wire_Observer)), client(made(c ? c : new wire_Observer)) {
        auto sl = std::make_unique<MemoryTransport>(toClient, now);
        auto cl = std::make_unique<MemoryTransport>(toServer, now);
        serverLink = sl.get();
        clientLink = cl.get();
        sl->status = wire_status::OK; // accepted by the server's transport
        server->attach(std::move(sl));
        client->attach(std::move(cl));
        client->useClientConnectionSequence();
        server->setId(1);
        client->setId(1);
        server->setGreeting("server greeting");
        client->setGreeting("client greeting");
        server->setAppCode("SRVCODE1");
        client->setAppCode("CLICODE2");
    }
    ~ObserverPair() {
        if (server) server->deref();
        if (client) client->deref();
    }
    void connect() {
        server->connect();
        client->connect();
    }
    static void frame(wire_Observer* o, double dt) {
        o->beginFrame(dt);
        o->syncInbound();
        o->syncOutbound();
        o->endFrame(dt);
    }
    void step(double dt = 0.05) {
        now += dt;
        clocks.advance(dt);
        for (auto& d : toClient.due(now)) clientLink->inbox.push_back(std::move(d));
        for (auto& d : toServer.due(now)) serverLink->inbox.push_back(std::move(d));
        if (serverRuns) frame(server, dt);
        if (clientRuns) frame(client, dt);
    }
    bool runUntil(bool (*done)(ObserverPair&), int frames) {
        for (int i = 0; i < frames; ++i) {
            if (done(*this)) return true;
            step();
        }
        return done(*this);
    }
    static bool bothOk(ObserverPair& p) {
        return p.server->getStatus() == wire_status::OK && p.client->getStatus() == wire_status::OK;
    }
};
