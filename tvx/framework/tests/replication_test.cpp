// A probe world served in one process and watched from another over the
// local transport: creations, group updates and references arrive as the
// server's classes wrote them.
#include <gtest/gtest.h>

#include <string>

#include "platform/sleep.h"
#include "tvx/framework/tests/binding_doubles.h"
#include "tvx/framework/tests/peer_world.h"
#include "vorn2/refcount.h"
#include "vorn2/wire_world.h"

namespace {

constexpr const char* kApp = "tvxprobe";

}  // namespace

// The peer of the two-process test: serves two probes, the second naming the
// first; counts up the first's number every frame; after 30 frames of a
// connected client, changes the second's label alone.
TEST(ProbePeer, Server) {
    if (!peerPort()) GTEST_SKIP() << "runs only as the peer of ProbeReplication";
    PeerWorld w(kApp);
    ASSERT_TRUE(w.ok);
    wire_AddressRecord at;
    ASSERT_TRUE(listenForOne(*w.world, kApp, at));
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
    runFrames(w, [&] {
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
        return seen && w.observer && !(w.observer->getStatus() & kStillConnected);
    });
    EXPECT_TRUE(seen);
}

TEST(ProbeReplication, CreationsGroupUpdatesAndReferencesArriveOverTheLocalTransport) {
    PeerServer server("ProbePeer.Server");
    ASSERT_TRUE(server.started());
    {
        PeerWorld w(kApp);
        ASSERT_TRUE(w.ok);
        Probe* a = nullptr;
        Probe* b = nullptr;
        int countSeen = -1;
        int countLater = -1;
        bool arrived = joinUntil(*w.world, kApp, server.port(), w.observer, [&] {
            a = b = nullptr;
            for (Probe* p : w.world->probes()) (p->kind == "alpha" ? a : b) = p;
            if (!a || !b) return false;
            if (countSeen < 0) {
                countSeen = a->state()->count;
                // A loaded client can stand still for seconds, longer than
                // its server takes to count the connection as failing: the
                // server still serves it.
                plat::sleepMilliseconds(2500);
            }
            countLater = a->state()->count;
            return b->state()->label == "changed";
        });
        ASSERT_TRUE(arrived) << "a " << (a != nullptr) << " b " << (b != nullptr);
        EXPECT_EQ(a->state()->label, "first");
        EXPECT_EQ(b->state()->target, a);
        EXPECT_GT(countLater, countSeen);
        EXPECT_EQ(a->getOwner(), w.observer.get());
        leave(*w.world, w.observer.get());
    }
    EXPECT_EQ(server.wait(), 0);
}
