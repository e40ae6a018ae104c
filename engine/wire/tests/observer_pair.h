/*
 * Time runs in two forms that must move together: `now` in seconds for the links and ticks in the
 * global clock slots for the engine code. A datagram goes from an observer through its
 * MemoryTransport into a LossProxy, and `step` puts what is due into the other side's inbox before
 * either observer runs its frame. The clock scope is the pair's first member, so the slots are set
 * before the observers are built and restored after they are released.
 */
#pragma once
// Two observers joined by in-memory transport connections through a lossy,
// reordering link, on a test clock that the pair advances.
#include <deque>
#include <string>

#include "engine/runtime/clock.h"
#include "engine/wire/tests/loss_proxy.h"
#include "engine/wire/wire_observer.h"

// A buffer of the given message type holding `bytes`.
inline idp_Ref<idp_Buffer> bufferOf(uint32_t type, std::vector<uint8_t> bytes) {
    auto b = idp_newBuffer(static_cast<int>(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), static_cast<uint8_t*>(b->getData()));
    b->setType(static_cast<int>(type));
    return b;
}
inline std::vector<uint8_t> bytesOf(const idp_Ref<idp_Buffer>& b) {
    auto* p = static_cast<const uint8_t*>(b->getData());
    return std::vector<uint8_t>(p, p + b->getLength());
}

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
    // Scopes may nest if they end in reverse order, since each puts back what it found.
    ClockScope() {
        for (int i = 0; i < 3; ++i) saved_[i] = gClockSlots[i], gClockSlots[i] = &clock;
    }
    ~ClockScope() {
        for (int i = 0; i < 3; ++i) gClockSlots[i] = saved_[i];
    }
    // Adding 0.5 rounds to the nearest tick, so a product just short of a whole number is not cut
    // to the one below.
    void advance(double seconds) { clock.now += static_cast<u_Time>(seconds * 1000 + 0.5); }
    TestClock clock;

private:
    u_Clock* saved_[3];
};

// A transport connection whose datagrams go through a LossProxy.
class MemoryTransport : public idp_Connection {
public:
    // Keeps references to the proxy and the time, so both must outlive the transport.
    MemoryTransport(LossProxy& out, double& now) : out_(out), now_(now) {}
    void connect() override { status = wire_status::OK; }
    void disconnect() override { status = wire_status::DISCONNECTED; }
    uint32_t getStatus() override { return status; }
    void send(idp_Ref<idp_Buffer> b) override {
        auto* p = static_cast<const uint8_t*>(b->getData());
        // The buffer counts as sent whatever the proxy does with the bytes, so a loss does not
        // show here.
        b->setStatus(idp_BufStatusValue::SENT);
        out_.push(std::vector<uint8_t>(p, p + b->getLength()), b->getType(), now_);
    }
    idp_Ref<idp_Buffer> receive() override {
        if (inbox.empty()) return nullptr;
        auto& d = inbox.front();
        auto b = idp_newBuffer(static_cast<int>(d.data.size()));
        std::copy(d.data.begin(), d.data.end(), static_cast<uint8_t*>(b->getData()));
        b->setType(d.type);
        inbox.pop_front();
        return b;
    }
    void doneSending() override {}
    // This name turns up in the observer's log lines, which tests compare.
    void getName(char* out, int size) override { std::snprintf(out, size, "%s", "peer:27777"); }
    idp_Ref<idp_Buffer> newBuffer(int length) override { return idp_newHeadroomBuffer(length); }
    // Nothing can lie below this transport, so only null is accepted.
    bool attach(idp_Connection* below) override { return below == nullptr; }

    uint32_t status = wire_status::UNCONNECTED;
    std::deque<LossProxy::Datagram> inbox;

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
    // Clearing a flag stops that side's frames, but its inbox still fills.
    bool serverRuns = true, clientRuns = true;

    // Without loss both delay bounds are 0.01 s, which keeps datagrams in order; with loss they
    // spread to 0.1 s. The seeds differ by 7 so the two directions do not share one random
    // sequence. The pair takes over the count of an observer passed in.
    explicit ObserverPair(double loss = 0, uint64_t seed = 1, wire_Observer* s = nullptr, wire_Observer* c = nullptr)
        : toClient(loss, 0.01, loss > 0 ? 0.1 : 0.01, seed), toServer(loss, 0.01, loss > 0 ? 0.1 : 0.01, seed + 7),
          server(made(s ? s : new wire_Observer)), client(made(c ? c : new wire_Observer)) {
        serverLink = new MemoryTransport(toClient, now);
        clientLink = new MemoryTransport(toServer, now);
        serverLink->status = wire_status::OK; // accepted by the server's transport
        server->attach(serverLink);
        client->attach(clientLink);
        client->useClientConnectionSequence();
        server->setId(1);
        client->setId(1);
        server->setGreeting("server greeting");
        client->setGreeting("client greeting");
        server->setAppCode("SRVCODE1");
        client->setAppCode("CLICODE2");
    }
    ~ObserverPair() {
        // A test may release an observer early; it must then set the pointer to null.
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
    // Time moves first, then deliveries, then frames. On a clean link what one step of 0.05 s
    // sends is due after 0.01 s and so arrives in the next step.
    void step(double dt = 0.05) {
        now += dt;
        clocks.advance(dt);
        for (auto& d : toClient.due(now)) clientLink->inbox.push_back(std::move(d));
        for (auto& d : toServer.due(now)) serverLink->inbox.push_back(std::move(d));
        if (serverRuns) frame(server, dt);
        if (clientRuns) frame(client, dt);
    }
    // Tests the condition before each step and once after the last, so at most `frames` steps run.
    bool runUntil(bool (*done)(ObserverPair&), int frames) {
        for (int i = 0; i < frames; ++i) {
            if (done(*this)) return true;
            step();
        }
        return done(*this);
    }
    static bool bothOk(ObserverPair& p) {
        return p.server->status() == wire_status::OK && p.client->status() == wire_status::OK;
    }
};
