/*
 * Together these doubles play a whole sync without a network. ThingVersion keeps one bit per field
 * group in groups, and its length, fixup, write and read methods must agree on the same bits and
 * the same field order. FakeObserver collects offered objects, holds the versions it has "sent" by
 * reference and lets go of them in finalize(). TestWorld and the observers can write to one log,
 * which then shows the order of calls across both. A ClockScope has to be set up before a world is
 * built and must outlive it, because the world puts its own clocks into the same slots.
 */
#pragma once
// Test doubles of what the world needs of the game and of an observer: a
// timer clock the test moves by hand, a small replicated class with three
// groups of fields (one an object reference), and an observer whose status
// the test sets and whose calls it records.
#include <string>
#include <vector>

#include "engine/runtime/clock.h"
#include "engine/wire/shared/varint.h"
#include "engine/wire/wire_object.h"
#include "engine/wire/wire_version.h"
#include "engine/wire/wire_world.h"
#include "engine/wire/wire_world_observer.h"

namespace wire_test {

// Time moves only when a test changes now. At 1000 ticks per second a tick is a millisecond, so a
// frame of 50 ticks lasts 0.05 seconds.
class ManualClock : public u_Clock {
public:
    ManualClock() {
        ticksPerSecond = 1000;
        secondsPerTick = 0.001;
    }
    u_Time sample() override { return now; }
    bool init() override { return true; }
    u_Time now = 5000;
};

// Puts a manual clock into every slot for the test's lifetime.
class ClockScope {
public:
    ClockScope() {
        // The old pointers are saved before the next loop overwrites them. That loop takes each
        // slot by reference, so it changes the array itself and not a copy.
        for (int i = 0; i < 3; ++i) saved[i] = gClockSlots[i];
        for (u_Clock*& slot : gClockSlots) slot = &clock;
    }
    ~ClockScope() {
        // Without this the slots would keep pointing at a clock that is about to be destroyed.
        for (int i = 0; i < 3; ++i) gClockSlots[i] = saved[i];
    }
    ManualClock clock;
    u_Clock* saved[3];
};

// One bit per field group, combined with |. The same bits form the mask at the front of an update
// image: health and target together give 2 | 4 = 6.
enum : uint32_t { kPosition = 1, kHealth = 2, kTarget = 4, kAllThree = 7 };

class Thing;

// Three groups: a position, a health value and one object reference.
class ThingVersion : public wire_Version {
public:
    explicit ThingVersion(wire_Object* o) : wire_Version(o) {}
    ThingVersion(const ThingVersion& other) = default;

    // The copy carries position, health, target, padding and agedTo. The target pointer is copied
    // as it is, with no reference taken.
    wire_Version* clone() override { return new ThingVersion(*this); }

    // Returns the distance and, as a side effect, leaves the changed groups in this version.
    // Position 0 against 3 and health 100 against 90 give 13 and groups 3; a different target adds
    // a flat 5. The cast is unchecked, so other must be a ThingVersion.
    float diff(wire_Version* other) override {
        auto* o = static_cast<ThingVersion*>(other);
        // Cleared first because the bits below are only ever added.
        groups = 0;
        if (o->position != position) groups |= kPosition;
        if (o->health != health) groups |= kHealth;
        if (o->target != target) groups |= kTarget;
        return float(std::abs(o->position - position) + std::abs(o->health - health)) +
               (groups & kTarget ? 5.0f : 0.0f);
    }

    // Must match writeFields byte for byte, since the image is sized from it. Position 0, health
    // 64 and a target need 1 + 2 + 4 = 7 bytes; the caller adds the padding.
    int fieldsLength(uint32_t g) const {
        int n = 0;
        if (g & kPosition) n += signedVarint32Size(position);
        if (g & kHealth) n += signedVarint32Size(health);
        if (g & kTarget) n += 4;
        return n;
    }
    // The base part covers the group mask of an update. A main version counts all three fields
    // whatever its groups say.
    int serializeLength(wire_Version* reference, uint32_t extra) override {
        int n = wire_Version::serializeLength(reference, extra);
        return n + fieldsLength(isMain() ? kAllThree : (groups | extra) & kAllThree) + padding;
    }
    // One slot for each object reference written, and the target is the only reference there is.
    int fixupCount(wire_Version*, uint32_t extra) override {
        return (isMain() || ((groups | extra) & kTarget)) ? 1 : 0;
    }
    // The order position, health, target is the order in which unserialize reads. Padding comes
    // last and is skipped, not written, so those bytes show whatever the image buffer held.
    void writeFields(uint8_t** cursor, wire_FixupCursor* fixups, uint32_t g) {
        if (g & kPosition) writeSignedVarint32(cursor, position);
        if (g & kHealth) writeSignedVarint32(cursor, health);
        if (g & kTarget) wire_writeObjectRef(cursor, fixups, target);
        *cursor += padding;
    }
    // Creation data: each field is written, whatever groups says.
    bool _serializeObject(wire_Version*, uint8_t** cursor, wire_FixupCursor* fixups,
                          wire_Version*) override {
        writeFields(cursor, fixups, kAllThree);
        return true;
    }
    bool _serializeVersion(wire_Version*, uint8_t** cursor, wire_FixupCursor* fixups,
                           wire_Version* main, uint32_t extra) override {
        // The main version's fields are written by _serializeObject and serializeLength counts
        // them once, so nothing is added for it here.
        if (main != this) writeFields(cursor, fixups, (groups | extra) & kAllThree);
        return true;
    }
    // The base call reads the mask into groups, which then decides which fields follow. On input
    // that is cut short the result is false, but fields read before the cut have already been
    // changed.
    bool unserialize(int first, const uint8_t** cursor, const uint8_t* end, uint32_t apply) override {
        if (!wire_Version::unserialize(first, cursor, end, apply)) return false;
        uint32_t v;
        if (groups & kPosition) {
            if (!readVarint32(cursor, end, v)) return false;
            // Undoes the signed folding: the bytes 80 01 decode to 128, which unfolds to 64.
            position = unfoldSigned32(v);
        }
        if (groups & kHealth) {
            if (!readVarint32(cursor, end, v)) return false;
            health = unfoldSigned32(v);
        }
        if (groups & kTarget) return wire_readObjectRef(cursor, end, target);
        return true;
    }
    // Just records the time, so a test can tell whether the world aged the object and up to when.
    void ageTo(const u_Time& t) override { agedTo = t; }

    int position = 0;
    int health = 100;
    wire_Object* target = nullptr;
    int padding = 0;  // extra bytes a test asks for
    u_Time agedTo = 0;
};

class Thing : public wire_Object {
public:
    explicit Thing(float priority = 100.0f, const char* name = "Thing")
        : priority_(priority), name_(name) {
        // Gives the object its main version straight away, so state() works as soon as the
        // constructor is done.
        constructVersion(new ThingVersion(this));
    }
    int getType() override { return 7; }
    // Returns the pointer passed in, which is stored without copying the text, so the name must
    // outlive the object.
    const char* getTypeName() override { return name_; }
    // Sets the place in the commit order for additions, and through the base class the one for
    // deletions too.
    float diffNew() override { return priority_; }
    bool hasGroups() override { return true; }
    bool isNetStatic() override { return netStatic; }
    // Fetch this again after lock() or a frame: isolation may have swapped in a new main version,
    // and an earlier pointer then refers to the replaced one.
    ThingVersion* state() { return static_cast<ThingVersion*>(mainVersion); }

    // Set it before giveObject(): giving a net-static object is what turns its auto-isolate off.
    bool netStatic = false;

private:
    float priority_;
    const char* name_;
};

// Records the world's calls into a shared log, as "name:event".
class FakeObserver : public wire_WorldObserver {
public:
    // The log is borrowed and must outlive the observer. It may be null, in which case nothing is
    // recorded.
    FakeObserver(std::string name, std::vector<std::string>* log) : name_(std::move(name)), log_(log) {}

    wire_ObserverStatus getStatus() const override { return status; }
    int getId() const override { return id; }
    void setId(int i) override { id = i; }
    // Moves OK to DISCONNECTING and leaves any other status alone. The step to DISCONNECTED is
    // made by the test.
    void disconnect() override {
        note("disconnect");
        if (status == wire_status::OK) status = wire_status::DISCONNECTING;
    }
    // Counted instead of logged, so frame starts do not show up in the expected call lists.
    void beginFrame(double) override { ++frames; }
    void syncInbound() override { note("syncInbound"); }
    void doUpdate() override { note("doUpdate"); }
    // Like a packet writer: takes and keeps the state of every offered
    // object that changed, and reports it to the world.
    void syncOutbound() override {
        note("syncOutbound");
        // The lists are null until setSyncLists() has been called, and then there is nobody to
        // report to.
        if (!lists) return;
        for (wire_Object* o : offered) {
            // Offered objects stay listed after they die, so dead ones have to be passed over
            // here.
            if (o->isDead() || !o->isChanged()) continue;
            wire_Version* v = o->getMainVersion();
            lists->touchVersion(v);
            v->computeDifference();
            v->serialize(nullptr, 0);
            // This reference makes the version shared, so a later change to the object goes into a
            // clone and the held state stays as it was sent.
            v->ref();
            held.push_back(v);
            // Later syncs skip the object until something marks it changed again.
            o->clearChanged();
            lists->objectSent(o);
        }
    }
    void endFrame(double) override { note("endFrame"); }
    void keepAlive() override { note("keepAlive"); }
    void setSyncLists(wire_SyncLists* l) override { lists = l; }
    // The weak reference is given back in finalize(), not when the object is deleted.
    bool objectAdded(wire_Object* o) override {
        o->weakRef();
        offered.push_back(o);
        return true;
    }
    void objectDeleted(wire_Object* o) override { note(std::string("deleted ") + o->getTypeName()); }
    // Bits add up over calls, and the object is not recorded.
    void forceGroups(wire_Object*, uint32_t g) override { forced |= g; }
    void onGamePaused() override { note("paused"); }
    void onGameResumed() override { note("resumed"); }
    void onGameReset() override { note("reset"); }
    void requestRemotePauseGame() override { note("requestPause"); }
    void requestRemoteResumeGame() override { note("requestResume"); }
    void requestRemoteResetGame() override { note("requestReset"); }
    bool isGamePaused() const override { return flags[0]; }
    bool isRemoteGamePaused() const override { return flags[1]; }
    bool fullySyncedAnnounced() const override { return flags[2]; }
    bool isPeerFullySynced() const override { return flags[3]; }
    bool isLocal() const override { return local; }
    int getPeerIncomingBandwidth() const override { return peerIncoming; }
    int getPeerOutgoingBandwidth() const override { return peerOutgoing; }
    void setBandwidth(int outgoing, int incoming) override {
        shareOut = outgoing;
        shareIn = incoming;
    }
    // Clearing both lists makes a second call harmless, which matters when a test has already used
    // releaseHeld().
    void finalize() override {
        for (wire_Version* v : held) v->deref();
        held.clear();
        for (wire_Object* o : offered) o->weakDeref();
        offered.clear();
    }
    void releaseHeld() { finalize(); }

    wire_ObserverStatus status = wire_status::CONNECTING;
    int id = 0;
    int frames = 0;
    uint32_t forced = 0;
    // In order: game paused, remote game paused, full sync announced, peer fully synced. With all
    // four true an observer starts out as fully paused.
    bool flags[4] = {true, true, true, true};
    bool local = false;
    int peerIncoming = 1000, peerOutgoing = 1000;
    // -1 means that no share has been assigned yet.
    int shareOut = -1, shareIn = -1;
    wire_SyncLists* lists = nullptr;
    std::vector<wire_Object*> offered;  // weak references
    std::vector<wire_Version*> held;

private:
    void note(const std::string& what) {
        if (log_) log_->push_back(name_ + ":" + what);
    }
    std::string name_;
    std::vector<std::string>* log_;
};

// A world that records the game-facing calls the frame makes.
class TestWorld : public wire_World {
public:
    // Tests build their observers by hand and add them, so the world has none to create.
    wire_WorldObserver* createObserver() override { return nullptr; }
    void objectAdded(wire_Object* o) override {
        log.push_back(std::string("added ") + o->getTypeName());
        wire_World::objectAdded(o);
    }
    void objectDeleted(wire_Object* o) override {
        log.push_back(std::string("removed ") + o->getTypeName());
        wire_World::objectDeleted(o);
    }
    void observerAdded(wire_WorldObserver* o) override {
        log.push_back("observerAdded");
        wire_World::observerAdded(o);
    }
    void observerDisconnecting(wire_WorldObserver* o) override {
        log.push_back("observerDisconnecting");
        wire_World::observerDisconnecting(o);
    }
    void observerDeleted(wire_WorldObserver* o) override {
        log.push_back("observerDeleted");
        wire_World::observerDeleted(o);
    }
    void _pauseGame() override {
        log.push_back("_pauseGame");
        wire_World::_pauseGame();
    }
    void _resumeGame() override {
        log.push_back("_resumeGame");
        wire_World::_resumeGame();
    }
    std::vector<std::string> log;
};

}  // namespace wire_test
