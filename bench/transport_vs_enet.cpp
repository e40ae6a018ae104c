// One UDP transport connection on loopback against plain sockets doing the
// same datagram exchange, and against ENet doing the same round trips:
// round trips per second and bytes per second. Also a server tick's sends,
// one system call each against one batch.
#include <benchmark/benchmark.h>
#include <enet/enet.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/wire/idp_udp_transport.h"

namespace {

// Each benchmark builds its peers in a fixture before the timed loop, and its own thread then
// plays both ends of the exchange. The receiving side is polled in a busy loop until the data is
// there, so the figures hold no sleeps or thread switches of the benchmark's making. The loops
// have no timeout and resend nothing, so each relies on its datagrams arriving. Pair, RawPair and
// EnetPair are interchangeable peers for the round trips, while Fanout times the sends alone. Byte
// counts cover the payload only, so the peers can be compared at equal sizes.
constexpr const char* kApp = "benchapp";

// Binds a throwaway socket to port 0, which makes the system pick a port, reads the choice back
// and closes the socket, so that the server can bind the same number.
int freePort() {
    plat::Socket s = plat::socket(plat::kAfInet, plat::kSockDgram, plat::kIpProtoUdp);
    // A raw IPv4 socket address: the family in the first two bytes, then the port, zero here, then
    // 127.0.0.1.
    uint8_t a[16] = {2, 0, 0, 0, 127, 0, 0, 1};
    plat::bind(s, a, 16);
    int n = 16;
    plat::getsockname(s, a, &n);
    plat::closesocket(s);
    // The port is in network order, high byte first: bytes 195 and 80 give 195 * 256 + 80 = 50000.
    return a[2] << 8 | a[3];
}

// A connected pair of transport connections.
struct Pair {
    Pair() {
        // Has to come before freePort, which already opens a socket.
        plat::wsaStartup(0x0101);
        std::string at = "127.0.0.1:" + std::to_string(freePort());
        url = URL::fromParts(kApp, nullptr, nullptr, at.c_str());
        server.listen(url, 0);
        client.reset(clientSide.connect(url));
        client->connect();
        // Nothing else drives the two transports, so both are polled by hand in turn until the
        // client reports OK. The accept is tried again on each turn until it yields a connection;
        // from then on one byte a turn goes back to the client.
        while (client->getStatus() != idp_ConnStatus::OK) {
            server.poll();
            clientSide.poll();
            client->doneSending();
            if (!accepted) accepted.reset(server.accept(url));
            if (accepted) accepted->send(buffer(*accepted, 1));
        }
        // Throws away the one-byte buffers received during the handshake, which would otherwise be
        // taken for echoes in the timed loop.
        while (client->receive()) {}
    }
    ~Pair() { plat::wsaCleanup(); }
    // Makes a new filled buffer from the connection that will send it. The timed loops call this
    // for every send, so allocation and fill are part of the transport's figure.
    static idp_Ref<idp_Buffer> buffer(idp_Connection& c, int size) {
        idp_Ref<idp_Buffer> b = c.newBuffer(size);
        b->setType(idp_BufType::DATA);
        std::memset(b->getData(), 0x5A, size_t(size));
        return b;
    }

    URL url;
    idp_UDPTransport server{kApp};
    idp_UDPTransport clientSide{kApp};
    // The connections are declared after the transports and so are destroyed before them.
    std::unique_ptr<idp_Connection> client;
    std::unique_ptr<idp_Connection> accepted;
};

// Two plain non-blocking sockets on loopback.
struct RawPair {
    RawPair() {
        plat::wsaStartup(0x0101);
        for (int i = 0; i < 2; ++i) {
            s[i] = plat::socket(plat::kAfInet, plat::kSockDgram, plat::kIpProtoUdp);
            uint8_t a[16] = {2, 0, 0, 0, 127, 0, 0, 1};
            plat::bind(s[i], a, 16);
            int n = 16;
            plat::getsockname(s[i], a, &n);
            std::memcpy(addr[i], a, 16);
            uint32_t on = 1;
            // Non-blocking, so that receive returns at once when nothing has arrived and the
            // caller can spin.
            plat::ioctlsocket(s[i], plat::kFionbio, &on);
            // 128 KiB holds a whole throughput batch: 8 datagrams of 8001 bytes are 64008 bytes.
            int size = 131072;
            plat::setsockopt(s[i], plat::kSolSocket, plat::kSoRcvBuf, &size, 4);
            plat::setsockopt(s[i], plat::kSolSocket, plat::kSoSndBuf, &size, 4);
        }
    }
    ~RawPair() {
        plat::closesocket(s[0]);
        plat::closesocket(s[1]);
        plat::wsaCleanup();
    }
    // The other socket is always the target: from 0 sends to addr[1], from 1 to addr[0].
    void send(int from, const void* data, int n) { plat::sendto(s[from], data, n, 0, addr[1 - from], 16); }
    // Returns the datagram's length, or zero or less when there is nothing to read, which the
    // callers take as "try again". The address length is set anew for each call because recvfrom
    // writes to it.
    int receive(int at, void* data, int n) {
        uint8_t from[16];
        int len = 16;
        return plat::recvfrom(s[at], data, n, 0, from, &len);
    }
    plat::Socket s[2];
    uint8_t addr[2][16];
};

void BM_TransportRoundTrip(benchmark::State& state) {
    Pair p;
    int size = int(state.range(0));
    for (auto _ : state) {
        p.client->send(Pair::buffer(*p.client, size));
        idp_Ref<idp_Buffer> b;
        while (!(b = p.accepted->receive())) p.server.poll();
        // The echo is copied into a buffer of the answering connection, so this side pays for an
        // allocation and a copy that the raw socket loop, sending its input array straight back,
        // does not.
        idp_Ref<idp_Buffer> echo = p.accepted->newBuffer(b->getLength());
        std::memcpy(echo->getData(), b->getData(), size_t(b->getLength()));
        echo->setType(b->getType());
        p.accepted->send(echo);
        while (!p.client->receive()) p.clientSide.poll();
    }
    state.SetItemsProcessed(state.iterations());
    // The payload crosses twice: at size 64 an iteration counts 128 bytes.
    state.SetBytesProcessed(state.iterations() * 2 * size);
}
BENCHMARK(BM_TransportRoundTrip)->Arg(32)->Arg(64)->Arg(1024);

void BM_RawSocketRoundTrip(benchmark::State& state) {
    RawPair p;
    int size = int(state.range(0)) + 1;  // the transport's type byte
    std::string out(size_t(size), 'x');
    char in[9000];
    for (auto _ : state) {
        p.send(0, out.data(), size);
        while (p.receive(1, in, sizeof in) <= 0) {}
        p.send(1, in, size);
        while (p.receive(0, in, sizeof in) <= 0) {}
    }
    state.SetItemsProcessed(state.iterations());
    // The extra byte is sent but not counted, so Arg(32) sends 33 bytes and reports 32 each way.
    state.SetBytesProcessed(state.iterations() * 2 * (size - 1));
}
BENCHMARK(BM_RawSocketRoundTrip)->Arg(32)->Arg(64)->Arg(1024);

// The same round trip through ENet on loopback: unreliable, unsequenced
// packets of the same size, each side servicing its host until the packet
// is there.
struct EnetPair {
    EnetPair() {
        enet_initialize();
        ENetAddress at;
        at.host = ENET_HOST_ANY;
        enet_address_set_host(&at, "127.0.0.1");
        at.port = 0;
        server = enet_host_create(&at, 1, 1, 0, 0);
        if (!server) return;
        // Port 0 let the system choose, so the real port is taken from the created host.
        ENetAddress to = server->address;
        enet_address_set_host(&to, "127.0.0.1");
        client = enet_host_create(nullptr, 1, 1, 0, 0);
        if (!client) return;
        toServer = enet_host_connect(client, &to, 1, 0);
        ENetEvent e;
        // The connect call only starts the handshake; servicing both hosts in turn completes it.
        // With waits of up to 1 ms for each host, 2000 turns give up after about four seconds.
        for (int i = 0; i < 2000 && !(toClient && connected); ++i) {
            if (enet_host_service(server, &e, 1) > 0 && e.type == ENET_EVENT_TYPE_CONNECT) toClient = e.peer;
            if (enet_host_service(client, &e, 1) > 0 && e.type == ENET_EVENT_TYPE_CONNECT) connected = true;
        }
    }
    ~EnetPair() {
        // Either host can be null, since the constructor returns early when a creation fails;
        // ready() is then false as well.
        if (client) enet_host_destroy(client);
        if (server) enet_host_destroy(server);
        enet_deinitialize();
    }
    bool ready() const { return toClient && connected; }
    // Services `host` until a packet arrives; returns it (to be destroyed).
    static ENetPacket* receive(ENetHost* host) {
        ENetEvent e;
        // Zero timeout makes this a busy loop like the other peers'. Events other than a received
        // packet are passed over.
        for (;;)
            if (enet_host_service(host, &e, 0) > 0 && e.type == ENET_EVENT_TYPE_RECEIVE) return e.packet;
    }
    ENetHost* server = nullptr;
    ENetHost* client = nullptr;
    ENetPeer* toServer = nullptr;
    ENetPeer* toClient = nullptr;
    bool connected = false;
};

void BM_EnetRoundTrip(benchmark::State& state) {
    EnetPair p;
    if (!p.ready()) {
        state.SkipWithError("ENet hosts did not connect");
        return;
    }
    size_t size = size_t(state.range(0));
    std::string out(size, 'x');
    for (auto _ : state) {
        enet_peer_send(p.toServer, 0, enet_packet_create(out.data(), size, ENET_PACKET_FLAG_UNSEQUENCED));
        // A send only queues the packet. The client is not serviced again until the server has its
        // packet, so without this flush the server would wait for ever.
        enet_host_flush(p.client);
        ENetPacket* got = EnetPair::receive(p.server);
        // The packet is created with its own copy of the data, so the received one can be
        // destroyed straight after. Packets sent successfully belong to ENet; received ones are
        // the caller's to destroy.
        enet_peer_send(p.toClient, 0,
                       enet_packet_create(got->data, got->dataLength, ENET_PACKET_FLAG_UNSEQUENCED));
        enet_packet_destroy(got);
        enet_host_flush(p.server);
        enet_packet_destroy(EnetPair::receive(p.client));
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * 2 * int64_t(size));
}
BENCHMARK(BM_EnetRoundTrip)->Arg(32)->Arg(64)->Arg(1024);

// Batches of 8 buffers one way, each batch waited for, so that the socket
// buffers never overflow.
constexpr int kBatch = 8;

void BM_TransportThroughput(benchmark::State& state) {
    Pair p;
    int size = int(state.range(0));
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) p.client->send(Pair::buffer(*p.client, size));
        // One poll may bring in several buffers or none, so the count runs on across polls until
        // the batch is complete.
        for (int got = 0; got < kBatch;) {
            p.server.poll();
            while (p.accepted->receive()) ++got;
        }
    }
    state.SetBytesProcessed(state.iterations() * kBatch * size);
}
BENCHMARK(BM_TransportThroughput)->Arg(8000);

void BM_RawSocketThroughput(benchmark::State& state) {
    RawPair p;
    int size = int(state.range(0)) + 1;
    std::string out(size_t(size), 'x');
    char in[9000];
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) p.send(0, out.data(), size);
        for (int got = 0; got < kBatch;)
            if (p.receive(1, in, sizeof in) > 0) ++got;
    }
    state.SetBytesProcessed(state.iterations() * kBatch * (size - 1));
}
BENCHMARK(BM_RawSocketThroughput)->Arg(8000);

// A server tick's sends: 448 datagrams of 245 bytes, seven to each of 64
// peers, one sendto each against one sendtoEach for all; the peers' sockets
// are emptied outside the timing.
struct Fanout {
    static constexpr int kPeers = 64, kEach = 7, kSize = 245;
    Fanout() {
        plat::wsaStartup(0x0101);
        from = plat::socket(plat::kAfInet, plat::kSockDgram, plat::kIpProtoUdp);
        uint8_t a[16] = {2, 0, 0, 0, 127, 0, 0, 1};
        plat::bind(from, a, 16);
        for (int i = 0; i < kPeers; ++i) {
            peers[i] = plat::socket(plat::kAfInet, plat::kSockDgram, plat::kIpProtoUdp);
            uint8_t b[16] = {2, 0, 0, 0, 127, 0, 0, 1};
            plat::bind(peers[i], b, 16);
            int n = 16;
            plat::getsockname(peers[i], addr[i], &n);
            uint32_t on = 1;
            plat::ioctlsocket(peers[i], plat::kFionbio, &on);
        }
        // The peers form the inner loop, so neighbouring entries go to different sockets: entries
        // 0 to 63 reach peers 0 to 63, and entry 64 is peer 0 again.
        for (int k = 0; k < kEach; ++k)
            for (int i = 0; i < kPeers; ++i) {
                plat::OutgoingDatagram d;
                // Entries point into this object's data and addr, so a Fanout must stay where it
                // was built.
                d.buffer = data;
                d.length = kSize;
                d.to = addr[i];
                d.toLength = 16;
                list.push_back(d);
            }
    }
    ~Fanout() {
        for (plat::Socket s : peers) plat::closesocket(s);
        plat::closesocket(from);
        plat::wsaCleanup();
    }
    // Reads each socket until it has nothing left, so that datagrams do not pile up from one
    // iteration to the next. It relies on the peers being non-blocking.
    void drain() {
        char in[512];
        uint8_t who[16];
        for (plat::Socket s : peers) {
            int n = 16;
            while (plat::recvfrom(s, in, sizeof in, 0, who, &n) > 0) n = 16;
        }
    }
    plat::Socket from;
    plat::Socket peers[kPeers];
    uint8_t addr[kPeers][16];
    char data[kSize] = {};
    std::vector<plat::OutgoingDatagram> list;
};

template <class Send>
void fanout(benchmark::State& state, Send send) {
    Fanout f;
    for (auto _ : state) {
        auto begin = std::chrono::steady_clock::now();
        send(f);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
        f.drain();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(f.list.size()));
}

void BM_TickSendsOneByOne(benchmark::State& state) {
    fanout(state, [](Fanout& f) {
        for (const plat::OutgoingDatagram& d : f.list) plat::sendto(f.from, d.buffer, d.length, 0, d.to, d.toLength);
    });
}
BENCHMARK(BM_TickSendsOneByOne)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_TickSendsBatched(benchmark::State& state) {
    fanout(state, [](Fanout& f) { plat::sendtoEach(f.from, f.list.data(), int(f.list.size())); });
}
BENCHMARK(BM_TickSendsBatched)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
