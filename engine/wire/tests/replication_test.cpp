// Objects of a server world replicated to a client through two observers
// over an in-memory link, lossless and lossy.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/wire/shared/varint.h"
#include "engine/wire/tests/observer_pair.h"
#include "engine/runtime/array_io.h"
#include "engine/wire/bridge_observer.h"
#include "engine/wire/wire_game_loader.h"
#include "engine/wire/wire_messages.h"
#include "engine/wire/wire_game_saver.h"
#include "engine/wire/wire_object_factory.h"
#include "engine/wire/wire_version.h"
#include "engine/wire/wire_world.h"
#include "vorn2/wire_base.h"
#include "vorn2/wire_observer.h"

namespace {

enum : uint32_t { kPos = 1, kVel = 2, kTarget = 4, kFields = 7 };

// Three groups: two numbers and a reference to another object. An image
// of an older version carries the main version's values of the groups that
// differ, and a reader applies only the groups it is told to.
class MoverVersion : public wire_Version {
public:
    explicit MoverVersion(wire_Object* o) : wire_Version(o) {}
    MoverVersion(const MoverVersion&) = default;
    wire_Version* clone() override { return new MoverVersion(*this); }

    // Besides returning the size of the change, it leaves the changed groups in the member groups,
    // which the length, fixup and write methods below read. Moving pos from 10 to 7 gives groups
    // kPos and 1 + 3 = 4; a change of vel alone gives 1, and no change gives 0.
    float diff(wire_Version* other) override {
        auto* o = static_cast<MoverVersion*>(other);
        groups = 0;
        if (o->pos != pos) groups |= kPos;
        if (o->vel != vel) groups |= kVel;
        if (o->target != target) groups |= kTarget;
        return groups ? 1.0f + float(std::abs(o->pos - pos)) : 0.0f;
    }
    // Has to count the same bytes that write puts out for the same groups. An object reference is
    // counted as 4 bytes whatever it points to, while the size of the two numbers varies with
    // their values.
    static int length(const MoverVersion& v, uint32_t g) {
        int n = 0;
        if (g & kPos) n += signedVarint32Size(v.pos);
        if (g & kVel) n += signedVarint32Size(v.vel);
        if (g & kTarget) n += 4;
        return n;
    }
    MoverVersion& main() { return *static_cast<MoverVersion*>(object->getMainVersion()); }
    // The main version is sized with all its groups, an older one with the groups it differs in
    // plus those asked for in extra. Masking with kFields drops bits of extra that name no group
    // here. With groups kPos and extra kTarget, the part added is the size of main's pos plus 4.
    int serializeLength(wire_Version* ref, uint32_t extra) override {
        return wire_Version::serializeLength(ref, extra) + length(main(), isMain() ? kFields : (groups | extra) & kFields);
    }
    // One fixup for each object reference written, and target is the only one, so this has to
    // agree with the condition under which write reaches wire_writeObjectRef.
    int fixupCount(wire_Version*, uint32_t extra) override {
        return (isMain() || ((groups | extra) & kTarget)) ? 1 : 0;
    }
    // Groups go out in the order pos, vel, target with nothing between them to tell them apart, so
    // read has to take them in the same order and with the same set of groups.
    static void write(const MoverVersion& v, uint8_t** cursor, wire_FixupCursor* fixups, uint32_t g) {
        if (g & kPos) writeSignedVarint32(cursor, v.pos);
        if (g & kVel) writeSignedVarint32(cursor, v.vel);
        if (g & kTarget) wire_writeObjectRef(cursor, fixups, v.target);
    }
    bool _serializeObject(wire_Version*, uint8_t** cursor, wire_FixupCursor* fixups, wire_Version*) override {
        write(*this, cursor, fixups, kFields);
        return true;
    }
    bool _serializeVersion(wire_Version*, uint8_t** cursor, wire_FixupCursor* fixups, wire_Version* m,
                           uint32_t extra) override {
        // The choice of groups comes from this version but the values come from m. When m is this
        // version itself, no bytes are written.
        if (m != this) write(*static_cast<MoverVersion*>(m), cursor, fixups, (groups | extra) & kFields);
        return true;
    }
    // present says which groups are in the bytes, apply which of them to keep. A group that is not
    // applied is still read, since the cursor must pass it to reach the next one. On false, groups
    // read before the failure may already have been stored.
    bool read(const uint8_t** cursor, const uint8_t* end, uint32_t present, uint32_t apply) {
        uint32_t v;
        if (present & kPos) {
            if (!readVarint32(cursor, end, v)) return false;
            if (apply & kPos) pos = unfoldSigned32(v);
        }
        if (present & kVel) {
            if (!readVarint32(cursor, end, v)) return false;
            if (apply & kVel) vel = unfoldSigned32(v);
        }
        if (present & kTarget) {
            wire_Object* t;
            if (!wire_readObjectRef(cursor, end, t)) return false;
            if (apply & kTarget) target = t;
        }
        return true;
    }
    bool unserialize(int first, const uint8_t** cursor, const uint8_t* end, uint32_t apply) override {
        // The && makes the base call finish first, so read uses groups as it stands after that
        // call and does not run if the base fails.
        return wire_Version::unserialize(first, cursor, end, apply) && read(cursor, end, groups, apply);
    }

    int pos = 0, vel = 0;
    // A plain pointer that holds no reference, which is why Replication::remove clears it in the
    // movers that name an object before destroying that object.
    wire_Object* target = nullptr;
};

class Mover : public wire_Object {
public:
    Mover() { constructVersion(new MoverVersion(this)); }
    int getType() override { return 11; }
    const char* getTypeName() override { return "Mover"; }
    bool hasGroups() override { return true; }
    bool isNetStatic() override { return false; }
    MoverVersion* state() { return static_cast<MoverVersion*>(mainVersion); }
};

class MoverFactory : public wire_ObjectFactory {
public:
    wire_Object* createObject(int type, const uint8_t** cursor, const uint8_t* end, int) override {
        if (type != 11) return nullptr;
        auto* m = new Mover;
        // Creation data has no group mask, as _serializeObject writes all three groups, so all are
        // both present and applied.
        if (!m->state()->read(cursor, end, kFields, kFields)) {
            m->ref();  // born: the first reference only makes it live
            m->destroy();
            m->deref();
            return nullptr;
        }
        return m;
    }
};

class TestWorld : public wire_World {
public:
    wire_WorldObserver* createObserver() override { return nullptr; }
};

// A server world and a client world joined by the observers so and co. Objects are added, changed
// and removed on the server side, step carries the packets across, and mismatches compares the two
// worlds. Time advances only in step and the random source has a fixed seed, so a failing run can
// be repeated.
struct Replication {
    ClockScope clocks;
    TestWorld server, client;
    double now = 0;
    LossProxy toClient, toServer;
    wire_Observer* so = made(new wire_Observer);
    wire_Observer* co;
    std::vector<Mover*> movers; // the server's, each held by the world
    std::mt19937 rng{42};

    // `clientObserver`: the client's observer (a plain one when null).
    Replication(double loss, double delay, wire_Observer* clientObserver = nullptr)
        : toClient(loss, delay, delay * (loss > 0 ? 3 : 1), 9), toServer(loss, delay, delay * (loss > 0 ? 3 : 1), 10),
          co(made(clientObserver ? clientObserver : new wire_Observer)) {
        EXPECT_TRUE(server.construct());
        server.setBandwidth(2000000, 2000000);
        client.factory = new MoverFactory;
        auto* sl = new MemoryTransport(toClient, now);
        sl->status = wire_status::OK;
        so->attach(sl);
        so->setWorld(&server);
        co->attach(new MemoryTransport(toServer, now));
        co->setWorld(&client);
        co->useClientConnectionSequence();
        co->setId(1);
        // The packet size is a static setting that outlives the fixture; the destructor sets 256
        // so that later tests do not inherit 1024.
        wire_Bandwidth::setPacketSize(1024);
        for (wire_Observer* o : {so, co}) o->setBandwidth(2000000, 2000000);
        // so is added to its world as an observer, so server.update() drives it; co is not added
        // and is driven by hand in step.
        server.addObserver(so);
        so->connect();
        co->connect();
    }
    // Movers and the server world go before the observers are released. The client's copies are
    // destroyed after that, and delDeadObjects removes them once the loop no longer walks the
    // object table.
    ~Replication() {
        for (Mover* m : movers) m->destroy();
        server.destroy();
        so->deref();
        co->deref();
        for (uint32_t i = client.objectsBegin(); i < client.objectsEnd(); i = client.objectsNext(i))
            client.getObject(i)->destroy();
        client.delDeadObjects();
        wire_Bandwidth::setPacketSize(256);
    }
    // Time moves first, so that due() hands over what has become ready. The client's inbox is
    // filled after the server's update, which lets a packet sent with no delay arrive within the
    // same step; an answer from the client reaches the server one step later at the earliest.
    void step(double dt = 0.05) {
        now += dt;
        clocks.advance(dt);
        for (auto& d : toServer.due(now)) static_cast<MemoryTransport*>(so->transport())->inbox.push_back(std::move(d));
        server._updateElapsed();
        server.update();
        for (auto& d : toClient.due(now)) static_cast<MemoryTransport*>(co->transport())->inbox.push_back(std::move(d));
        co->beginFrame(dt);
        co->syncInbound();
        co->syncOutbound();
        co->endFrame(dt);
        client.delDeadObjects();
    }
    Mover* add() {
        auto* m = new Mover;
        m->state()->pos = int(rng() % 1000);
        server.giveObject(m); // the world keeps the only reference
        movers.push_back(m);
        return m;
    }
    // percent is the chance for each mover. The amount added to pos lies between -10 and 10 and
    // may be 0. On average one chosen mover in three gets a new vel and one in five a new target,
    // which may be the mover itself.
    void change(int percent) {
        for (Mover* m : movers) {
            if (int(rng() % 100) >= percent) continue;
            MoverVersion* v = m->state();
            v->pos += int(rng() % 21) - 10;
            if (rng() % 3 == 0) v->vel = int(rng() % 100);
            if (rng() % 5 == 0) v->target = movers[rng() % movers.size()];
        }
    }
    void remove(Mover* m) {
        for (Mover* other : movers)
            if (other->state()->target == m) other->state()->target = nullptr;
        m->destroy();
        std::erase(movers, m);
    }
    // The client's copy of a server object, or null.
    wire_Object* copyOf(wire_Object* o) const {
        wire_ObserverObject* r = o ? so->getObserverObject(o) : nullptr;
        // The two ends keep the same id with opposite sign: record 3 at the server is looked up as
        // -3 at the client.
        wire_ObserverObject* c = r ? co->recordById(-r->id()) : nullptr;
        return c ? c->getObject() : nullptr;
    }
    size_t clientObjects() const {
        size_t n = 0;
        for (uint32_t i = client.objectsBegin(); i < client.objectsEnd(); i = client.objectsNext(i))
            if (!client.getObject(i)->isDead()) ++n;
        return n;
    }
    // Differences between the server's objects and the client's copies.
    int mismatches() const {
        int bad = 0;
        for (Mover* m : movers) {
            auto* c = static_cast<Mover*>(copyOf(m));
            if (!c) {
                ++bad;
                continue;
            }
            MoverVersion* a = m->state();
            MoverVersion* b = c->state();
            // The two worlds hold different pointers, so the server's target is mapped to its copy
            // before the comparison. A null target maps to null and so matches a copy without one.
            if (a->pos != b->pos || a->vel != b->vel || copyOf(a->target) != b->target) ++bad;
        }
        // Catches client objects left over after a removal, which the loop over movers cannot see.
        if (clientObjects() != movers.size()) ++bad;
        return bad;
    }
    bool connected() const {
        return so->status() == wire_status::OK && co->status() == wire_status::OK;
    }
};

} // namespace

TEST(Replication, LosslessClientEqualsServerAfterEveryTick) {
    Replication r(0, 0);
    for (int i = 0; i < 500; ++i) r.add();
    for (int i = 0; i < 20 && !r.connected(); ++i) r.step();
    ASSERT_TRUE(r.connected());
    // The loop above may end in the very step that completes the connection, so one more step is
    // given to bring all 500 objects over.
    r.step();
    ASSERT_EQ(r.mismatches(), 0);
    for (int tick = 0; tick < 60; ++tick) {
        r.change(20);
        // Removals fall on ticks 5, 15 up to 55 and additions on 7, 17 up to 57, six of each, and
        // come before the step that must carry them across.
        if (tick % 10 == 5) r.remove(r.movers[r.rng() % r.movers.size()]);
        if (tick % 10 == 7) r.add();
        r.step();
        ASSERT_EQ(r.mismatches(), 0) << "tick " << tick;
    }
    EXPECT_EQ(r.so->status(), wire_status::OK);
}

TEST(Replication, TenPercentLossConvergesAfterChangesStop) {
    Replication r(0.1, 0.02);
    for (int i = 0; i < 500; ++i) r.add();
    for (int i = 0; i < 40 && !r.connected(); ++i) r.step();
    ASSERT_TRUE(r.connected());
    for (int tick = 0; tick < 100; ++tick) {
        r.change(20);
        if (tick % 10 == 5) r.remove(r.movers[r.rng() % r.movers.size()]);
        if (tick % 10 == 7) r.add();
        r.step();
        // Loss may delay the client's view but must not end the connection, so both ends are
        // checked on every tick.
        ASSERT_EQ(r.so->status() & wire_status::ERROR_BIT, 0u);
        ASSERT_EQ(r.co->status() & wire_status::ERROR_BIT, 0u);
    }
    int frames = 0;
    while (r.mismatches() != 0 && frames < 100) r.step(), ++frames;
    EXPECT_EQ(r.mismatches(), 0);
    // A step is 0.05 seconds, so fewer than 60 frames may pass; the loop's bound of 100 only keeps
    // a failure from running forever.
    EXPECT_LT(frames * 0.05, 3.0) << "seconds to converge";
    // Makes sure the links really dropped packets, without which the convergence above would prove
    // little.
    EXPECT_GT(r.toClient.dropped() + r.toServer.dropped(), 5u);
}

namespace {

// A game's observer whose every operation runs the engine's base, made with
// a factory of its own.
struct GameObserver {
    void* engine = nullptr;  // the game's cell: its address is the handle
};
const wire_ObserverAPI* forwardingTable() {
    // Built once on the first call and kept for the program's life, so the returned pointer stays
    // valid for each observer that uses it.
    static wire_ObserverAPI t = [] {
        wire_ObserverAPI a{};
        wire_base::fill(a);
        // The GameObserver is a local variable of the test, so a request to destroy it must do
        // nothing.
        a.destroyGameObject = [](void*) {};
        return a;
    }();
    return &t;
}

// Counts what it is asked to make, and makes nothing.
struct RefusingFactory : wire_ObjectFactory {
    wire_Object* createObject(int, const uint8_t**, const uint8_t*, int) override {
        ++asked;
        return nullptr;
    }
    int asked = 0;
};

}  // namespace

// The peer's objects are made by the observer's own factory, never by the
// world's: a server refuses classes a client may not create there.
TEST(Replication, PeerObjectsComeFromTheObserversOwnFactory) {
    for (bool observerAccepts : {false, true}) {
        SCOPED_TRACE(observerAccepts ? "observer's factory accepts" : "observer's factory refuses");
        RefusingFactory refusing;
        MoverFactory movers;
        GameObserver game;
        // refusing, movers and game are declared before r and so outlive r, whose destructor gives
        // up its reference to the observer. The static_cast gives both arms of the conditional a
        // common pointer type.
        auto* observer = new wire_ObserverSubclass(observerAccepts ? static_cast<wire_ObjectFactory*>(&movers) : &refusing,
                                                   nullptr, &game, forwardingTable());
        // Converted to the base pointer before it becomes a void pointer, since the address of a
        // base part can differ from that of the whole object.
        game.engine = static_cast<wire_WorldObserver*>(observer);
        Replication r(0, 0, observer);
        if (observerAccepts) {
            delete r.client.factory;
            r.client.factory = new RefusingFactory;  // the world's factory refuses
        }
        for (int i = 0; i < 20 && !r.connected(); ++i) r.step();
        ASSERT_TRUE(r.connected());
        for (int i = 0; i < 3; ++i) r.add();
        for (int i = 0; i < 3; ++i) r.step();
        if (observerAccepts) {
            EXPECT_EQ(r.mismatches(), 0);
            EXPECT_EQ(static_cast<RefusingFactory*>(r.client.factory)->asked, 0);
        } else {
            // Three objects were added but only one creation reaches the factory, as its refusal
            // already ends the connection.
            EXPECT_EQ(refusing.asked, 1);
            EXPECT_EQ(r.clientObjects(), 0u);
            EXPECT_NE(r.co->status() & wire_status::ERROR_BIT, 0u) << "the refusal aborts the connection";
        }
    }
}

namespace {

// An object whose creation data is larger than any packet item.
class BlobVersion : public wire_Version {
public:
    explicit BlobVersion(wire_Object* o) : wire_Version(o) {}
    BlobVersion(const BlobVersion&) = default;
    wire_Version* clone() override { return new BlobVersion(*this); }
    float diff(wire_Version*) override { return 0; }
    int serializeLength(wire_Version* ref, uint32_t extra) override {
        // Matches the 5000 bytes that _serializeObject writes. Replication sets a packet size of
        // 1024, so the creation cannot fit in one packet.
        return wire_Version::serializeLength(ref, extra) + 5000;
    }
    bool _serializeObject(wire_Version*, uint8_t** cursor, wire_FixupCursor*, wire_Version*) override {
        std::fill(*cursor, *cursor + 5000, uint8_t(7));
        *cursor += 5000;
        return true;
    }
};
class Blob : public wire_Object {
public:
    Blob() { constructVersion(new BlobVersion(this)); }
    int getType() override { return 12; }
    const char* getTypeName() override { return "Blob"; }
    bool isNetStatic() override { return false; }
};

}  // namespace

// A creation too large for a packet is refused with one log line, not one
// every tick; the other objects go on as ever.
TEST(Replication, OversizedCreationIsLoggedOnce) {
    Replication r(0, 0);
    for (int i = 0; i < 20 && !r.connected(); ++i) r.step();
    ASSERT_TRUE(r.connected());
    auto* blob = new Blob;
    r.server.giveObject(blob);
    r.add();
    testing::internal::CaptureStdout();
    for (int i = 0; i < 20; ++i) r.step();
    std::string log = testing::internal::GetCapturedStdout();
    size_t lines = 0;
    for (size_t at = log.find("creation of Blob"); at != std::string::npos; at = log.find("creation of Blob", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << log;
    // blob is not in movers, so the object count in mismatches also shows that it did not reach
    // the client.
    EXPECT_EQ(r.mismatches(), 0);
    // The fixture's cleanup loop covers only movers, so this object has to be destroyed by hand.
    blob->destroy();
}

TEST(Replication, ReferencedObjectIsCreatedBeforeItsReferrer) {
    Replication r(0, 0);
    for (int i = 0; i < 20 && !r.connected(); ++i) r.step();
    ASSERT_TRUE(r.connected());
    // Created in one frame, the referrer first: the referenced one still
    // arrives first, so the client never defers.
    Mover* a = r.add();
    Mover* b = r.add();
    a->state()->target = b;
    r.step();
    EXPECT_EQ(r.co->numDeferrals(), 0u);
    EXPECT_EQ(r.mismatches(), 0);
    int32_t id = r.so->getObserverObject(b)->id();
    ASSERT_NE(r.co->recordById(-id), nullptr);
    r.remove(b);
    r.step();
    r.step();
    EXPECT_EQ(r.co->recordById(-id), nullptr) << "the deletion arrived";
    EXPECT_EQ(r.mismatches(), 0);
}

TEST(Replication, ReferrerWaitsForTheCreationThatWasLost) {
    Replication r(0, 0);
    for (int i = 0; i < 20 && !r.connected(); ++i) r.step();
    ASSERT_TRUE(r.connected());
    Mover* b = r.add();
    r.toClient.dropNext(1); // b's creation
    r.step();
    Mover* a = r.add();
    a->state()->target = b;
    // The server sends a before it can know that b's creation was lost, so the client gets a
    // reference to an object it does not have.
    r.step();
    EXPECT_EQ(r.co->numDeferrals(), 1u) << "a waits for b";
    EXPECT_EQ(r.copyOf(a), nullptr);
    for (int i = 0; i < 5; ++i) r.step();
    EXPECT_EQ(r.co->numDeferrals(), 0u);
    EXPECT_EQ(r.mismatches(), 0);
}

TEST(Replication, DeletionWaitsForTheUpdateBeforeIt) {
    Replication r(0, 0);
    Mover* m = r.add();
    for (int i = 0; i < 20 && !r.connected(); ++i) r.step();
    ASSERT_TRUE(r.connected());
    r.step();
    ASSERT_EQ(r.mismatches(), 0);
    int32_t id = r.so->getObserverObject(m)->id();
    m->state()->pos += 5;
    r.toClient.dropNext(1); // the update
    r.step();
    // The server deletes while its last update is still unacknowledged, so the deletion has to
    // wait for that update's number at the client.
    r.remove(m);
    r.step();
    // The deletion came first and waits for the lost update's number.
    EXPECT_NE(r.co->recordById(-id), nullptr);
    EXPECT_EQ(r.co->numDeferrals(), 1u);
    for (int i = 0; i < 5; ++i) r.step();
    EXPECT_EQ(r.co->recordById(-id), nullptr);
    EXPECT_EQ(r.co->numDeferrals(), 0u);
    EXPECT_EQ(r.mismatches(), 0);
}

// ---- the per-observer record ------------------------------------------------

namespace {
idp_Ref<idp_BufStatus> status(int value) {
    auto s = idp_Ref<idp_BufStatus>::fresh(new idp_BufStatus);
    s->status = value;
    return s;
}
struct RecordFixture {
    ClockScope clocks;
    Mover* m = made(new Mover); // the fixture's reference
    // A positive id marks an object of our own side, a negative one an object of the peer, as with
    // -4 and -7 in the tests below.
    idp_Ref<wire_ObserverObject> local = idp_Ref<wire_ObserverObject>::fresh(new wire_ObserverObject(m, 3));
    ~RecordFixture() {
        // The record refers to the object, so it goes before the object is destroyed and the
        // fixture's reference is given up.
        local.reset();
        m->destroy();
        m->deref();
    }
};
} // namespace

TEST(ObserverRecord, ReceivedUpdatesKeepOnlyWhatIsNewer) {
    RecordFixture f;
    auto remote = idp_Ref<wire_ObserverObject>::fresh(new wire_ObserverObject(f.m, -4));
    remote->addReceivedVersion(f.m->getMainVersion(), 10, 0xFFFFFFFF);
    EXPECT_EQ(remote->addReceivedUpdate(20, kPos | kVel), kPos | kVel);
    EXPECT_EQ(remote->addReceivedUpdate(15, kPos), 0u) << "carried by a newer update";
    EXPECT_EQ(remote->addReceivedUpdate(16, kPos | kTarget), uint32_t(kTarget)) << "late, with a new group";
    // In sequence order, newest first; the creation (all groups) stays.
    std::vector<uint64_t> seqs;
    for (auto& e : remote->versions()) seqs.push_back(e.seq);
    EXPECT_EQ(seqs, (std::vector<uint64_t>{20, 16, 10}));
    EXPECT_TRUE(remote->isFullySynced()) << "a remote record, whatever its entries";
    remote->forceGroups(kPos);
    EXPECT_FALSE(remote->isFullySynced());
}

TEST(ObserverRecord, AcknowledgementsRetireVersions) {
    RecordFixture f;
    wire_Version* v = f.m->getMainVersion();
    auto creation = status(idp_BufStatusValue::RECEIVED);
    auto older = status(idp_BufStatusValue::RECEIVED);
    auto failed = status(idp_BufStatusValue::FAILED);
    auto pending = status(idp_BufStatusValue::SENT);
    // Four entries for one version: the creation at 1 and the update at 5 have arrived, 7 has
    // failed and 9 is still on its way.
    f.local->addSentVersion(v, creation.get(), 1, 0xFFFFFFFF);
    f.local->setCreationStatus(creation.get());
    f.local->addSentVersion(v, older.get(), 5, kVel);
    f.local->addSentVersion(v, failed.get(), 7, kPos | kTarget);
    f.local->addSentVersion(v, pending.get(), 9, kPos);
    // A received status is not enough by itself; processAcks has to look at it first.
    EXPECT_FALSE(f.local->createdRemotely());
    f.local->processAcks(true, nullptr);
    EXPECT_FALSE(f.local->createdRemotely()) << "kept while the peer holds deferrals";
    f.local->processAcks(false, nullptr);
    EXPECT_TRUE(f.local->createdRemotely());
    // The failed entry gives back only what the pending newer one does not carry.
    EXPECT_EQ(f.local->getForcedGroups(), uint32_t(kTarget));
    std::vector<uint64_t> seqs;
    for (auto& e : f.local->versions()) seqs.push_back(e.seq);
    // Entry 1 goes because 5 is newer and acknowledged, 7 goes because it failed, and 9 stays
    // because it is pending.
    EXPECT_EQ(seqs, (std::vector<uint64_t>{9, 5})) << "the newest acknowledged stays, older ones go";
    wire_Version* out[4] = {};
    EXPECT_EQ(f.local->getVersions(out, 4), 2);
    EXPECT_FALSE(f.local->isFullySynced());
}

TEST(ObserverRecord, IsolationGivesEveryEntryAPrivateClone) {
    RecordFixture f;
    wire_Version* v = f.m->getMainVersion();
    auto s = status(idp_BufStatusValue::SENT);
    f.local->addSentVersion(v, s.get(), 1, kPos);
    f.local->addSentVersion(v, s.get(), 2, kPos);
    f.local->setIsolated(true);
    for (auto& e : f.local->versions()) EXPECT_NE(e.version.get(), v);
    // Each entry gets a clone of its own, not one shared by both, although both began with the
    // same version.
    EXPECT_NE(f.local->versions()[0].version.get(), f.local->versions()[1].version.get());
    EXPECT_EQ(f.local->getVersion(), f.local->versions()[0].version.get());
}

TEST(ObserverRecord, DeletionWaitsForUnacknowledgedItemsAndReferrers) {
    RecordFixture f;
    wire_Version* v = f.m->getMainVersion();
    auto acked = status(idp_BufStatusValue::RECEIVED);
    auto sent = status(idp_BufStatusValue::SENT);
    f.local->addSentVersion(v, acked.get(), 4, kPos);
    f.local->addSentVersion(v, sent.get(), 8, kPos);
    // Of the two updates and two dependencies, 4 and 6 are acknowledged; only the ones still in
    // the sent state, 8 and 11, hold the deletion back.
    f.local->addDependency(sent.get(), 11);
    f.local->addDependency(acked.get(), 6);
    std::vector<uint64_t> waits;
    EXPECT_EQ(f.local->deletionWaits(waits), 2);
    EXPECT_EQ(waits, (std::vector<uint64_t>{8, 11}));
}

TEST(ObserverRecord, SavedFormRoundTrip) {
    RecordFixture f;
    f.local->setAckNotify(true);
    auto save = [&](wire_ObserverObject& record, ArrayIO& io) {
        auto saver = idp_Ref<wire_GameSaver>::fresh(new wire_GameSaver(nullptr));
        // The object's place in the saver's list is the index written to the record, so load has
        // to append the same object in the same position.
        saver->addObject(f.m);
        saver->attach(&io);
        record.save(*saver);
        saver->detach();
    };
    auto load = [&](ArrayIO& io, idp_Ref<wire_ObserverObject>& into) {
        io.Seek(0, 0);
        auto loader = idp_Ref<wire_GameLoader>::fresh(new wire_GameLoader(nullptr));
        f.m->ref(); // the loader releases what it lists
        loader->appendObject(f.m);
        loader->attach(&io);
        into = idp_Ref<wire_ObserverObject>::fresh(new wire_ObserverObject(nullptr, 0));
        bool ok = into->load(*loader);
        loader->detach();
        return ok;
    };
    ArrayIO localBytes;
    save(*f.local, localBytes);
    // Stored: the id 3, the object's save index 0, isolated 0, ack-notify 1.
    ASSERT_EQ(localBytes.Size(), 4);
    // The sign of the id is folded into the lowest bit: 3 becomes 2 * 3 = 6 here, and -7 becomes 2
    // * 7 - 1 = 13 further down.
    EXPECT_EQ(std::vector<uint8_t>(localBytes.buffer(), localBytes.buffer() + 4), (std::vector<uint8_t>{6, 0, 0, 1}));
    idp_Ref<wire_ObserverObject> back;
    ASSERT_TRUE(load(localBytes, back));
    EXPECT_EQ(back->id(), 3);
    EXPECT_EQ(back->getObject(), f.m);
    EXPECT_TRUE(back->ackNotify());
    EXPECT_FALSE(back->isIsolated());
    // The peer counts as having the saved state of our own object.
    ASSERT_EQ(back->numVersions(), 1);
    EXPECT_EQ(back->versions()[0].status->status, idp_BufStatusValue::RECEIVED);
    EXPECT_EQ(back->getVersion(), f.m->getMainVersion());

    auto remote = idp_Ref<wire_ObserverObject>::fresh(new wire_ObserverObject(f.m, -7));
    remote->setIsolated(true);  // the other switch this time
    ArrayIO remoteBytes;
    save(*remote, remoteBytes);
    ASSERT_EQ(remoteBytes.Size(), 4);
    EXPECT_EQ(std::vector<uint8_t>(remoteBytes.buffer(), remoteBytes.buffer() + 4), (std::vector<uint8_t>{13, 0, 1, 0}));
    ASSERT_TRUE(load(remoteBytes, back));
    EXPECT_EQ(back->id(), -7);
    EXPECT_TRUE(back->isIsolated());
    EXPECT_FALSE(back->ackNotify());
    ASSERT_EQ(back->numVersions(), 1);
    EXPECT_FALSE(back->versions()[0].status) << "a remote object's state came from the peer";
    back.reset();

    ArrayIO cut;
    // The byte 6 is a complete id, 3, so load gets past it and has to fail on the object index
    // that is not there.
    cut.write("\x06", 1); // the id and nothing more
    EXPECT_FALSE(load(cut, back));
}

TEST(Replication, ObserverSavesOnlyWhenFullySyncedAndLoadsItsRecords) {
    Replication r(0, 0);
    for (int i = 0; i < 5; ++i) r.add();
    r.movers[0]->state()->target = r.movers[1];
    for (int i = 0; i < 20 && !r.connected(); ++i) r.step();
    // Matching worlds are not enough for saving: the server must also have received the
    // acknowledgements, so more steps follow.
    for (int i = 0; i < 10; ++i) r.step();
    ASSERT_EQ(r.mismatches(), 0);
    ASSERT_TRUE(r.so->isFullySynced());

    // Four texts of their own, so that two trading places cannot pass.
    r.so->setGreeting("hi");
    r.so->setPeerGreeting("hey");
    r.so->setGoodbye("bye!");
    r.so->setPeerGoodbye("ciao.");
    auto saver = idp_Ref<wire_GameSaver>::fresh(new wire_GameSaver(&r.server));
    for (Mover* m : r.movers) saver->addObject(m);
    ArrayIO io;
    saver->attach(&io);
    ASSERT_TRUE(r.so->save(*saver));
    saver->detach();
    // The record ends with them, in this order, each after its length.
    const std::string tail = "\x02hi\x03hey\x04" "bye!\x05" "ciao.";
    ASSERT_GE(io.Size(), int32_t(tail.size()));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(io.buffer()) + io.Size() - tail.size(), tail.size()), tail);

    auto* loaded = made(new wire_Observer);
    loaded->setWorld(&r.server);
    auto loader = idp_Ref<wire_GameLoader>::fresh(new wire_GameLoader(&r.server));
    for (Mover* m : r.movers) {
        m->ref(); // the loader releases what it lists
        loader->appendObject(m);
    }
    io.Seek(0, 0);
    loader->attach(&io);
    EXPECT_TRUE(loaded->load(*loader));
    loader->detach();
    EXPECT_EQ(loaded->numRecords(), r.so->numRecords());
    for (Mover* m : r.movers) {
        ASSERT_NE(loaded->getObserverObject(m), nullptr);
        EXPECT_EQ(loaded->getObserverObject(m)->id(), r.so->getObserverObject(m)->id());
        EXPECT_TRUE(loaded->createdRemotely(m));
    }
    EXPECT_STREQ(loaded->getGreeting(), "hi");
    EXPECT_STREQ(loaded->getPeerGreeting(), "hey");
    EXPECT_STREQ(loaded->getGoodbye(), "bye!");
    EXPECT_STREQ(loaded->getPeerGoodbye(), "ciao.");
    loaded->deref();

    // A creation still pending: nothing is written.
    r.add();
    ArrayIO none;
    saver->attach(&none);
    // The new mover has had no step, so its creation is not acknowledged and save gives up before
    // its first byte.
    EXPECT_FALSE(r.so->save(*saver));
    saver->detach();
    EXPECT_EQ(none.Size(), 0);
}

// ---- what a peer can make the client hold, through whole packets that the
// client's own packet layer and item parser read.
namespace {

// Packets of one sub-packet each, numbered far beyond what the server sends.
struct PeerPackets {
    // Number of the next sub-packet, moved on by sendTo. The jump from the server's own low
    // numbers leaves one wide gap in the client's receive status.
    uint64_t S = 1000000;
    std::vector<uint8_t> items;
    // These go into the packet ahead of the items, so code that appends an item by hand has to
    // raise the matching count itself, as two of the tests do.
    uint32_t a = 0, u = 0, d = 0;

    void varint(uint64_t v) { wire::PacketWriter(items).varint64(v); }
    void bytes(std::initializer_list<uint8_t> b) { items.insert(items.end(), b); }
    // A creation of a Mover (position 0, velocity 0, no target).
    void creation(uint32_t id) {
        // The id sits above two flag bits; the one with value 2 says that a data length follows,
        // so id 5 gives 5 * 4 + 2 = 22. Then come type 11, the length 6 and the bytes: one for
        // pos, one for vel and four for the target.
        varint(uint64_t(id) << 2 | 2);
        varint(11);
        varint(6);
        bytes({0, 0, 0, 0, 0, 0});
        ++a;
    }
    // An update with its data length, of one byte.
    void update(uint32_t id) {
        varint(uint64_t(id) << 2 | 2);
        varint(1);
        bytes({0});
        ++u;
    }
    // An update whose target names object `target` of the peer.
    void updateReferring(uint32_t id, uint32_t target) {
        varint(uint64_t(id) << 2 | 3);
        varint(5);
        bytes({1, 2, 0, 0});
        varint(target);
        ++u;
    }
    // Sends what was added as one packet to the observer's transport.
    void sendTo(wire_Observer* o) {
        std::vector<uint8_t> packet;
        wire::PacketWriter w(packet);
        w.varint64(1);  // a receive status older than what the client has
        w.varint32(0);
        w.varint32(0);
        w.byte(1);
        w.varint64(S);
        w.varint32(a);
        w.varint32(u);
        w.varint32(d);
        w.bytes(items.data(), items.size());
        // Goes straight into the inbox and not through the link, so the link can neither delay nor
        // drop it.
        static_cast<MemoryTransport*>(o->transport())->inbox.push_back({0, std::move(packet), 1});
        // The sub-packet takes one number and each item one more, so three creations sent at
        // 1000000 make the next packet start at 1000004, with no gap between.
        S += 1 + a + u + d;
        items.clear();
        a = u = d = 0;
    }
};

// Connects, runs `feed` with the packets and the client, and steps until the
// client aborts or `seconds` have passed; the log of that time.
std::string runAttack(Replication& r, const std::function<void(PeerPackets&)>& feed, double seconds = 1) {
    for (int i = 0; i < 20 && !r.connected(); ++i) r.step();
    EXPECT_TRUE(r.connected());
    PeerPackets p;
    testing::internal::CaptureStdout();
    feed(p);
    // Time is simulated: 70 seconds are at most 280 steps of 0.25. An error status ends the loop
    // early, so callers check the status to learn how it ended.
    for (double t = 0; t < seconds && !(r.co->status() & wire_status::ERROR_BIT); t += 0.25) r.step(0.25);
    return testing::internal::GetCapturedStdout();
}

}  // namespace

TEST(ReplicationBounds, PeerCannotMakeMoreObjectsThanTheLimit) {
    Replication r(0, 0);
    std::string log = runAttack(r, [&](PeerPackets& p) {
        for (uint32_t id = 1; id <= wire_Observer::kMaxRemoteObjects + 1; ++id) p.creation(id);
        p.sendTo(r.co);
    });
    // One creation more than the limit was sent in a single packet. The objects made before the
    // refused one remain, so the count is exactly the limit.
    EXPECT_EQ(r.clientObjects(), wire_Observer::kMaxRemoteObjects);
    EXPECT_EQ(r.co->status(), 0xC0002745u);
    EXPECT_NE(log.find("peer created more than 16384 objects"), std::string::npos) << log.substr(0, 2000);
    EXPECT_NE(log.find("aborted. Error processing sub packet."), std::string::npos);
}

TEST(ReplicationBounds, DeferredItemsAreBounded) {
    Replication r(0, 0);
    std::string log = runAttack(r, [&](PeerPackets& p) {
        for (uint32_t id = 1; id <= wire_Observer::kMaxDeferrals + 1; ++id) p.update(id);
        p.sendTo(r.co);
    });
    EXPECT_EQ(r.co->status(), 0xC0002745u);
    EXPECT_LE(r.co->numDeferrals(), wire_Observer::kMaxDeferrals);
    EXPECT_NE(log.find("hold more than 4096 deferred items"), std::string::npos) << log.substr(0, 2000);
}

TEST(ReplicationBounds, AnUpdateWithoutLengthCannotBeDeferred) {
    Replication r(0, 0);
    std::string log = runAttack(r, [&](PeerPackets& p) {
        // 7 << 2 leaves both flag bits clear. Without a length the client cannot tell where the
        // data of an unknown object ends, so it cannot set the item aside and go on.
        p.varint(7u << 2);  // an update of an unknown object, no length
        p.bytes({0});
        ++p.u;
        p.sendTo(r.co);
    });
    EXPECT_EQ(r.co->status(), 0xC0002745u);
    EXPECT_NE(log.find("Cannot defer. No data length supplied."), std::string::npos) << log;
}

TEST(ReplicationBounds, DeferralsTimeOut) {
    {
        // An update whose object never comes.
        Replication r(0, 0);
        std::string log = runAttack(
            r, [&](PeerPackets& p) {
                p.update(5);
                p.sendTo(r.co);
            },
            70);
        EXPECT_EQ(r.co->status(), 0xC0002745u);
        EXPECT_NE(log.find("aborted. Buffer deferral timed out"), std::string::npos) << log;
    }
    {
        // An item that waited for two objects, of which one came: what
        // waits for the other holds back that one's deletion, for a while.
        Replication r(0, 0);
        std::string log = runAttack(
            r, [&](PeerPackets& p) {
                p.updateReferring(5, 6);  // waits for 5 and 6
                p.sendTo(r.co);
                // Delivers the update before the creation of 6 is sent, so that it is deferred on
                // both objects.
                r.step();
                p.creation(6);
                p.sendTo(r.co);
                // 120 steps of 0.25 are 30 seconds, in which object 5 never comes; up to 40 more
                // follow in runAttack.
                for (int i = 0; i < 30 * 4; ++i) r.step(0.25);
                p.update(9);  // a newer buffer deferral, not yet timed out
                p.sendTo(r.co);
            },
            40);
        EXPECT_EQ(r.co->status(), 0xC0002745u);
        EXPECT_NE(log.find("aborted. Deletion deferral timed out"), std::string::npos) << log;
    }
}

// Sub-packets that leave more gaps than the receive status holds end the
// connection with the reason the packet layer gives.
TEST(ReplicationBounds, ReceiveStatusGapsAreBounded) {
    Replication r(0, 0);
    std::string log = runAttack(r, [&](PeerPackets& p) {
        for (size_t i = 0; i <= wire_RxStatus::kMaxGaps; ++i) {
            p.sendTo(r.co);
            // An empty packet uses one number, so the packets carry 1000000, 1000002, 1000004 and
            // so on with a gap of one between them. Together with the wide gap before the first,
            // kMaxGaps + 1 packets make one gap too many.
            ++p.S;  // one number left out each time
        }
    });
    EXPECT_EQ(r.co->status(), 0xC0002745u);
    EXPECT_NE(log.find("aborted. Receive status gaps exceeded."), std::string::npos) << log.substr(0, 2000);
}

// A peer that sends more than it announced is cut off once the monitor sees
// it; one that keeps to its rate is not.
TEST(ReplicationBounds, IncomingBandwidthMonitor) {
    for (bool flood : {false, true}) {
        SCOPED_TRACE(flood ? "flood" : "steady");
        Replication r(0, 0);
        r.co->setBandwidth(2500, 2500);
        r.co->enableIncomingBandwidthMonitor(true);
        std::string log = runAttack(
            r, [&](PeerPackets& p) {
                for (int i = 0; i < 400 && !(r.co->status() & wire_status::ERROR_BIT); ++i) {
                    if (flood) {
                        // Four items of 1000 bytes every quarter second are 16000 bytes a second,
                        // well over the 2500 set above.
                        for (int k = 0; k < 4; ++k) {
                            std::vector<uint8_t> filler(1000, 1);
                            wire::PacketWriter w(p.items);
                            wire_msg::writeItem(w, wire_msg::DATA, filler.data(), filler.size());
                            ++p.a;
                        }
                        p.sendTo(r.co);
                    }
                    r.step(0.25);
                    // Takes delivered data out of the observer, so that the rate is what is tested
                    // and not a growing queue.
                    while (r.co->receive()) {
                    }
                }
            });
        if (flood) {
            EXPECT_EQ(r.co->status(), 0xC0002745u);
            EXPECT_NE(log.find("aborted. Incoming BW exceeded."), std::string::npos) << log.substr(0, 2000);
        } else {
            EXPECT_EQ(r.co->status(), wire_status::OK);
        }
    }
}

// The status summary prints its sections by the logging bits.
TEST(ReplicationBounds, StatusSummary) {
    Replication r(0, 0);
    for (int i = 0; i < 20 && !r.connected(); ++i) r.step();
    ASSERT_TRUE(r.connected());
    r.co->setLogging(63);
    testing::internal::CaptureStdout();
    r.step();
    std::string out = testing::internal::GetCapturedStdout();
    r.co->setLogging(0);
    for (const char* part : {"\nwire_Observer (", "): status summary.\n", "Status: OK sub: OK\n", "packets in transit.\tPeer RX status: (",
                             "\tSelf next seq #", "Self RX status: (", "No creation deferrals.\n"})
        EXPECT_NE(out.find(part), std::string::npos) << part << "\n" << out;
    // Whether a packet is still unacknowledged at this moment depends on timing, so either form of
    // the line is accepted.
    EXPECT_TRUE(out.find("No unacked packets.\n") != std::string::npos || out.find(" unacked packets (") != std::string::npos)
        << out;
}
