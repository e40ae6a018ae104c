// A server world and two clients over loopback UDP, through the journal on
// the real timer clock: the observers' clock samples fall between the
// server's sends, so the order of its socket records against them shows in
// a playback. A recording kept in tests/data, made before the server's
// datagrams were sent in batches, must replay byte for byte, as must one
// recorded now.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/wire/idp_udp_transport.h"
#include "engine/wire/tests/idp_test_support.h"
#include "engine/wire/tests/wire_world_doubles.h"
#include "engine/wire/wire_object_factory.h"
#include "engine/wire/wire_observer.h"
#include "tests/support/scratch_folder.h"
#include "vorn2/journal.h"

namespace {

using wire_test::Thing;

constexpr const char* kApp = "vorn2jrn";
constexpr int kClients = 2;
constexpr int kThings = 6;
constexpr int kFrames = 60;
constexpr double kTick = 0.05;

class SessionWorld : public wire_World {
public:
    wire_WorldObserver* createObserver() override { return nullptr; }
};

// Client objects from their creation data: the position, then the rest.
class ThingMaker : public wire_ObjectFactory {
public:
    wire_Object* createObject(int, const uint8_t** cursor, const uint8_t* end, int) override {
        auto* t = new Thing;
        uint32_t v;
        if (readVarint32(cursor, end, v)) t->state()->position = unfoldSigned32(v);
        if (readVarint32(cursor, end, v)) t->state()->health = unfoldSigned32(v);
        wire_Object* target;
        wire_readObjectRef(cursor, end, target);
        return t;
    }
};

wire_Observer* made(wire_Observer* o) {
    o->ref();
    return o;
}

// The session; every decision comes from journaled values, so a playback
// takes the same path. Returns what both sides saw.
std::string worldSession(int port) {
    std::ostringstream log;
    std::string text = "127.0.0.1:" + std::to_string(port);
    URL at = URL::fromParts(kApp, "x", nullptr, text.c_str());
    SessionWorld server, clients;
    if (!server.construct()) return "no world";
    server.setBandwidth(kClients * 20000, kClients * 20000);
    clients.factory = new ThingMaker;
    idp_UDPTransport serverTransport(kApp);
    serverTransport.setMaxConnections(kClients);
    if (!serverTransport.listen(at, 0)) return "no listen";
    std::vector<Thing*> things;
    for (int i = 0; i < kThings; ++i) {
        auto* t = new Thing;
        t->state()->position = i * 10;
        server.giveObject(t);
        things.push_back(t);
    }
    std::vector<std::unique_ptr<idp_UDPTransport>> clientTransports;
    std::vector<wire_Observer*> clientSide, serverSide;
    for (int frame = 0; frame < kFrames; ++frame) {
        if (int(clientSide.size()) < kClients &&
            (clientSide.empty() || clientSide.back()->status() == wire_status::OK)) {
            clientTransports.push_back(std::make_unique<idp_UDPTransport>(kApp));
            auto* o = made(new wire_Observer);
            o->attach(clientTransports.back()->connect(at));
            o->useClientConnectionSequence();
            o->setWorld(&clients);
            o->setId(1);
            o->setBandwidth(40000, 40000);
            o->connect();
            clientSide.push_back(o);
        }
        for (Thing* t : things) t->state()->position += frame % 3;
        serverTransport.poll();
        server._updateElapsed();
        server.update();
        while (idp_Connection* c = serverTransport.accept(at)) {
            auto* o = made(new wire_Observer);
            o->attach(c);
            o->setWorld(&server);
            o->connect();
            server.addObserver(o);
            serverSide.push_back(o);
        }
        for (size_t i = 0; i < clientSide.size(); ++i) {
            clientTransports[i]->poll();
            wire_Observer* o = clientSide[i];
            o->beginFrame(kTick);
            o->syncInbound();
            o->syncOutbound();
            o->endFrame(kTick);
        }
        log << "frame " << frame << ":";
        for (auto* o : serverSide) log << " s" << std::hex << o->status() << std::dec;
        for (auto* o : clientSide) log << " c" << std::hex << o->status() << std::dec;
        log << "\n";
        // Time for the world's bandwidth to refill; a playback takes its
        // times from the journal.
        if (!journal::playing()) std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    int seen = 0;
    long positions = 0;
    for (uint32_t i = clients.objectsBegin(); i < clients.objectsEnd(); i = clients.objectsNext(i)) {
        ++seen;
        positions += static_cast<Thing*>(clients.getObject(i))->state()->position;
    }
    log << "client objects " << seen << " positions " << positions << "\n";
    for (auto* o : clientSide) o->deref();
    for (auto* o : serverSide) o->deref();
    for (Thing* t : things) t->destroy();
    server.destroy();
    for (uint32_t i = clients.objectsBegin(); i < clients.objectsEnd(); i = clients.objectsNext(i))
        clients.getObject(i)->destroy();
    clients.delDeadObjects();
    return log.str();
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Plays `journal` back in a child (a playback past the end of its journal
// ends its process) while copying what it reads into `copy`; returns the
// session's log, empty when the child did not finish.
std::string replay(const std::string& journal, const std::string& copy, int port, const std::string& logFile) {
    pid_t child = ::fork();
    if (child == 0) {
        std::string replayed = "journal did not open";
        if (jopen(journal.c_str(), 0) && jopen(copy.c_str(), 1)) replayed = worldSession(port);
        jclose();
        std::ofstream(logFile) << replayed;
        _exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return readAll(logFile);
}

TEST(UdpWorldJournal, RecordingsReplayByteForByte) {
    ScratchFolder scratch("udp-world-journal");
    const std::string data = std::string(VORN_SOURCE_DIR) + "/engine/wire/tests/data/";

    // What the kept recording saw: its port, then the session's log.
    std::istringstream kept(readAll(data + "udp_world_session.txt"));
    int keptPort = 0;
    kept >> keptPort;
    kept.ignore(1);
    std::string keptLog((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
    ASSERT_NE(keptPort, 0);

    int port = idp_freeUdpPort();
    std::string fresh = scratch.file("fresh.jrn");
    ASSERT_TRUE(jopen(fresh.c_str(), 1));
    std::string freshLog = worldSession(port);
    jclose();
    ASSERT_NE(freshLog.find("client objects 12"), std::string::npos) << freshLog;

    struct Case {
        const char* name;
        std::string journal;
        int port;
        std::string log;
    } cases[] = {
        {"kept", data + "udp_world_session.jrn", keptPort, keptLog},
        {"fresh", fresh, port, freshLog},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string copy = scratch.file(std::string(c.name) + "-copy.jrn");
        std::string replayed = replay(c.journal, copy, c.port, scratch.file(std::string(c.name) + ".txt"));
        EXPECT_EQ(replayed, c.log);
        std::string original = readAll(c.journal);
        EXPECT_GT(original.size(), 1000u);
        EXPECT_TRUE(readAll(copy) == original) << "the playback read a different sequence of records";
    }
}

}  // namespace
