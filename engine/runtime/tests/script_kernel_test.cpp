// Threads and the kernel: resumption order, messages, parents, reset and
// the thread ids.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/runtime/script_interpreter.h"
#include "engine/runtime/tests/script_test_support.h"
#include "vorn2/refcount.h"

namespace {

using script_test::KernelTest;
using script_test::number;
using script_test::Record;
using script_test::text;
namespace ty = script_type;

std::vector<int>* gVisits = nullptr;

// visit(id): records who ran.
bool visit(int count, v_ScriptValue* args, v_ScriptThread**) {
    if (count == 1 && gVisits) gVisits->push_back(int(args[0].payload.number));
    return true;
}

class Kernel : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        gVisits = &visits;
        v_ScriptObject_registerGlobalFunction("visit", visit);
        // napper(id): while (1) { visit(id); sleep; }
        Record napper("Obj::napper");
        napper.param(ty::Number, "id");
        napper.loop([](Record& c) { c.num("1"); },
                    [](Record& b) {
                        b.callSelf("visit", [](Record& a) { a.var("id"); }).op('G');
                        b.op('T');
                    });
        napper.end().load();
        // once(): sleep; return 1;
        Record("Obj::once").op('T').num("1").ret().end().load();
    }
    void TearDown() override {
        v_ScriptObject_registerGlobalFunction("visit", nullptr);
        gVisits = nullptr;
        KernelTest::TearDown();
    }

    // Calls a "Thread" method of `t` as a script on `caller` would.
    v_ScriptValue threadCall(v_ScriptThread* t, v_ScriptThread* caller, const char* method,
                             std::vector<v_ScriptValue> args = {}, bool* ok = nullptr) {
        v_ScriptObject* o = v_ScriptThread_getThisScriptObject(t);
        bool handled = o->table->callMethod(o, method, int(args.size()), args.empty() ? nullptr : args.data(),
                                            &caller->cell);
        if (ok) *ok = handled;
        return *v_ScriptThread_getResult(caller);
    }

    std::vector<int> visits;
};

TEST_F(Kernel, ThreadIdsAreConsecutive) {
    v_ScriptThread* a = thread();
    v_ScriptThread* b = thread();
    v_ScriptThread* c = thread();
    EXPECT_EQ(b->id, a->id + 1);
    EXPECT_EQ(c->id, b->id + 1);
    EXPECT_EQ(v_ScriptThread_getState(a), 0);
}

TEST_F(Kernel, HundredSleepersResumeOncePerUpdateInIdOrder) {
    std::vector<v_ScriptThread*> ts;
    for (int i = 0; i < 100; ++i) ts.push_back(thread());
    // Started in reverse order: the set still runs them by id.
    for (int i = 99; i >= 0; --i) {
        v_ScriptValue id = number(float(ts[std::size_t(i)]->id));
        ASSERT_TRUE(v_ScriptKernel_callMethod(ts[std::size_t(i)], self.obj(), "Obj::napper", 1, &id));
    }
    std::vector<int> ids;
    for (v_ScriptThread* t : ts) ids.push_back(t->id);
    for (int frame = 0; frame < 3; ++frame) {
        visits.clear();
        v_ScriptKernel_update();
        EXPECT_EQ(visits, ids) << "frame " << frame;
    }
    for (v_ScriptThread* t : ts) EXPECT_EQ(v_ScriptThread_getState(t), 2);
}

TEST_F(Kernel, WrappedIdsLoseNoWaitingThread) {
    scriptThreadSetNextId(0x7FFFFFFF);
    v_ScriptThread* high = thread();
    v_ScriptThread* low = thread();
    EXPECT_EQ(high->id, 0x7FFFFFFF);
    EXPECT_EQ(low->id, -0x7FFFFFFF - 1);
    scriptThreadSetNextId(-1);
    v_ScriptThread* last = thread();
    v_ScriptThread* wrapped = thread();
    EXPECT_EQ(last->id, -1);
    EXPECT_EQ(wrapped->id, 1);  // 0 is skipped
    // A thread given the id of a waiting one still waits on its own.
    scriptThreadSetNextId(high->id);
    v_ScriptThread* twin = thread();
    ASSERT_EQ(twin->id, high->id);
    for (v_ScriptThread* t : {high, low, wrapped, twin}) {
        v_ScriptValue id = number(float(t == twin ? 7 : t == high ? 6 : t == low ? 5 : 4));
        v_ScriptKernel_callMethod(t, self.obj(), "Obj::napper", 1, &id);
    }
    visits.clear();
    v_ScriptKernel_update();
    // Signed id order; the twin after the older thread of its id.
    EXPECT_EQ(visits, (std::vector<int>{5, 4, 6, 7}));
    scriptThreadSetNextId(1000);
}

TEST_F(Kernel, ResetLogsEveryThreadNothingElseHolds) {
    v_ScriptThread* kept = thread();
    v_ScriptKernel_callMethod(kept, self.obj(), "Obj::once", 0, nullptr);
    for (int i = 0; i < 2; ++i) {
        v_ScriptThread* t = *v_ScriptKernel_newThread();
        v_ScriptKernel_callMethod(t, self.obj(), "Obj::once", 0, nullptr);
        u_Refcount_deref(t);  // only the waiting set holds it now
    }
    lines.clear();
    v_ScriptKernel_reset();
    EXPECT_EQ(lines, (std::vector<std::string>{"^1Error: 'Obj::once' - thread broken.",
                                               "^1Error: 'Obj::once' - thread broken."}));
    EXPECT_EQ(v_ScriptThread_getState(kept), 2);
    // Not in the set any more: an update leaves it waiting.
    v_ScriptKernel_update();
    EXPECT_EQ(v_ScriptThread_getState(kept), 2);
    v_ScriptKernel_wakeThread(kept);
    EXPECT_EQ(v_ScriptThread_getState(kept), 3);
}

TEST_F(Kernel, WakeThreadResumesOnceAndLeavesTheSet) {
    v_ScriptThread* t = thread();
    v_ScriptValue id = number(3);
    v_ScriptKernel_callMethod(t, self.obj(), "Obj::napper", 1, &id);
    v_ScriptKernel_wakeThread(t);
    EXPECT_EQ(visits, (std::vector<int>{3, 3}));
    EXPECT_EQ(v_ScriptThread_getState(t), 2);
    v_ScriptKernel_update();  // no longer in the set
    EXPECT_EQ(visits.size(), 2u);
}

TEST_F(Kernel, MessagesArriveInOrder) {
    v_ScriptThread* t = thread();
    v_ScriptThread* c = thread();
    v_ScriptValue a = number(1.5f), b = text("two");
    v_ScriptThread_postMessage(t, 5, &a, &b);
    v_ScriptThread_postMessage(t, 0, &a, &b);  // dropped
    v_ScriptThread_postMessage(t, 6, &b, nullptr);
    bool ok = false;
    EXPECT_EQ(threadCall(t, c, "postMessage", {number(0)}, &ok).type, v_ScriptValue::None);
    EXPECT_TRUE(ok);  // accepted, nothing queued
    threadCall(t, c, "postMessage", {number(7.9f)}, &ok);
    EXPECT_TRUE(ok);
    threadCall(t, c, "postMessage", {}, &ok);
    EXPECT_FALSE(ok);
    threadCall(t, c, "postMessage", {number(1), number(2), number(3), number(4)}, &ok);
    EXPECT_FALSE(ok);

    struct Step {
        float id;
        const char* p1;  // expected first parameter as text, or null for number 0
    } steps[] = {{5, "1.500000"}, {6, "two"}, {7, nullptr}, {0, nullptr}};
    for (const Step& s : steps) {
        v_ScriptValue got = threadCall(t, c, "getNextMessage");
        EXPECT_EQ(got.payload.number, s.id);
        v_ScriptValue p1 = threadCall(t, c, "getMessageParam1");
        if (s.p1) {
            p1.convertTo(v_ScriptValue::String);
            EXPECT_STREQ(p1.payload.text, s.p1);
        } else {
            EXPECT_EQ(p1.type, v_ScriptValue::Number);
            EXPECT_EQ(p1.payload.number, 0.0f);
        }
    }
}

// A script that reads its own queue: me->getNextMessage() twice.
TEST_F(Kernel, ScriptReadsItsOwnMessages) {
    Record r("Obj::reader");
    r.param(ty::Handle, "me");
    r.callVar("me", "getNextMessage").num("10").op('a');
    r.callVar("me", "getNextMessage").op('d').ret().end().load();
    v_ScriptThread* t = thread();
    v_ScriptThread_postMessage(t, 3, nullptr, nullptr);
    v_ScriptThread_postMessage(t, 4, nullptr, nullptr);
    v_ScriptValue me;
    me.setObject(v_ScriptThread_getThisScriptObject(t));
    v_ScriptKernel_callMethod(t, self.obj(), "Obj::reader", 1, &me);
    EXPECT_EQ(v_ScriptThread_getState(t), 3) << log();
    EXPECT_EQ(v_ScriptThread_getResult(t)->payload.number, 34.0f);
}

TEST_F(Kernel, MessageQueuesAreBounded) {
    ScriptLimits saved = scriptLimits();
    v_ScriptKernel_setLimit("messages", 3);
    v_ScriptThread* t = thread();
    for (int id = 1; id <= 5; ++id) v_ScriptThread_postMessage(t, id, nullptr, nullptr);
    EXPECT_EQ(lines.size(), 2u) << log();
    EXPECT_TRUE(logged("^1Error: message queue of thread " + std::to_string(t->id) + " is full; message 1 dropped"));
    std::vector<int> got;
    while (int id = t->nextMessage()) got.push_back(id);
    EXPECT_EQ(got, (std::vector<int>{3, 4, 5}));
    scriptLimits() = saved;
}

TEST_F(Kernel, EndedThreadsTakeNoMessagesAndNoCalls) {
    v_ScriptThread* t = thread();
    v_ScriptThread_terminate(t, 7);  // any other end state means broken
    EXPECT_EQ(v_ScriptThread_getState(t), 4);
    v_ScriptThread_postMessage(t, 1, nullptr, nullptr);
    EXPECT_EQ(t->nextMessage(), 0);
    EXPECT_FALSE(v_ScriptKernel_callMethod(t, self.obj(), "Obj::once", 0, nullptr));
}

TEST_F(Kernel, ThreadMethods) {
    v_ScriptThread* t = thread();
    v_ScriptThread* c = thread();
    v_ScriptKernel_callMethod(t, self.obj(), "Obj::once", 0, nullptr);
    EXPECT_EQ(threadCall(t, c, "getState").payload.number, 2.0f);
    EXPECT_EQ(threadCall(t, c, "isFinished").payload.number, 0.0f);
    bool ok = true;
    threadCall(t, c, "terminate", {text("3")}, &ok);
    EXPECT_FALSE(ok);
    threadCall(t, c, "terminate", {number(3), number(3)}, &ok);
    EXPECT_FALSE(ok);
    threadCall(t, c, "terminate", {number(3.7f)}, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(v_ScriptThread_getState(t), 3);
    EXPECT_EQ(threadCall(t, c, "isFinished").payload.number, 1.0f);

    v_ScriptObject* o = v_ScriptThread_getThisScriptObject(t);
    EXPECT_TRUE(o->table->isType(o, "Thread"));
    EXPECT_FALSE(o->table->isType(o, "thread"));
    v_ScriptValue v;
    EXPECT_FALSE(o->table->getValue(o, &v, "state"));
    EXPECT_FALSE(o->table->setValue(o, "state", &v));
    EXPECT_EQ(v_ScriptThread_getThisScriptObject(nullptr), nullptr);
    // Other names go to the global functions, with the calling thread.
    threadCall(t, c, "visit", {number(42)}, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(visits, (std::vector<int>{42}));
}

TEST_F(Kernel, SetParentForms) {
    v_ScriptThread* t = thread();
    v_ScriptThread* c = thread();
    v_ScriptThread* p = thread();
    threadCall(t, c, "setParent");
    EXPECT_EQ(t->parent, c);
    v_ScriptValue h;
    h.setObject(v_ScriptThread_getThisScriptObject(p));
    threadCall(t, c, "setParent", {h});
    EXPECT_EQ(t->parent, p);
    v_ScriptValue notThread;
    notThread.setObject(self.obj());
    threadCall(t, c, "setParent", {notThread});
    EXPECT_EQ(t->parent, p);
    threadCall(t, c, "setParent", {number(5)});
    EXPECT_EQ(t->parent, nullptr);
    // A loop of parents is refused: the chain is walked at every run.
    v_ScriptThread_setParent(p, t);
    v_ScriptThread_setParent(t, p);
    EXPECT_EQ(t->parent, nullptr);
    EXPECT_TRUE(logged("^1Error: thread " + std::to_string(t->id) + " cannot be its own ancestor; parent unchanged"));
    v_ScriptThread_setParent(p, p);
    EXPECT_EQ(p->parent, t);
}

TEST_F(Kernel, ChildrenStopWhenAnAncestorEnds) {
    struct Case {
        const char* name;
        int parentEnd;  // 3, 4, or 0 to release the parent instead
        int childState;
    } cases[] = {{"parent finished", 3, 3}, {"parent broke", 4, 4}, {"parent released", 0, 4}};
    for (const Case& k : cases) {
        v_ScriptThread* parent = *v_ScriptKernel_newThread();
        v_ScriptThread* mid = thread();
        v_ScriptThread* child = thread();
        v_ScriptKernel_callMethod(child, self.obj(), "Obj::once", 0, nullptr);
        v_ScriptThread_setParent(mid, parent);
        v_ScriptThread_setParent(child, mid);
        if (k.parentEnd) {
            v_ScriptKernel_callMethod(parent, self.obj(), "Obj::once", 0, nullptr);
            v_ScriptThread_terminate(parent, k.parentEnd);
            threads.push_back(parent);
        } else {
            u_Refcount_deref(parent);  // dead: only a weak reference remains
        }
        v_ScriptKernel_update();
        EXPECT_EQ(v_ScriptThread_getState(child), k.childState) << k.name;
        EXPECT_EQ(child->parent, nullptr) << k.name;
    }
}

TEST_F(Kernel, ReplacedFunctionLivesOnInItsFrames) {
    // old(): sleep; return 1;   then old() is replaced by one returning 2.
    Record("Obj::old").op('T').num("1").ret().end().load();
    v_ScriptThread* t = start("old");
    Record("Obj::old").num("2").ret().end().load();
    v_ScriptKernel_update();
    EXPECT_EQ(v_ScriptThread_getState(t), 3);
    EXPECT_EQ(v_ScriptThread_getResult(t)->payload.number, 1.0f);
    EXPECT_EQ(v_ScriptThread_getResult(start("old"))->payload.number, 2.0f);
    v_ScriptKernel_delFunction("Obj::old");
    v_ScriptKernel_delFunction("Obj::unknown");
    EXPECT_FALSE(v_ScriptKernel_callMethod(thread(), self.obj(), "Obj::old", 0, nullptr));
}

bool gDropDeep = false;
// drop(): deletes Obj::deep when told to.
bool dropDeep(v_ScriptObject*, int, v_ScriptValue*, v_ScriptThread**) {
    if (gDropDeep) v_ScriptKernel_delFunction("Obj::deep");
    return true;
}

// A function dropped from the table while frames of several threads run
// it, one of them deleting it from inside: it lives until its last frame
// ends, however that frame ends (the sanitizer sees a use after it is freed,
// and one never freed).
TEST_F(Kernel, DroppedFunctionLivesUntilItsLastFrameEnds) {
    v_ScriptObject_registerMethodFunction("Obj::drop", dropDeep);
    // deep(n): if (n > 0) deep(n - 1); else { drop(); sleep; } return n;
    Record("Obj::deep")
        .param(ty::Number, "n")
        .when([](Record& r) { r.var("n").num("0").op('h'); },
              [](Record& r) { r.callSelf("deep", [](Record& a) { a.var("n").num("1").op('e'); }); },
              [](Record& r) { r.callSelf("drop").op('T'); })
        .var("n")
        .ret()
        .end()
        .load();
    gDropDeep = false;
    v_ScriptThread* first = start("deep", {number(2)});
    // The second one deletes the function from its innermost frame; only
    // the waiting set holds it.
    gDropDeep = true;
    v_ScriptThread* second = *v_ScriptKernel_newThread();
    v_ScriptValue one = number(1);
    EXPECT_TRUE(v_ScriptKernel_callMethod(second, self.obj(), "Obj::deep", 1, &one));
    u_Refcount_deref(second);
    gDropDeep = false;
    EXPECT_EQ(v_ScriptThread_getState(first), 2);

    // New calls find the new function; the sleeping frames keep the old code.
    Record("Obj::deep").param(ty::Number, "n").num("100").ret().end().load();
    EXPECT_EQ(v_ScriptThread_getResult(start("deep", {number(5)}))->payload.number, 100.0f);
    v_ScriptKernel_wakeThread(first);
    EXPECT_EQ(v_ScriptThread_getState(first), 3);
    EXPECT_EQ(v_ScriptThread_getResult(first)->payload.number, 2.0f);
    lines.clear();
    v_ScriptKernel_reset();
    EXPECT_TRUE(logged("^1Error: 'Obj::deep' - thread broken.")) << log();
    v_ScriptObject_registerMethodFunction("Obj::drop", nullptr);
}

bool nativeOne(v_ScriptObject*, int, v_ScriptValue*, v_ScriptThread** t) {
    v_ScriptThread_getResult(*t)->setNumber(1);
    return true;
}
bool nativeTwo(v_ScriptObject*, int, v_ScriptValue*, v_ScriptThread** t) {
    v_ScriptThread_getResult(*t)->setNumber(2);
    return true;
}

// Calls remember how a name resolved; every change of either table shows
// in the next call, a script function before a native method.
TEST_F(Kernel, CallsFollowChangesOfFunctionsAndNativeMethods) {
    auto call = [&]() -> float {
        v_ScriptThread* t = thread();
        if (!v_ScriptKernel_callMethod(t, self.obj(), "Obj::later", 0, nullptr)) return -1;
        return v_ScriptThread_getResult(t)->payload.number;
    };
    EXPECT_EQ(call(), -1);
    v_ScriptObject_registerMethodFunction("Obj::later", nativeOne);
    EXPECT_EQ(call(), 1);
    v_ScriptObject_registerMethodFunction("Obj::later", nativeTwo);
    EXPECT_EQ(call(), 2);
    Record("Obj::later").num("3").ret().end().load();
    EXPECT_EQ(call(), 3);
    Record("Obj::later").num("4").ret().end().load();
    EXPECT_EQ(call(), 4);
    v_ScriptKernel_delFunction("Obj::later");
    EXPECT_EQ(call(), 2);
    v_ScriptObject_registerMethodFunction("Obj::later", nullptr);
    EXPECT_EQ(call(), -1);
}

TEST_F(Kernel, ThreadsEnteringTheSetDuringAWalk) {
    // starter(): sleep; then starts `napper` on a new thread (higher id,
    // resumed in the same walk) and sleeps on.
    Record r("Obj::starter");
    r.op('T');
    r.callSelf("napper", [](Record& a) { a.num("9"); }, true).op('G');
    r.loop([](Record& c) { c.num("1"); }, [](Record& b) { b.op('T'); });
    r.end().load();
    v_ScriptThread* s = start("starter");
    visits.clear();
    v_ScriptKernel_update();
    // The napper ran when spawned, and, having entered the set behind the
    // starter, is resumed in the same walk.
    EXPECT_EQ(visits, (std::vector<int>{9, 9}));
    visits.clear();
    v_ScriptKernel_update();
    EXPECT_EQ(visits, (std::vector<int>{9}));
    EXPECT_EQ(v_ScriptThread_getState(s), 2);
}

v_ScriptThread* gToWake = nullptr;

// wakeOther(): wakes the thread a test named.
bool wakeOther(int, v_ScriptValue*, v_ScriptThread**) {
    v_ScriptKernel_wakeThread(gToWake);
    return true;
}

TEST_F(Kernel, AThreadWokenDuringAWalkRunsThereAndLeavesTheSet) {
    v_ScriptObject_registerGlobalFunction("wakeOther", wakeOther);
    // waker(): while (1) { visit(1); wakeOther(); sleep; }
    Record r("Obj::waker");
    r.loop([](Record& c) { c.num("1"); },
           [](Record& b) {
               b.callSelf("visit", [](Record& a) { a.num("1"); }).op('G');
               b.callSelf("wakeOther").op('G');
               b.op('T');
           });
    r.end().load();
    // The waker's id is lower: the walk reaches it first, the napper next.
    v_ScriptThread* waker = thread();
    v_ScriptThread* woken = thread();
    gToWake = nullptr;
    v_ScriptValue two = number(2);
    ASSERT_TRUE(v_ScriptKernel_callMethod(woken, self.obj(), "Obj::napper", 1, &two));
    ASSERT_TRUE(v_ScriptKernel_callMethod(waker, self.obj(), "Obj::waker", 0, nullptr));
    visits.clear();
    gToWake = woken;
    // The waker wakes the napper, which runs there and leaves the set: the
    // walk does not resume it again.
    v_ScriptKernel_update();
    EXPECT_EQ(visits, (std::vector<int>{1, 2}));
    EXPECT_EQ(v_ScriptThread_getState(woken), 2);
    gToWake = nullptr;
    v_ScriptObject_registerGlobalFunction("wakeOther", nullptr);
}

// bomb(): thread bomb(); thread bomb(); sleep; -- bounded by the number of
// threads, and the runs nested in one run share its instruction budget.
TEST_F(Kernel, ThreadsThatStartThreadsAreBounded) {
    ScriptLimits saved = scriptLimits();
    v_ScriptKernel_setLimit("threads", 50);
    v_ScriptKernel_setLimit("callDepth", 1000);
    Record r("Obj::bomb");
    r.callSelf("bomb", [](Record&) {}, true).op('G');
    r.callSelf("bomb", [](Record&) {}, true).op('G');
    r.op('T').end().load();
    std::uint32_t before = scriptThreadCount() + 1;
    v_ScriptThread* t = start("bomb");
    EXPECT_EQ(v_ScriptThread_getState(t), 4);
    EXPECT_LE(scriptThreadCount(), 50u);
    bool found = false;
    for (const std::string& l : lines)
        if (l.rfind("^1Error: 'Obj::bomb' - too many script threads", 0) == 0) found = true;
    EXPECT_TRUE(found) << log();
    // The broken threads hold their children through their results.
    v_ScriptKernel_reset();
    v_ScriptThread_getResult(t)->reset();
    EXPECT_EQ(scriptThreadCount(), before);

    scriptLimits() = saved;
    v_ScriptKernel_setLimit("steps", 300);
    v_ScriptKernel_setLimit("callDepth", 1000);
    lines.clear();
    ++before;
    t = start("bomb");
    EXPECT_EQ(v_ScriptThread_getState(t), 4);
    EXPECT_TRUE(logged("^1Error: 'Obj::bomb' ran 300 instructions without sleeping")) << log();
    // The broken threads hold their children through their results.
    v_ScriptKernel_reset();
    v_ScriptThread_getResult(t)->reset();
    EXPECT_EQ(scriptThreadCount(), before);
    scriptLimits() = saved;
}

TEST_F(Kernel, ShutdownReleasesEverything) {
    v_ScriptThread* t = *v_ScriptKernel_newThread();
    v_ScriptKernel_callMethod(t, self.obj(), "Obj::once", 0, nullptr);
    u_Refcount_deref(t);
    lines.clear();
    v_ScriptKernel_shutdown();
    EXPECT_TRUE(logged("^1Error: 'Obj::once' - thread broken."));
    EXPECT_EQ(self.refs, 1);
    // Without a kernel nothing is kept or run.
    Record("Obj::late").num("1").ret().end().load();
    v_ScriptThread* u = thread();
    EXPECT_FALSE(v_ScriptKernel_callMethod(u, self.obj(), "Obj::late", 0, nullptr));
    v_ScriptKernel_update();
    v_ScriptKernel_initialize();
}

}  // namespace

TEST_F(Kernel, KeptNamesFindTheirOwnFunctionsAndFollowChanges) {
    // More names than the kernel's table of resolved names holds, called in
    // every pair and back, so that a slot one name was found in is taken
    // over by another between two calls of the first.
    constexpr int kNames = 300;
    std::vector<const char*> kept;
    for (int i = 0; i < kNames; ++i) {
        std::string name = "Obj::kept" + std::to_string(i);
        Record(name.c_str()).num(std::to_string(i).c_str()).ret().end().load();
        kept.push_back(v_ScriptKernel_keepName(name.c_str()));
        ASSERT_NE(kept.back(), nullptr);
        EXPECT_STREQ(kept.back(), name.c_str());
        EXPECT_EQ(v_ScriptKernel_keepName(name.c_str()), kept.back());  // one copy per text
    }
    auto call = [&](const char* name) -> float {
        v_ScriptThread* t = *v_ScriptKernel_newThread();
        float result = -1;
        if (v_ScriptKernel_callMethod(t, self.obj(), name, 0, nullptr))
            result = v_ScriptThread_getResult(t)->payload.number;
        u_Refcount_deref(t);
        return result;
    };
    for (int i = 0; i < kNames; ++i)
        for (int j = i + 1; j < kNames; ++j) {
            ASSERT_EQ(call(kept[i]), float(i));
            ASSERT_EQ(call(kept[j]), float(j));
            ASSERT_EQ(call(kept[i]), float(i)) << "after " << kept[j];
        }
    Record("Obj::kept7").num("70").ret().end().load();
    EXPECT_EQ(call(kept[7]), 70);
    v_ScriptKernel_delFunction("Obj::kept7");
    EXPECT_EQ(call(kept[7]), -1);
    EXPECT_EQ(v_ScriptKernel_keepName(nullptr), nullptr);
    EXPECT_EQ(v_ScriptKernel_keepName(std::string(1025, 'x').c_str()), nullptr);
}
