// What a server world's observers hand their transports, byte for byte,
// over a deterministic run: two clients over lossy, reordering links,
// objects that change, reference each other, come and go, some with
// acknowledgement callbacks. The digests were taken from the tick before
// its rework; any change to what goes out, or to its order, shows here.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "engine/wire/tests/observer_pair.h"
#include "engine/wire/tests/wire_world_doubles.h"
#include "engine/wire/wire_object_factory.h"
#include "engine/wire/wire_world.h"

namespace {

using wire_test::Thing;
using wire_test::ThingVersion;

// FNV-1a over everything fed in.
struct Digest {
    uint64_t h = 1469598103934665603ull;
    void add(const uint8_t* p, size_t n) {
        for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    }
    // Feeds the number lowest byte first by shifting, so the digest does not depend on the byte
    // order of the machine.
    void add(uint64_t v) {
        for (int i = 0; i < 8; ++i) h = (h ^ uint8_t(v >> 8 * i)) * 1099511628211ull;
    }
};

// Hashes each buffer before passing it on to the link, so the digest covers what was handed over,
// including packets that are lost later.
class RecordingTransport : public MemoryTransport {
public:
    RecordingTransport(LossProxy& out, double& now, Digest& d) : MemoryTransport(out, now), d_(d) {}
    void send(idp_Ref<idp_Buffer> b) override {
        // The length sits above the low eight bits, which hold the type. Hashing it first marks
        // where a buffer begins, so the same bytes split differently give another digest.
        d_.add(uint64_t(b->getLength()) << 8 | uint64_t(b->getType() & 0xFF));
        d_.add(static_cast<const uint8_t*>(b->getData()), size_t(b->getLength()));
        // The buffer is moved away here, so the hashing has to come before.
        MemoryTransport::send(std::move(b));
    }

private:
    Digest& d_;
};

// Notes each acknowledgement callback, in order, in the digest.
class AckedThing : public Thing {
public:
    // The digest is borrowed and must outlive the object. In BytesRun it is a member, and the
    // destructor body destroys the objects before members go.
    explicit AckedThing(Digest* d) : d_(d) {}
    void onVersionAck(wire_Version* v, wire_WorldObserver* o) override {
        // Key, observer id and position share one number. The position is cut to 16 bits first,
        // because a negative one would otherwise sign-extend over the other two: -1 becomes
        // 0xFFFF.
        d_->add(uint64_t(getKey()) << 32 | uint64_t(o->getId()) << 16 |
                uint64_t(uint16_t(static_cast<ThingVersion*>(v)->position)));
    }

private:
    Digest* d_;
};

class ThingFactory : public wire_ObjectFactory {
public:
    wire_Object* createObject(int, const uint8_t** cursor, const uint8_t* end, int) override {
        auto* t = new Thing;
        ThingVersion* s = t->state();
        uint32_t v;
        // The reads must follow the order in which the creation data was written: position,
        // health, target. A failed read leaves the field as the new Thing had it.
        if (readVarint32(cursor, end, v)) s->position = unfoldSigned32(v);
        if (readVarint32(cursor, end, v)) s->health = unfoldSigned32(v);
        wire_readObjectRef(cursor, end, s->target);
        return t;
    }
};

class BytesWorld : public wire_World {
public:
    wire_WorldObserver* createObserver() override { return nullptr; }
};

// Holds both worlds, the links and the observers of one run. A single seeded generator drives
// additions, removals and changes, so an extra or reordered draw alters everything after it and
// with it the digests. The clock scope is declared first, which puts it in place before the worlds
// are built and keeps it until they are gone.
struct BytesRun {
    ClockScope clocks;
    double now = 0;
    BytesWorld server, clients;
    Digest serverBytes[2], clientBytes[2], acks;
    LossProxy toClient[2] = {{0.1, 0.01, 0.08, 3}, {0.0, 0.01, 0.03, 5}};
    LossProxy toServer[2] = {{0.1, 0.01, 0.08, 4}, {0.0, 0.01, 0.03, 6}};
    wire_Observer* so[2];
    wire_Observer* co[2];
    std::vector<Thing*> things;
    std::set<wire_Object*> targets;
    std::mt19937 rng{7};

    BytesRun() {
        EXPECT_TRUE(server.construct());
        server.setBandwidth(2 * 4000, 2 * 4000);
        clients.factory = new ThingFactory;
        for (int i = 0; i < 2; ++i) {
            so[i] = made(new wire_Observer);
            auto* sl = new RecordingTransport(toClient[i], now, serverBytes[i]);
            sl->status = wire_status::OK;
            so[i]->attach(sl);
            so[i]->setWorld(&server);
            co[i] = made(new wire_Observer);
            co[i]->attach(new RecordingTransport(toServer[i], now, clientBytes[i]));
            co[i]->setWorld(&clients);
            co[i]->useClientConnectionSequence();
            co[i]->setId(1);
            co[i]->setBandwidth(6000, 6000);
            server.addObserver(so[i]);
            so[i]->connect();
            co[i]->connect();
        }
    }
    ~BytesRun() {
        for (Thing* t : things) t->destroy();
        server.destroy();
        for (int i = 0; i < 2; ++i) so[i]->deref(), co[i]->deref();
        // The loop steps on from the index of an object it has just destroyed, so the sweep of
        // dead objects waits until the loop is over.
        for (uint32_t i = clients.objectsBegin(); i < clients.objectsEnd(); i = clients.objectsNext(i))
            clients.getObject(i)->destroy();
        clients.delDeadObjects();
    }
    // Sizes 3, 10, 17 and so on give an object that records its acknowledgements. The choice
    // follows the current count, so removals shift it.
    void add() {
        Thing* t = things.size() % 7 == 3 ? new AckedThing(&acks) : new Thing;
        t->state()->position = int(rng() % 500);
        // The first object has nothing to aim at, and aim would take a remainder by zero. A new
        // object is not in the list yet, so it cannot pick itself here.
        if (!things.empty() && rng() % 3 == 0) aim(t);
        server.giveObject(t);
        things.push_back(t);
    }
    // Older versions keep their targets: only an object that was never one
    // goes away.
    void remove(size_t i) {
        // Starts at i and wraps around once: with five objects and i = 3 it tries 3, 4, 0, 1, 2.
        // If all of them have been targets, nothing is removed.
        for (size_t n = 0; n < things.size(); ++n, i = (i + 1) % things.size()) {
            if (targets.count(things[i])) continue;
            things[i]->destroy();
            things.erase(things.begin() + long(i));
            return;
        }
    }
    // Needs a non-empty list. The target set only grows, so an object stays protected from removal
    // even after nothing points at it any more.
    void aim(Thing* t) {
        t->state()->target = things[rng() % things.size()];
        targets.insert(t->state()->target);
    }
    void change() {
        for (Thing* t : things) {
            // One draw decides everything for an object, and the ranges overlap: below 10 it moves
            // and changes health, 11 moves and aims anew, 12 moves and forces the health group,
            // and the rest below 40 only move.
            uint32_t r = rng() % 100;
            if (r < 40) t->state()->position += int(rng() % 9) - 4;
            if (r < 10) t->state()->health = int(rng() % 100);
            if (r == 11) aim(t);
            if (r == 12) server.forceGroups(t, wire_test::kHealth, nullptr);
        }
    }
    // Link time and engine clocks advance by the same amount. Client packets that are due reach
    // the server before its update, and the clients run their frames after it.
    void step() {
        now += 0.05;
        clocks.advance(0.05);
        for (int i = 0; i < 2; ++i)
            for (auto& d : toServer[i].due(now))
                static_cast<MemoryTransport*>(so[i]->transport())->inbox.push_back(std::move(d));
        // A record exists once the creation went out.
        for (Thing* t : things)
            if (dynamic_cast<AckedThing*>(t))
                for (wire_Observer* o : so) o->setAckNotify(t, true);
        server._updateElapsed();
        server.update();
        for (int i = 0; i < 2; ++i) {
            for (auto& d : toClient[i].due(now))
                static_cast<MemoryTransport*>(co[i]->transport())->inbox.push_back(std::move(d));
            ObserverPair::frame(co[i], 0.05);
        }
        clients.delDeadObjects();
    }
};

} // namespace

TEST(WireBytes, ServerAndClientsSendTheRecordedBytes) {
    BytesRun r;
    for (int i = 0; i < 120; ++i) r.add();
    // Changes and additions stop at tick 130, so the last 30 ticks carry only removals and
    // whatever is still outstanding. Each tick's edits come before its step, and their order fixes
    // the order of the random draws.
    for (int tick = 0; tick < 160; ++tick) {
        if (tick < 130) r.change();
        if (tick % 9 == 4 && r.things.size() > 10) r.remove(r.rng() % r.things.size());
        if (tick % 6 == 1 && tick < 130) r.add();
        r.step();
    }
    // Both ends must still be connected, otherwise the digests would describe a run that broke
    // off.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(r.so[i]->status(), wire_status::OK);
        EXPECT_EQ(r.co[i]->status(), wire_status::OK);
    }
    // One digest per sender narrows a mismatch to a direction and a client, but not to a tick.
    EXPECT_EQ(r.serverBytes[0].h, 0x7f6fc037122f5c72ull);
    EXPECT_EQ(r.serverBytes[1].h, 0x7822a769256705a1ull);
    EXPECT_EQ(r.clientBytes[0].h, 0xa488d58173111271ull);
    EXPECT_EQ(r.clientBytes[1].h, 0xe4049819d33c972bull);
    EXPECT_EQ(r.acks.h, 0xe17cc6b50780f56eull);
}
