// A probe world served in one process and watched from another over the
// local transport: creations, group updates and references arrive as the
// server's classes wrote them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/process.h"
#include "tests/support/child_tests.h"
#include "tvx/framework/tests/binding_doubles.h"
#include "tvx/framework/tests/peer_world.h"
#include "vorn2/refcount.h"
#include "vorn2/wire_world.h"

namespace {

constexpr const char* kApp = "tvxprobe";


// A constructed world with the local transport, paced at 10 ms a tick.


}  // namespace

// The peer of the two-process test: serves two probes, the second naming the
// first; counts up the first's number every frame; after 30 frames of a
// connected client, changes the second's label alone.
TEST(ProbePeer, Server) {
    const char* where = std::getenv("VORN_PROBE_PEER");
    if (!where) GTEST_SKIP() << "runs only as the peer of ProbeReplication";
    PeerWorld w(kApp);
    ASSERT_TRUE(w.ok);
    wire_World_setMaxConnections(w.world->world(), 1);
    wire_AddressRecord at = localAddress(kApp, std::string("*:") + where);
    ASSERT_TRUE(wire_World_listen(w.world->world(), &at));
    auto a = u_RefPtr<Probe>::adopt(new Probe("alpha"));
    a->state()->label = "first";
    auto b = u_RefPtr<Probe>::adopt(new Probe("beta"));
    b->state()->label = "second";
    b->state()->target = a.get();
    for (auto* p : {&a, &b}) {
        w.world->giveObject(*p);
        w.objects.push_back(*p);
    }
    int connectedFrames = 0;
    bool seen = false;
    runFrames(w, 20.0, [&] {
        if (!w.observer) {
            u_RefPtr<wire_Observer> accepted = w.world->accept(at);
            if (!accepted) return false;
            // The holder has the only reference the game side has; once the
            // world has the observer, dropping the holder leaves it alive.
            EXPECT_EQ(u_Refcount_refs(accepted->engine), 1);
            w.world->addObserver(accepted.get());
            u_WeakPtr<wire_Observer> kept(accepted.get());
            accepted.reset();
            EXPECT_FALSE(kept.isDead());
            w.observer = kept.get();
        }
        ++a->state()->count;
        if (w.observer && w.observer->getStatus() == kConnected) {
            seen = true;
            if (++connectedFrames == 30) b->state()->label = "changed";
        }
        // Ends once the client has gone.
        return seen && w.observer && w.observer->getStatus() != kConnected;
    });
    EXPECT_TRUE(seen);
}

TEST(ProbeReplication, CreationsGroupUpdatesAndReferencesArriveOverTheLocalTransport) {
    std::string where = std::to_string(40000 + plat::processId() % 20000);
    setenv("VORN_PROBE_PEER", where.c_str(), 1);
    plat::Process server;
    std::string cmd = childTestCommand(std::string(VORN_BIN_DIR) + "/tvx_tests", "--gtest_filter=ProbePeer.Server");
    ASSERT_EQ(plat::startProcess(cmd.c_str(), server), 0);
    unsetenv("VORN_PROBE_PEER");
    {
        PeerWorld w(kApp);
        ASSERT_TRUE(w.ok);
        wire_AddressRecord at = localAddress(kApp, "localhost:" + where);
        Probe* a = nullptr;
        Probe* b = nullptr;
        int countSeen = -1;
        int countLater = -1;
        // The server listens once it has run; a client that came too early
        // tries again.
        bool arrived = runFrames(w, 15.0, [&] {
            if (!w.observer || (w.observer->getStatus() & 0x28000000)) {
                if (w.observer) w.world->delObserver(w.observer.get());
                w.observer = w.world->connect(at);
                if (!w.observer) return false;
                wire_Observer_useClientConnectionSequence(w.observer->observer());
                w.world->addObserver(w.observer.get());
            }
            a = b = nullptr;
            for (Probe* p : w.world->probes()) (p->kind == "alpha" ? a : b) = p;
            if (!a || !b) return false;
            if (countSeen < 0) countSeen = a->state()->count;
            countLater = a->state()->count;
            return b->state()->label == "changed";
        });
        ASSERT_TRUE(arrived) << "a " << (a != nullptr) << " b " << (b != nullptr);
        EXPECT_EQ(a->state()->label, "first");
        EXPECT_EQ(b->state()->target, a);
        EXPECT_GT(countLater, countSeen);
        EXPECT_EQ(a->getOwner(), w.observer.get());
        wire_Observer_disconnect(w.observer->observer());
        runFrames(w, 2.0, [&] { return !wire_World_hasObservers(w.world->world()); });
    }
    EXPECT_EQ(plat::waitProcess(server), 0);
}
