// The server's network tick with 1, 8 and 64 observers on loopback UDP and
// 1,000 objects that all change every tick: the server's time per tick and
// the bytes it sends per observer per second, beside the physical limits of
// the same output: sending the same datagrams through a bare loopback
// socket, and a memcpy of the same bytes. The processor times beside the
// wall times leave out what a loaded machine spent on other processes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/wire/idp_udp_transport.h"
#include "engine/wire/tests/idp_test_support.h"
#include "engine/wire/tests/wire_world_doubles.h"
#include "engine/wire/wire_object_factory.h"
#include "engine/wire/wire_observer.h"

namespace {

using wire_test::Thing;
using wire_test::ThingVersion;

constexpr const char* kApp = "vorn2bench";
constexpr int kObjects = 1000;
constexpr double kTick = 0.05;

URL at(int port) {
    static std::string text;
    text = "127.0.0.1:" + std::to_string(port);
    return URL::fromParts(kApp, "x", nullptr, text.c_str());
}

// Builds Things from their creation data, so that clients acknowledge.
class ThingFactory : public wire_ObjectFactory {
public:
    wire_Object* createObject(int, const uint8_t** cursor, const uint8_t* end, int) override {
        auto* t = new Thing;
        uint32_t v;
        ThingVersion* s = t->state();
        if (!readVarint32(cursor, end, v)) return t;
        s->position = unfoldSigned32(v);
        if (readVarint32(cursor, end, v)) s->health = unfoldSigned32(v);
        wire_Object* target;
        wire_readObjectRef(cursor, end, target);
        return t;
    }
};

// Counts what an observer hands its transport connection.
class CountingConnection : public idp_Connection {
public:
    explicit CountingConnection(idp_Connection* inner) : inner_(inner) {}
    void connect() override { inner_->connect(); }
    void disconnect() override { inner_->disconnect(); }
    void send(idp_Ref<idp_Buffer> b) override {
        bytes += uint64_t(b->getLength());
        ++packets;
        inner_->send(std::move(b));
    }
    idp_Ref<idp_Buffer> receive() override { return inner_->receive(); }
    void doneSending() override { inner_->doneSending(); }
    void getName(char* out, int size) override { inner_->getName(out, size); }
    idp_Ref<idp_Buffer> newBuffer(int length) override { return inner_->newBuffer(length); }
    wire_ObserverStatus getStatus() override { return inner_->getStatus(); }
    bool isLocal() override { return inner_->isLocal(); }
    bool attach(idp_Connection* below) override { return inner_->attach(below); }
    uint64_t bytes = 0, packets = 0;

private:
    std::unique_ptr<idp_Connection> inner_;
};

class BenchWorld : public wire_World {
public:
    wire_WorldObserver* createObserver() override { return nullptr; }
};

template <class T>
T* made(T* p) {
    p->ref();
    return p;
}

// A server world with its objects and `n` connected client observers.
struct Setup {
    wire_test::ClockScope clocks;
    BenchWorld server, clients;
    idp_UDPTransport serverTransport{kApp};
    std::vector<std::unique_ptr<idp_UDPTransport>> clientTransports;
    std::vector<wire_Observer*> serverSide, clientSide;
    std::vector<CountingConnection*> counted;
    std::vector<Thing*> things;
    uint64_t bytesSent = 0;
    int port = idp_freeUdpPort();

    void connectClient() {
        clientTransports.push_back(std::make_unique<idp_UDPTransport>(kApp));
        auto* o = made(new wire_Observer);
        o->attach(clientTransports.back()->connect(at(port)));
        o->useClientConnectionSequence();
        o->setWorld(&clients);
        o->setId(1);
        o->setBandwidth(40000, 40000);
        o->connect();
        clientSide.push_back(o);
    }

    bool start(int n) {
        if (!server.construct()) return false;
        server.setBandwidth(n * 20000, n * 20000);
        clients.factory = new ThingFactory;
        serverTransport.setMaxConnections(n);
        if (!serverTransport.listen(at(port), 0)) return false;
        for (int i = 0; i < kObjects; ++i) {
            auto* t = new Thing;
            t->state()->position = i;
            server.giveObject(t);
            things.push_back(t);
        }
        // Clients connect one after the other: the transport lets only a
        // few connections from one address be half open at a time.
        for (int frame = 0; frame < 4000; ++frame) {
            bool ok = int(serverSide.size()) == n;
            for (auto* o : clientSide) ok = ok && o->status() == wire_status::OK;
            for (auto* o : serverSide) ok = ok && o->status() == wire_status::OK;
            if (ok) return true;
            if (int(clientSide.size()) < n && clientSide.size() == serverSide.size() &&
                (clientSide.empty() || clientSide.back()->status() == wire_status::OK))
                connectClient();
            step();
            while (auto* c = serverTransport.accept(at(port))) {
                auto* o = made(new wire_Observer);
                counted.push_back(new CountingConnection(c));
                o->attach(counted.back());
                o->setWorld(&server);
                o->connect();
                server.addObserver(o);
                serverSide.push_back(o);
            }
        }
        return false;
    }
    ~Setup() {
        for (auto* o : clientSide) o->deref();
        for (auto* o : serverSide) o->deref();
        for (Thing* t : things) t->destroy();
        server.destroy();
        for (uint32_t i = clients.objectsBegin(); i < clients.objectsEnd(); i = clients.objectsNext(i))
            clients.getObject(i)->destroy();
        clients.delDeadObjects();
    }
    void change() {
        for (Thing* t : things) t->state()->position += 1;
    }
    // One tick; returns the server's seconds, and adds its processor
    // seconds (without the time the loaded machine ran something else).
    double step(double* cpu = nullptr) {
        clocks.clock.now += u_Time(kTick * 1000);
        std::clock_t cpuBegin = std::clock();
        auto begin = std::chrono::steady_clock::now();
        serverTransport.poll();
        server._updateElapsed();
        server.update();
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        if (cpu) *cpu += double(std::clock() - cpuBegin) / CLOCKS_PER_SEC;
        for (size_t i = 0; i < clientSide.size(); ++i) {
            clientTransports[i]->poll();
            wire_Observer* o = clientSide[i];
            o->beginFrame(kTick);
            o->syncInbound();
            o->syncOutbound();
            o->endFrame(kTick);
        }
        return seconds;
    }
};

uint64_t sentBytes(const Setup& s) {
    uint64_t n = 0;
    for (auto* c : s.counted) n += c->bytes;
    return n;
}
uint64_t sentPackets(const Setup& s) {
    uint64_t n = 0;
    for (auto* c : s.counted) n += c->packets;
    return n;
}

// Seconds to send `count` datagrams of `size` bytes from one bare loopback
// socket to another, and to read them back out; `cpu` gets the processor
// seconds.
double bareSend(int count, int size, double* cpu) {
    plat::wsaStartup(0x0101);
    plat::Socket from = plat::socket(plat::kAfInet, plat::kSockDgram, plat::kIpProtoUdp);
    plat::Socket to = plat::socket(plat::kAfInet, plat::kSockDgram, plat::kIpProtoUdp);
    uint8_t a[16] = {2, 0, 0, 0, 127, 0, 0, 1};
    plat::bind(to, a, 16);
    int n = 16;
    plat::getsockname(to, a, &n);
    uint32_t on = 1;
    plat::ioctlsocket(to, plat::kFionbio, &on);
    std::vector<char> data(size_t(size > 0 ? size : 1)), back(9000);
    std::clock_t cpuBegin = std::clock();
    auto begin = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        plat::sendto(from, data.data(), size, 0, a, 16);
        uint8_t who[16];
        int w = 16;
        plat::recvfrom(to, back.data(), int(back.size()), 0, who, &w);
    }
    double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    if (cpu) *cpu = double(std::clock() - cpuBegin) / CLOCKS_PER_SEC;
    plat::closesocket(from);
    plat::closesocket(to);
    plat::wsaCleanup();
    return t;
}

void ServerTick(benchmark::State& state) {
    const int n = int(state.range(0));
    Setup s;
    if (!s.start(n)) {
        state.SkipWithError("observers did not connect");
        return;
    }
    for (int i = 0; i < 40; ++i) s.change(), s.step(); // creations out of the way
    uint64_t before = sentBytes(s), packetsBefore = sentPackets(s);
    double serverSeconds = 0, serverCpu = 0;
    for (auto _ : state) {
        s.change();
        double t = s.step(&serverCpu);
        serverSeconds += t;
        state.SetIterationTime(t);
    }
    double ticks = double(state.iterations());
    double bytesPerTick = double(sentBytes(s) - before) / ticks;
    double packetsPerTick = double(sentPackets(s) - packetsBefore) / ticks;
    int packets = int(packetsPerTick + 0.5);
    double bareCpu = 0;
    double bare = packets > 0 ? bareSend(packets * 20, int(bytesPerTick / packetsPerTick), &bareCpu) / 20 : 0;
    bareCpu /= 20;
    // The same bytes copied once: the least a tick that produces them costs.
    std::vector<uint8_t> from(size_t(bytesPerTick) + 1), to(from.size());
    auto begin = std::chrono::steady_clock::now();
    for (int i = 0; i < 100; ++i) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
    }
    double copy = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count() / 100;
    state.counters["observers"] = n;
    state.counters["bytes_per_observer_per_s"] = bytesPerTick / n / kTick;
    state.counters["server_us_per_tick"] = serverSeconds / ticks * 1e6;
    state.counters["memcpy_us_per_tick"] = copy * 1e6;
    state.counters["bare_udp_us_per_tick"] = bare * 1e6;
    state.counters["server_cpu_us_per_tick"] = serverCpu / ticks * 1e6;
    state.counters["bare_udp_cpu_us_per_tick"] = bareCpu * 1e6;
    state.counters["ratio_to_bare_udp"] = bare > 0 ? (serverSeconds / ticks) / bare : 0;
    state.counters["packets_per_tick"] = packetsPerTick;
}
BENCHMARK(ServerTick)->Arg(1)->Arg(8)->Arg(64)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
BENCHMARK_MAIN();
