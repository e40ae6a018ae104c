#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/runtime/shared/refcount.h"
#include "vorn2/refcount.h"

namespace {

// What happened to the objects of one test.
struct Trace {
    int finalized = 0;
    int deleted = 0;
    std::string stateAtFinalize;
};

struct Counted : u_Refcount {
    explicit Counted(Trace& t) : trace(t) {}
    ~Counted() override { ++trace.deleted; }
    void finalize() override {
        ++trace.finalized;
        trace.stateAtFinalize = stateName();
        if (onFinalize) onFinalize(this);
    }
    Trace& trace;
    void (*onFinalize)(Counted*) = nullptr;
};

TEST(Refcount, NewObjectIsBornAndIgnoresAnEarlyDeref) {
    Trace t;
    auto* o = new Counted(t);
    EXPECT_EQ(u_Refcount_refs(o), 1);
    EXPECT_STREQ(u_Refcount_stateName(o), "born");
    EXPECT_FALSE(u_Refcount_isDead(o));
    u_Refcount_deref(o);
    EXPECT_STREQ(u_Refcount_stateName(o), "born");
    EXPECT_EQ(t.deleted, 0);
    u_Refcount_ref(o);  // the creator's reference: the construction count
    EXPECT_EQ(u_Refcount_refs(o), 1);
    u_Refcount_ref(o);
    EXPECT_EQ(u_Refcount_refs(o), 2);
    u_Refcount_deref(o);
    u_Refcount_deref(o);
    EXPECT_EQ(t.finalized, 1);
    EXPECT_EQ(t.deleted, 1);
    EXPECT_EQ(t.stateAtFinalize, "dead");
}

TEST(Refcount, WeakReferenceKeepsAFinalizedObjectUndead) {
    Trace t;
    auto* o = new Counted(t);
    u_Refcount_ref(o);
    u_Refcount_weakRef(o);
    EXPECT_EQ(u_Refcount_refs(o), 2);
    u_Refcount_deref(o);
    EXPECT_EQ(t.finalized, 1);
    EXPECT_EQ(t.stateAtFinalize, "undead");
    EXPECT_EQ(t.deleted, 0);
    EXPECT_TRUE(u_Refcount_isDead(o));
    EXPECT_STREQ(u_Refcount_stateName(o), "undead");
    // A strong reference gained and lost again does not finalize twice.
    u_Refcount_ref(o);
    EXPECT_FALSE(u_Refcount_isDead(o));
    u_Refcount_deref(o);
    EXPECT_EQ(t.deleted, 0);
    u_Refcount_weakDeref(o);
    EXPECT_EQ(t.finalized, 1);
    EXPECT_EQ(t.deleted, 1);
}

TEST(Refcount, WeakTrafficDuringFinalizeDoesNotDeleteEarly) {
    Trace t;
    auto* o = new Counted(t);
    o->onFinalize = [](Counted* self) {
        u_Refcount_weakRef(self);
        u_Refcount_weakDeref(self);
        EXPECT_EQ(self->trace.deleted, 0);
    };
    u_Refcount_ref(o);
    u_Refcount_weakRef(o);
    u_Refcount_deref(o);
    EXPECT_EQ(t.deleted, 0);
    u_Refcount_weakDeref(o);
    EXPECT_EQ(t.deleted, 1);
}

TEST(Refcount, CreateLockBracketsWorkOfOthers) {
    Trace t;
    auto* kept = new Counted(t);
    u_Refcount_createLock(kept);
    u_Refcount_ref(kept);  // another party keeps one
    u_Refcount_createUnlock(kept);
    EXPECT_STREQ(u_Refcount_stateName(kept), "live");
    EXPECT_EQ(u_Refcount_refs(kept), 1);
    u_Refcount_deref(kept);
    EXPECT_EQ(t.deleted, 1);

    Trace t2;
    auto* alone = new Counted(t2);
    u_Refcount_createLock(alone);
    u_Refcount_createUnlock(alone);
    EXPECT_STREQ(u_Refcount_stateName(alone), "born");
    EXPECT_EQ(u_Refcount_refs(alone), 1);
    u_Refcount_ref(alone);
    u_Refcount_deref(alone);
    EXPECT_EQ(t2.deleted, 1);
}

// Faults of the callers: a release from finalize of an object without weak
// references, and weak releases that were never taken. Both are logged;
// the object is deleted exactly once.
TEST(Refcount, ReleasesOnDeadObjectsAndUnderflowsAreIgnored) {
    Trace t;
    auto* o = new Counted(t);
    o->onFinalize = [](Counted* self) {
        u_Refcount_deref(self);
        u_Refcount_weakDeref(self);
    };
    u_Refcount_ref(o);
    testing::internal::CaptureStdout();
    u_Refcount_deref(o);
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(t.finalized, 1);
    EXPECT_EQ(t.deleted, 1);
    EXPECT_NE(log.find("release of dead object"), std::string::npos) << log;

    Trace t2;
    auto* w = new Counted(t2);
    u_Refcount_ref(w);
    testing::internal::CaptureStdout();
    u_Refcount_weakDeref(w);
    log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(u_Refcount_refs(w), 1);
    EXPECT_NE(log.find("below zero"), std::string::npos) << log;
    u_Refcount_deref(w);
    EXPECT_EQ(t2.deleted, 1);
}

struct Shared : u_MTRefcount {
    explicit Shared(Trace& t) : trace(t) {}
    ~Shared() override {
        EXPECT_EQ(depth, 0) << "deleted while locked";
        ++trace.deleted;
    }
    void lock() override {
        mutex.lock();
        ++depth;
        ++locks;
    }
    void unlock() override {
        --depth;
        mutex.unlock();
    }
    void finalize() override {
        EXPECT_EQ(depth, 1) << "finalize runs under the lock";
        ++trace.finalized;
    }
    Trace& trace;
    std::mutex mutex;
    int depth = 0;
    int locks = 0;
};

TEST(MTRefcount, SameTransitionsUnderTheLock) {
    Trace t;
    auto* o = new Shared(t);
    u_MTRefcount_deref(o);  // born: nothing, no lock
    EXPECT_EQ(o->locks, 0);
    u_MTRefcount_ref(o);
    u_MTRefcount_weakRef(o);
    EXPECT_STREQ(u_MTRefcount_stateName(o), "live");
    u_MTRefcount_deref(o);
    EXPECT_STREQ(u_MTRefcount_stateName(o), "undead");
    EXPECT_TRUE(u_MTRefcount_isDead(o));
    EXPECT_EQ(t.finalized, 1);
    u_MTRefcount_weakDeref(o);
    EXPECT_EQ(t.deleted, 1);
}

TEST(MTRefcount, CountsStayExactAcrossThreads) {
    Trace t;
    auto* o = new Shared(t);
    u_MTRefcount_ref(o);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([o] {
            for (int n = 0; n < 2000; ++n) {
                u_MTRefcount_ref(o);
                u_MTRefcount_weakRef(o);
                u_MTRefcount_weakDeref(o);
                u_MTRefcount_deref(o);
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(u_MTRefcount_refs(o), 1);
    EXPECT_EQ(t.deleted, 0);
    u_MTRefcount_deref(o);
    EXPECT_EQ(t.finalized, 1);
    EXPECT_EQ(t.deleted, 1);
}

}  // namespace
