#pragma once
// What the two-process tests over the local transport share: the server
// test run as a child with its port, the peer's address, a paced frame of a
// networked world, frames until a condition holds, one client served or
// joined, and a constructed probe world with its observer and objects.
#include <chrono>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "tests/support/child_tests.h"
#include "tvx/framework/tests/binding_doubles.h"
#include "tvx/framework/tests/peer_waits.h"
#include "vorn2/refcount.h"
#include "vorn2/wire_world.h"

// An observer's status once its peer is connected; the state bits while
// it is connected or only quiet for a while (as a loaded peer can be for
// seconds), and while it is still connecting too.
constexpr unsigned kConnected = 0x04000000;
constexpr unsigned kStillConnected = 0x0C000000, kStillJoining = 0x0E000000;

// The local-transport address of the application at where ("*:N" to listen,
// "localhost:N" to connect); the text is kept until the next call.
inline wire_AddressRecord localAddress(const char* app, const std::string& where) {
    static std::string kept;
    kept = where;
    return wire_AddressRecord{app, "x", "local", kept.c_str(), nullptr, nullptr, nullptr};
}

// The world's transports over the local transport, paced at 10 ms a tick.
inline void networkLocally(wire_World& world, const char* app) {
    wire_World_initNetworkTransports(world.world(), app, "local");
    wire_World_setTimer(world.world(), 0.01, true);
}

// One frame as the launcher runs it: elapsed time, receiving, the world's
// update, then the sleep to the next tick.
inline void pacedFrame(wire_World& world) {
    wire_World__updateElapsed(world.world());
    wire_World_poll(world.world());
    world.update();
    wire_World_sleep(world.world());
}

// Paced frames until done() holds (true) or the peer counts as hung (false).
template <class Done>
bool runFrames(wire_World& world, Done done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(kHungPeerSeconds);
    while (std::chrono::steady_clock::now() < until) {
        pacedFrame(world);
        if (done()) return true;
    }
    return false;
}

// The port the pair's test gave its server test, or null outside a pair.
inline const char* peerPort() { return std::getenv("VORN_PEER_PORT"); }

// The server of a two-process test: the test `name` of this binary in a
// child process, given a port of its own and the further settings through
// its environment. The child is waited for at the latest here.
class PeerServer {
public:
    PeerServer(const char* name, std::initializer_list<std::pair<const char*, std::string>> settings = {}) {
        static int pairs = 0;
        port_ = std::to_string(40000 + (plat::processId() + 7919 * ++pairs) % 20000);
        setenv("VORN_PEER_PORT", port_.c_str(), 1);
        for (const auto& [key, value] : settings) setenv(key, value.c_str(), 1);
        const std::string command =
            childTestCommand(std::string(VORN_BIN_DIR) + "/tvx_tests", std::string("--gtest_filter=") + name);
        started_ = plat::startProcess(command.c_str(), process_) == 0;
        unsetenv("VORN_PEER_PORT");
        for (const auto& setting : settings) unsetenv(setting.first);
    }
    ~PeerServer() {
        if (started_) wait();
    }
    PeerServer(const PeerServer&) = delete;
    PeerServer& operator=(const PeerServer&) = delete;

    bool started() const { return started_; }
    const std::string& port() const { return port_; }
    // Its exit code.
    int wait() {
        started_ = false;
        return plat::waitProcess(process_);
    }

private:
    std::string port_;
    plat::Process process_;
    bool started_ = false;
};

// The server's side: listens for one client at the pair's port.
inline bool listenForOne(wire_World& world, const char* app, wire_AddressRecord& at) {
    wire_World_setMaxConnections(world.world(), 1);
    at = localAddress(app, std::string("*:") + peerPort());
    return wire_World_listen(world.world(), &at);
}

// Serves one client: accepts it and calls connected() each frame it is
// connected; ends once it has gone. Whether one came.
template <class Connected>
bool serveOneClient(wire_World& world, const wire_AddressRecord& at, u_RefPtr<wire_Observer>& observer,
                    Connected connected) {
    bool seen = false;
    runFrames(world, [&] {
        if (!observer) {
            observer = world.accept(at);
            if (observer) world.addObserver(observer.get());
        }
        if (observer && observer->getStatus() == kConnected) {
            seen = true;
            connected();
        }
        return seen && observer && !(observer->getStatus() & kStillConnected);
    });
    return seen;
}

// Joins the pair's server, again while it does not listen yet or refused a
// client that came too early, and runs frames until done() holds (true) or
// the peer counts as hung (false).
template <class Done>
bool joinUntil(wire_World& world, const char* app, const std::string& port, u_RefPtr<wire_Observer>& observer,
               Done done) {
    const wire_AddressRecord at = localAddress(app, "localhost:" + port);
    return runFrames(world, [&] {
        if (!observer || !(observer->getStatus() & kStillJoining)) {
            if (observer) world.delObserver(observer.get());
            observer = world.connect(at);
            if (!observer) return false;
            wire_Observer_useClientConnectionSequence(observer->observer());
            world.addObserver(observer.get());
        }
        return done();
    });
}

// Says goodbye and runs until the server has let the client go.
inline void leave(wire_World& world, wire_Observer* observer) {
    wire_Observer_disconnect(observer->observer());
    runFrames(world, [&] { return !wire_World_hasObservers(world.world()); });
}

// A constructed test world on the local transport; the objects it serves are
// destroyed last made first.
struct PeerWorld {
    explicit PeerWorld(const char* app) : world(new TestWorld) {
        u_Refcount_ref(world->engine);
        ok = wire_World_construct(world->world());
        networkLocally(*world, app);
    }
    ~PeerWorld() {
        for (auto it = objects.rbegin(); it != objects.rend(); ++it) (*it)->destroy();
        objects.clear();
        wire_World_destroy(world->world());
        observer.reset();
        u_Refcount_deref(world->engine);
    }
    template <class T>
    std::vector<T*> all() const {
        std::vector<T*> out;
        for (unsigned i = wire_World_objectsBegin(world->world()); i < wire_World_objectsEnd(world->world());
             i = wire_World_objectsNext(world->world(), i))
            if (auto* o = dynamic_cast<T*>(world->getObject(i))) out.push_back(o);
        return out;
    }
    TestWorld* world;
    bool ok = false;
    u_RefPtr<wire_Observer> observer;
    std::vector<u_RefPtr<wire_Object>> objects;
};

template <class Done>
bool runFrames(PeerWorld& w, Done done) {
    return runFrames(*w.world, done);
}
