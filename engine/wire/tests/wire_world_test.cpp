/*
 * These tests run a whole world against fake observers and a clock moved by hand. The fixture's
 * frame() advances the clock, lets the world work out the elapsed time and then updates it; most
 * checks compare what the world has done before and after such a frame. World and observers write
 * to the same log, so one list shows the order of events. Several requests, such as a pause or a
 * give made inside a frame, take effect only later in that frame, and many tests look at both
 * sides of that moment.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "engine/wire/tests/wire_world_doubles.h"
#include "engine/wire/wire_object_factory.h"

using namespace wire_test;

namespace {

class WorldTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(world.construct()); }
    void TearDown() override {
        world.destroy();
        // Gives back the versions and weak references the observers still hold. A pointer left in
        // this list must be valid, so a test in which the world releases an observer takes it off
        // the list first.
        for (FakeObserver* o : observers) o->releaseHeld();
    }

    // A new object handed to the world's table (the world keeps the only
    // reference).
    Thing* give(float priority = 100.0f, const char* name = "Thing") {
        Thing* t = new Thing(priority, name);
        world.giveObject(t);
        // The caller borrows this pointer. A test that wants to read the object after its removal
        // must take its own ref().
        return t;
    }
    // The observer starts as CONNECTING and has no id; a test sets the status to OK to have it
    // added on the next frame.
    FakeObserver* observer(const char* name) {
        auto* o = new FakeObserver(name, &world.log);
        observers.push_back(o);
        world.addObserver(o);  // the list's reference is the only one
        return o;
    }
    // One frame the way the game runs it.
    void frame(u_Time ticks = 50) {
        // The clock moves first, because _updateElapsed() is where the world picks up the new time
        // for the update that follows.
        clocks.clock.now += ticks;
        world._updateElapsed();
        world.update();
    }
    // Compares whole entries, so "deleted Thing" does not count "A:deleted Thing".
    size_t count(const std::string& entry) const {
        return size_t(std::count(world.log.begin(), world.log.end(), entry));
    }

    // Declared before the world, so it is destroyed after it: the world lets go of its clocks
    // while the manual one is still in place.
    ClockScope clocks;
    TestWorld world;
    std::vector<FakeObserver*> observers;
};

}  // namespace

TEST_F(WorldTest, GivingOutsideTheFrameIsImmediateInsideItWaitsForTheCommit) {
    Thing* outside = give();
    EXPECT_EQ(world.getObject(outside->getKey()), outside);
    EXPECT_EQ(count("added Thing"), 1u);
    EXPECT_EQ(outside->getWorld(), &world);

    // Opens a frame by hand, so the test can look at the world between the gives and the commit.
    world._beginUpdate();
    Thing* low = give(100.0f, "low");
    Thing* high = give(200.0f, "high");
    Thing* low2 = give(100.0f, "low2");
    // The object has its key already but cannot be found under it until the commit.
    EXPECT_EQ(world.getObject(low->getKey()), nullptr);
    EXPECT_EQ(count("added low"), 0u);
    world.commitAddDel();
    world._endUpdate();
    std::vector<std::string> order(world.log.end() - 3, world.log.end());
    // Higher creation priority goes first, 200 before 100, and the two at 100 keep the order in
    // which they were given.
    EXPECT_EQ(order, (std::vector<std::string>{"added high", "added low", "added low2"}));
    EXPECT_EQ(world.getObject(high->getKey()), high);

    // A second give for an occupied slot changes nothing.
    world.giveObject(high);
    EXPECT_EQ(count("added high"), 1u);
    (void)low2;
}

TEST_F(WorldTest, ObjectGivenDuringFrameAppearsAtTheFramesOutboundCommit) {
    struct Spawner : Thing {
        using Thing::Thing;
        // The world calls this in the middle of a frame. The null check limits it to one child,
        // and the lookup result is stored here to be checked once the frame is over.
        void ageTo(const u_Time& t) override {
            Thing::ageTo(t);
            if (!child) {
                child = new Thing(100.0f, "child");
                world->giveObject(child);
                seenDuringFrame = world->getObject(child->getKey()) != nullptr;
            }
        }
        Thing* child = nullptr;
        // Starts as true, so the false expected later must come from the lookup.
        bool seenDuringFrame = true;
    };
    auto* s = new Spawner(100.0f, "spawner");
    // Without this flag the world would not call ageTo() and no child would appear.
    s->shouldAge(true);
    world.giveObject(s);
    frame();
    EXPECT_FALSE(s->seenDuringFrame);
    ASSERT_NE(s->child, nullptr);
    EXPECT_EQ(world.getObject(s->child->getKey()), s->child);
    EXPECT_EQ(count("added child"), 1u);
}

TEST_F(WorldTest, DeletionsOrderedByPriorityAndDeadObjectsLeave) {
    Thing* a = give(100.0f, "a");   // deleted at 900
    Thing* b = give(50.0f, "b");    // deleted at 950
    Thing* c = give(100.0f, "c");
    world._beginUpdate();
    world.delObject(a);
    world.delObject(c);
    world.delObject(b);
    EXPECT_EQ(world.getObject(a->getKey()), a);  // still there inside the frame
    world.commitAddDel();
    world._endUpdate();
    std::vector<std::string> order(world.log.end() - 3, world.log.end());
    // b goes first at 950. a and c tie at 900 and leave in the order in which they were deleted.
    EXPECT_EQ(order, (std::vector<std::string>{"removed b", "removed a", "removed c"}));
    EXPECT_TRUE(world.empty());

    Thing* d = give(100.0f, "d");
    // Read now, because the frame below removes the object and the pointer can no longer be used.
    uint16_t key = d->getKey();
    d->destroy();
    // No delObject() call is needed: a frame removes objects that are marked destroyed.
    frame();
    EXPECT_EQ(world.getObject(key), nullptr);
    EXPECT_EQ(count("removed d"), 1u);
}

TEST_F(WorldTest, ObjectWalkAndAgeing) {
    EXPECT_TRUE(world.empty());
    EXPECT_EQ(world.objectsBegin(), world.objectsEnd());
    Thing* a = give();
    Thing* b = give();
    a->shouldAge(true);
    // The walk goes by index and visits the objects in the order they were given.
    uint32_t i = world.objectsBegin();
    EXPECT_EQ(world.getObject(i), a);
    i = world.objectsNext(i);
    EXPECT_EQ(world.getObject(i), b);
    EXPECT_EQ(world.objectsNext(i), world.objectsEnd());

    frame(40);
    EXPECT_EQ(a->state()->agedTo, world.gameTime);
    // b was never flagged for ageing, so its time is still the initial 0.
    EXPECT_EQ(b->state()->agedTo, 0u);
    // Paused: no ageing.
    world.pauseGame();
    // The pause takes hold at the end of this frame, so the reference time is read after it and
    // the frame that follows must leave it alone.
    frame();
    u_Time aged = a->state()->agedTo;
    frame();
    EXPECT_EQ(a->state()->agedTo, aged);
}

TEST_F(WorldTest, FrameCountWrapsPastAllOnes) {
    EXPECT_EQ(wire_World::nextFrameCount(5), 6u);
    // Two below all ones: the next frame gives 0xFFFFFFFE, and the one after skips 0xFFFFFFFF and
    // lands on 0.
    world.frameCount = 0xFFFFFFFDu;
    frame();
    EXPECT_EQ(world.getFrameCount(), 0xFFFFFFFEu);
    frame();
    EXPECT_EQ(world.getFrameCount(), 0u);
    // Not syncing this frame still counts it.
    world.pacer().syncFlag = false;
    frame();
    EXPECT_EQ(world.getFrameCount(), 1u);
}

TEST_F(WorldTest, PauseAndResumeApplyAtTheEndOfTheFrame) {
    world.pauseGame();
    world.pauseGame();
    // The request is only noted so far; the frame applies it.
    EXPECT_FALSE(world.isGamePaused());
    frame();
    EXPECT_TRUE(world.isGamePaused());
    // Pauses nest, so it takes two resumes to undo these two.
    EXPECT_EQ(world.pauseCount, 2);
    world.resumeGame(false);
    frame();
    EXPECT_EQ(world.pauseCount, 1);
    // The count went from 2 to 1. _resumeGame runs only when it reaches 0, just as _pauseGame ran
    // once for both requests.
    EXPECT_EQ(count("_resumeGame"), 0u);
    world.resumeGame(true);
    frame();
    EXPECT_EQ(world.pauseCount, 0);
    EXPECT_EQ(count("_pauseGame"), 1u);
    EXPECT_EQ(count("_resumeGame"), 1u);
    // Resuming a running game does nothing.
    world.resumeGame(false);
    frame();
    // The count stops at 0 instead of going negative, so a stray resume cannot cancel a later
    // pause.
    EXPECT_EQ(world.pauseCount, 0);
    EXPECT_EQ(count("_resumeGame"), 1u);
}

TEST_F(WorldTest, GameClockStandsStillWhilePaused) {
    frame(100);
    u_Time before = world.gameTime;
    u_Time appBefore = world.appTime;
    world.pauseGame();
    frame(100);  // the pause applies at this frame's end
    u_Time atPause = world.gameTime;
    // The frame in which the pause was requested still counts in full.
    EXPECT_EQ(atPause, before + 100);
    frame(10000);  // ten seconds of application time
    EXPECT_EQ(world.gameTime, atPause);
    // The 10000 ticks reach the application clock as 10 seconds and the game clock not at all.
    EXPECT_EQ(world.getElapsedGame(), 0.0f);
    EXPECT_FLOAT_EQ(world.getElapsedApp(), 10.0f);
    world.resumeGame(false);
    frame(100);  // resumes at the end of this frame
    // The resume applies at the end of the frame, so that frame's 100 ticks are not game time
    // either. The 250 of the next one are.
    EXPECT_EQ(world.gameTime, atPause);
    frame(250);
    EXPECT_EQ(world.gameTime, atPause + 250);
    EXPECT_EQ(world.appTime, appBefore + 100 + 10000 + 100 + 250);
    // Two samples in one frame agree however much real time passes.
    clocks.clock.now += 777;
    EXPECT_EQ(gClockSlots[kClockGame]->sample(), world.gameTime);
    EXPECT_EQ(gClockSlots[kClockApplication]->sample(), world.appTime);
}

TEST_F(WorldTest, FramePhaseOrder) {
    FakeObserver* o = observer("A");
    o->status = wire_status::OK;
    // Drops what setting up has logged, leaving the entries of one frame to compare.
    world.log.clear();
    frame();
    // The observer is added first because the frame finds its status at OK, and it then takes part
    // in that same frame. beginFrame shows up in the frames counter, not here.
    EXPECT_EQ(world.log, (std::vector<std::string>{"observerAdded", "A:syncInbound", "A:doUpdate",
                                                   "A:syncOutbound", "A:endFrame"}));
    EXPECT_EQ(o->frames, 1);
    EXPECT_EQ(o->getId(), 1);
    world.log.clear();
    world.pacer().syncFlag = false;
    frame();
    // With syncing off, inbound data and updates still run, but syncOutbound and endFrame are left
    // out.
    EXPECT_EQ(world.log, (std::vector<std::string>{"A:syncInbound", "A:doUpdate"}));
}

TEST_F(WorldTest, ObserverThatFailsBeforeOkIsDroppedWithoutBeingAdded) {
    FakeObserver* o = observer("A");
    frame();  // connecting: stays, no id
    EXPECT_EQ(o->getId(), 0);
    EXPECT_EQ(world.numObservers(), 1);
    // The failure arrives while the observer is still waiting for OK. It never had an id, so its
    // deletion is the only event expected.
    o->status = 0xC0002745;
    world.log.clear();
    frame();
    EXPECT_EQ(world.numObservers(), 0);
    EXPECT_EQ(count("observerAdded"), 0u);
    EXPECT_EQ(count("observerDisconnecting"), 0u);
    EXPECT_EQ(count("observerDeleted"), 1u);
    observers.clear();  // released by the world
}

TEST_F(WorldTest, CleanDisconnectKeepsObserverWithoutIdUntilDisconnected) {
    FakeObserver* o = observer("A");
    o->status = wire_status::OK;
    frame();
    EXPECT_EQ(world.getObserver(1), o);
    // Calls disconnect() on the observer, which moves OK to DISCONNECTING. The world then keeps it
    // until the status says DISCONNECTED.
    world.delObserver(o);
    EXPECT_EQ(o->status, wire_status::DISCONNECTING);
    frame();
    EXPECT_EQ(count("observerDisconnecting"), 1u);
    EXPECT_EQ(o->getId(), 0);
    EXPECT_EQ(world.getObserver(1), nullptr);
    EXPECT_EQ(world.numObservers(), 1);
    // A second frame in the same state must not announce the disconnect again; the count at the
    // end is still 1.
    frame();
    EXPECT_EQ(world.numObservers(), 1);
    // The test plays the end of the disconnect, and the next frame drops the observer.
    o->status = wire_status::DISCONNECTED;
    frame();
    EXPECT_EQ(world.numObservers(), 0);
    EXPECT_EQ(count("observerDeleted"), 1u);
    EXPECT_EQ(count("observerDisconnecting"), 1u);
    observers.clear();
}

TEST_F(WorldTest, ObjectsOfARemovedObserverAreDestroyed) {
    FakeObserver* a = observer("A");
    FakeObserver* b = observer("B");
    a->status = b->status = wire_status::OK;
    frame();
    Thing* owned = new Thing(100.0f, "owned");
    // Owned by a, the object is remote to this world. The next two are local and merely restricted
    // with respect to a.
    owned->setOwner(a);
    world.giveObject(owned);
    Thing* only = give(100.0f, "onlyA");
    only->setValidObserver(a);
    Thing* notA = give(100.0f, "notA");
    notA->setInvalidObserver(a);
    Thing* other = give(100.0f, "other");
    // The test's own reference, so notA can be read whatever the frames do to it.
    notA->ref();
    a->status = 0xC0002745;
    frame();
    // Read without a reference, so the frame that drops the observer must mark these objects
    // without freeing them. Their removal is counted after one more frame.
    EXPECT_TRUE(owned->isDestroyed());
    EXPECT_TRUE(only->isDestroyed());
    EXPECT_FALSE(other->isDestroyed());
    // No pointer to the removed observer is left behind.
    EXPECT_FALSE(notA->isDestroyed());
    // An exclusion of an observer that is gone has no meaning left, so it is lifted and the object
    // lives on.
    EXPECT_EQ(notA->getRestrictionObserver(), nullptr);
    EXPECT_TRUE(notA->isValidFor(b));
    notA->deref();
    frame();
    EXPECT_EQ(world.getObject(other->getKey()), other);
    EXPECT_EQ(count("removed owned"), 1u);
    EXPECT_EQ(count("removed onlyA"), 1u);
    // A remote object's deletion is not announced to observers.
    EXPECT_EQ(count("B:deleted owned"), 0u);
    // onlyA was local, so b hears of its deletion even though the object was restricted to a.
    EXPECT_EQ(count("B:deleted onlyA"), 1u);
    // The world has released a; b stays listed for TearDown.
    observers.erase(observers.begin());
}

TEST_F(WorldTest, IsolationOnlyWhileAnObserverHoldsTheVersion) {
    FakeObserver* o = observer("A");
    o->status = wire_status::OK;
    frame();
    Thing* t = give();
    // Remembered to tell the version that was sent from the copy that replaces it.
    ThingVersion* first = t->state();
    frame();  // the observer takes the state and holds it
    ASSERT_EQ(o->held.size(), 1u);
    EXPECT_EQ(o->held[0], first);
    // Sent with auto-isolate on: the world swapped in a copy.
    ThingVersion* now = t->state();
    EXPECT_NE(now, first);
    // The swap marks the object changed again, although the observer cleared the mark when it took
    // the state.
    EXPECT_TRUE(t->isChanged());
    now->position = 40;
    EXPECT_EQ(first->position, 0);  // the sent state is untouched
    // Cleaned up at the end of the sync: no cached image left.
    EXPECT_EQ(first->getImage(), nullptr);
    EXPECT_FLOAT_EQ(first->getDifference(), -1.0f);

    // A net-static object is not isolated after sending; nobody else holds
    // its version, and lock keeps it.
    Thing* s = new Thing(100.0f, "static");
    // Set before the give, since that is when auto-isolate is switched off for such an object.
    s->netStatic = true;
    world.giveObject(s);
    EXPECT_FALSE(s->isAutoIsolate());
    ThingVersion* sv = s->state();
    s->lock();
    EXPECT_EQ(s->state(), sv);
    s->unlock();
}

TEST_F(WorldTest, ResetDestroysEveryObjectAndTellsObservers) {
    FakeObserver* o = observer("A");
    o->status = wire_status::OK;
    frame();
    give();
    give();
    // Called outside a frame, so objects and observer notices are checked straight away with no
    // frame() in between.
    world.resetGame();
    EXPECT_TRUE(world.empty());
    EXPECT_EQ(count("A:reset"), 1u);
    EXPECT_EQ(count("A:deleted Thing"), 2u);
}

TEST_F(WorldTest, FullyPausedAndRemoteRequests) {
    // With no observers nobody can hold the pause up, so the answer is true.
    EXPECT_TRUE(world.isFullyPaused());
    FakeObserver* a = observer("A");
    FakeObserver* b = observer("B");
    EXPECT_TRUE(world.isFullyPaused());
    // Index 2 is fullySyncedAnnounced(). A single observer that lacks it is enough to make the
    // answer false.
    b->flags[2] = false;
    EXPECT_FALSE(world.isFullyPaused());
    world.requestRemotePauseGame();
    world.requestRemoteResumeGame();
    world.requestRemoteResetGame();
    world.keepAlive();
    // Samples one observer for each broadcast; a match means exactly one call.
    for (const char* e : {"A:requestPause", "B:requestResume", "B:requestReset", "A:keepAlive"})
        EXPECT_EQ(count(e), 1u) << e;
    (void)a;
}

TEST_F(WorldTest, BandwidthSharesForRemoteAndLocalObservers) {
    FakeObserver* a = observer("A");
    FakeObserver* b = observer("B");
    FakeObserver* local = observer("L");
    local->local = true;
    a->peerIncoming = 1000;
    b->peerIncoming = 3000;
    a->peerOutgoing = b->peerOutgoing = 5000;
    frame();
    // The peer of a takes no more than 1000, and b gets 1500 of the 3000 its peer could take.
    // Incoming is split evenly at 1250 each, far below the peers' 5000. The local observer gets a
    // fixed 100000.
    EXPECT_EQ(a->shareOut, 1000);
    EXPECT_EQ(b->shareOut, 1500);
    EXPECT_EQ(a->shareIn, 1250);
    EXPECT_EQ(local->shareOut, 100000);
    world.setBandwidth(2500, 10000);
    frame();
    // With the larger limit b is now held back only by its peer's 3000.
    EXPECT_EQ(b->shareOut, 3000);
}

TEST_F(WorldTest, ForceGroupsReachesOneOrEveryObserver) {
    FakeObserver* a = observer("A");
    FakeObserver* b = observer("B");
    Thing* t = give();
    world.forceGroups(t, kHealth, a);
    EXPECT_EQ(a->forced, kHealth);
    EXPECT_EQ(b->forced, 0u);
    world.forceGroups(t, kTarget, nullptr);
    // Naming an observer reaches that one alone, and null reaches both. The bits add up, so a ends
    // with 2 | 4 and b with 4.
    EXPECT_EQ(a->forced, kHealth | kTarget);
    EXPECT_EQ(b->forced, kTarget);
}

TEST_F(WorldTest, DumpCountsTypeNames) {
    // One array for both objects, so they return the same name pointer.
    static const char kName[] = "Shared";
    give(100.0f, kName)->shouldAge(true);
    give(100.0f, kName);
    give(100.0f, "Lonely");
    ::testing::internal::CaptureStdout();
    world.dumpObjects();
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Object dump"), std::string::npos);
    EXPECT_NE(out.find("      2:                                   Shared"), std::string::npos);
    EXPECT_NE(out.find("      1:                                   Lonely"), std::string::npos);
    // Searching from this heading on checks the aged section alone: one Shared object ages, and
    // Lonely must not appear.
    size_t aged = out.find("Aged object dump");
    ASSERT_NE(aged, std::string::npos);
    EXPECT_NE(out.find("      1:                                   Shared", aged), std::string::npos);
    EXPECT_EQ(out.find("Lonely", aged), std::string::npos);
}

TEST(World, DestroyReportsObjectsLeftAndRestoresClocks) {
    ClockScope clocks;
    u_Clock* appBefore = gClockSlots[kClockApplication];
    u_Clock* gameBefore = gClockSlots[kClockGame];
    {
        // Building the world is enough to replace the clocks in the slots, even before
        // construct().
        TestWorld world;
        EXPECT_NE(gClockSlots[kClockApplication], appBefore);
        ASSERT_TRUE(world.construct());
        EXPECT_NE(world.getObjectFactory(), nullptr);
        Thing* t = new Thing(100.0f, "Leftover");
        // The test's own reference keeps the object alive past destroy(), which is what makes the
        // world report it.
        t->ref();
        world.giveObject(t);
        ::testing::internal::CaptureStdout();
        world.destroy();
        std::string out = ::testing::internal::GetCapturedStdout();
        std::string expect =
            "Error - object not destroyed: Leftover( " + std::to_string(t->getKey()) + ").";
        EXPECT_NE(out.find(expect), std::string::npos) << out;
        EXPECT_TRUE(t->isDestroyed());
        EXPECT_TRUE(world.empty());
        EXPECT_EQ(world.getObjectFactory(), nullptr);
        t->deref();
    }
    // Checked after the block, once the world's destructor has run.
    EXPECT_EQ(gClockSlots[kClockApplication], appBefore);
    EXPECT_EQ(gClockSlots[kClockGame], gameBefore);
}

TEST(World, SecondWorldCannotAttachClocks) {
    ClockScope clocks;
    TestWorld first;
    ASSERT_TRUE(first.construct());
    TestWorld second;
    ::testing::internal::CaptureStdout();
    // The first world holds the clock slots, so constructing the second fails and prints why.
    EXPECT_FALSE(second.construct());
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("Unable to attach clocks."),
              std::string::npos);
    first.destroy();
}

TEST(World, BaseFactoryRefusesEveryCreation) {
    wire_ObjectFactory factory;
    const uint8_t data[] = {1, 2, 3};
    const uint8_t* cursor = data;
    factory.setTypeFilter(nullptr, false);
    EXPECT_EQ(factory.createObject(7, &cursor, data + 3, 0), nullptr);
    // A refused creation must leave the cursor where it was.
    EXPECT_EQ(cursor, data);
}

TEST(World, ObjectOutlivingItsWorldKeepsNoLinkToIt) {
    ClockScope clocks;
    Thing* t = new Thing;
    t->ref();
    {
        TestWorld world;
        ASSERT_TRUE(world.construct());
        world.giveObject(t);
        EXPECT_EQ(t->getWorld(), &world);
    }
    EXPECT_EQ(t->getWorld(), nullptr);
    EXPECT_EQ(t->refs(), 1);
    t->deref();
}

TEST(World, GamesFactoryIsStoredAtConstructionAndFreedAtDestroy) {
    struct GameFactory : wire_ObjectFactory {
        // Counts living factories through a pointer into the world, so the test can see when one
        // is made and freed.
        explicit GameFactory(int* alive) : alive_(alive) { ++*alive_; }
        ~GameFactory() override { --*alive_; }
        wire_Object* createObject(int type, const uint8_t** cursor, const uint8_t* end, int) override {
            // Refuses another type or empty input before touching the cursor; on success exactly
            // one byte is consumed.
            if (type != 7 || *cursor == end) return nullptr;
            ++*cursor;
            return new Thing;
        }
        int* alive_;
    };
    struct GameWorld : TestWorld {
        // Called from construct(), not from the base constructor, where the call could not reach
        // this override. That is why getObjectFactory() is null until then.
        wire_ObjectFactory* createObjectFactory() override { return new GameFactory(&alive); }
        int alive = 0;
    };
    ClockScope clocks;
    GameWorld world;
    EXPECT_EQ(world.getObjectFactory(), nullptr);
    ASSERT_TRUE(world.construct());
    EXPECT_EQ(world.alive, 1);
    const uint8_t data[] = {9};
    const uint8_t* cursor = data;
    wire_Object* made = world.getObjectFactory()->createObject(7, &cursor, data + 1, 0);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(cursor, data + 1);
    world.giveObject(made);
    EXPECT_EQ(world.getObject(made->getKey()), made);
    // Marked first, so destroy() has an object to remove as well as the factory to free.
    made->destroy();
    world.destroy();
    EXPECT_EQ(world.alive, 0);
    EXPECT_TRUE(world.empty());
}
