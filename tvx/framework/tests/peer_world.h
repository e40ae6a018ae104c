#pragma once
// What the two-process tests over the local transport share: the peer's
// address, a paced frame of a networked world, frames until a condition
// holds, and a constructed probe world with its observer and objects.
#include <chrono>
#include <string>
#include <vector>

#include "tvx/framework/tests/binding_doubles.h"
#include "vorn2/refcount.h"
#include "vorn2/wire_world.h"

// An observer's status once its peer is connected.
constexpr unsigned kConnected = 0x04000000;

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

// Paced frames until done() holds (true) or the seconds run out (false).
// The seconds only bound a hung peer; the tests wait on what they see.
template <class Done>
bool runFrames(wire_World& world, double seconds, Done done) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        pacedFrame(world);
        if (done()) return true;
    }
    return false;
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
bool runFrames(PeerWorld& w, double seconds, Done done) {
    return runFrames(*w.world, seconds, done);
}
