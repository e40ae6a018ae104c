/*
 * Manages the life of a script thread: its frames and variable scopes, its message queue, and the
 * methods it offers to scripts. kThreadTable routes method calls to threadCallMethod, while the
 * host uses the exported functions; both end in the same setParent, postMessage and
 * terminateThread. A frame comes from the shared pool or the heap, sits on the thread's call
 * stack, moves to its spare list when popped, and is offered back to the pool when the thread is
 * destroyed. States 3 and 4 mean ended, and a thread in either refuses messages. The pool and the
 * counters are process-wide and unlocked.
 */
#include "engine/runtime/script_thread.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "engine/runtime/script_interpreter.h"
#include "vorn2/runtime.h"
#include "vorn2/script.h"

namespace {

std::uint32_t gNextId = 1;  // as unsigned, so that the wrap is defined
std::uint64_t gNextSerial = 1;
std::uint32_t gLiveThreads = 0;

// Empty frames of ended threads, linked through caller. Bounded in number,
// and a frame whose stack or variables grew past what calls usually need is
// freed rather than kept.
ScriptFrame* gFramePool = nullptr;
std::uint32_t gPooledFrames = 0;
constexpr std::uint32_t kMaxPooledFrames = 256;
constexpr std::uint32_t kMaxPooledValues = 64;
constexpr std::size_t kMaxPooledVariables = 64;

// The frame must already be cleared. Capacities are tested rather than sizes, because clearing a
// frame keeps its buffers allocated.
void poolFrame(ScriptFrame* f) {
    if (gPooledFrames >= kMaxPooledFrames || f->stack.capacity() > kMaxPooledValues ||
        f->variables.capacity() > kMaxPooledVariables || f->visible.capacity() > kMaxPooledVariables) {
        delete f;
        return;
    }
    f->caller = gFramePool;
    gFramePool = f;
    ++gPooledFrames;
}

std::int32_t takeThreadId() {
    std::int32_t id = std::int32_t(gNextId);
    ++gNextId;
    // Id 0 is never handed out. After 2147483647 the ids continue at -2147483648 and climb to -1,
    // and the next one is 1.
    if (gNextId == 0) gNextId = 1;
    return id;
}

// ---- the "Thread" script type

void threadRef(v_ScriptObject* o) { static_cast<v_ScriptThread*>(o)->ref(); }
void threadDeref(v_ScriptObject* o) { static_cast<v_ScriptThread*>(o)->deref(); }
bool threadIsDead(v_ScriptObject* o) { return static_cast<v_ScriptThread*>(o)->strong == 0; }
bool threadGetValue(v_ScriptObject*, v_ScriptValue*, const char*) { return false; }
bool threadSetValue(v_ScriptObject*, const char*, v_ScriptValue*) { return false; }
bool threadIsType(v_ScriptObject*, const char* typeName) {
    return typeName && std::strcmp(typeName, "Thread") == 0;
}
bool threadCallMethod(v_ScriptObject* self, const char* method, int count, v_ScriptValue* args,
                      v_ScriptThread** caller);

const v_ScriptObjectTable kThreadTable = {threadRef,      threadDeref,    threadIsDead, threadCallMethod,
                                          threadGetValue, threadSetValue, threadIsType};

// Makes `parent` the parent of `t`, refusing a parent chain that would
// loop back to `t`: the chain is walked at every run.
void setParent(v_ScriptThread* t, v_ScriptThread* parent) {
    // Starting at parent itself also refuses a thread as its own parent. If A already has parent
    // B, giving B the parent A walks A, then B, and stops there.
    for (v_ScriptThread* a = parent; a; a = a->parent) {
        if (a == t) {
            slog("^1Error: thread %d cannot be its own ancestor; parent unchanged", t->id);
            return;
        }
    }
    // The new reference is taken before the old one is dropped, so setting the same parent again
    // cannot release it in between.
    if (parent) parent->weakRef();
    v_ScriptThread* old = t->parent;
    t->parent = parent;
    if (old) old->weakDeref();
}

bool threadCallMethod(v_ScriptObject* self, const char* method, int count, v_ScriptValue* args,
                      v_ScriptThread** caller) {
    v_ScriptThread* t = static_cast<v_ScriptThread*>(self);
    v_ScriptThread* c = caller ? *caller : nullptr;
    if (!method) return false;
    if (count < 0 || !args) count = 0;
    v_ScriptValue scratch;
    // Results go to the calling thread, not to the thread the method is called on; without a
    // caller they land in scratch and are lost.
    v_ScriptValue& result = c ? c->result : scratch;

    if (std::strcmp(method, "postMessage") == 0) {
        if (count < 1 || count > 3) return false;
        // An id that is not a number becomes 0, which postMessage drops; the call still returns
        // true. Missing parameters are sent as the number 0.
        std::int32_t id = args[0].type == v_ScriptValue::Number ? scriptNumberToInt(args[0].payload.number) : 0;
        v_ScriptValue zero;
        zero.setNumber(0.0f);
        t->postMessage(id, count > 1 ? &args[1] : &zero, count > 2 ? &args[2] : &zero);
        return true;
    }
    if (std::strcmp(method, "getNextMessage") == 0) {
        result.setNumber(float(t->nextMessage()));
        return true;
    }
    bool param1 = std::strcmp(method, "getMessageParam1") == 0;
    if (param1 || std::strcmp(method, "getMessageParam2") == 0) {
        // nextMessage sets the id to 0 when it finds the queue empty, so both parameters then read
        // as 0.
        if (t->current && t->current->id != 0)
            result.assign(param1 ? t->current->first : t->current->second);
        else
            result.setNumber(0.0f);
        return true;
    }
    if (std::strcmp(method, "getState") == 0) {
        result.setNumber(float(t->state));
        return true;
    }
    if (std::strcmp(method, "isFinished") == 0) {
        result.setBool(t->state == 3 || t->state == 4);
        return true;
    }
    if (std::strcmp(method, "terminate") == 0) {
        if (count != 1 || args[0].type != v_ScriptValue::Number) return false;
        terminateThread(t, scriptNumberToInt(args[0].payload.number));
        return true;
    }
    if (std::strcmp(method, "setParent") == 0) {
        // Without arguments the calling thread becomes the parent. An argument holding no object
        // removes the parent, and an object that is not a thread leaves it unchanged.
        if (count == 0) {
            setParent(t, c);
            return true;
        }
        v_ScriptObject* o = args[0].getObject();
        if (!o) {
            setParent(t, nullptr);
        } else if (o->table->isType(o, "Thread")) {
            if (v_ScriptThread* p = v_ScriptThread::fromObject(o)) setParent(t, p);
        }
        return true;
    }
    // Any other name is tried as a global function, which gets the arguments and the calling
    // thread but not self.
    return v_ScriptObject__sGlobalCall(method, count, args, c);
}

}  // namespace

std::int32_t scriptNumberToInt(float n) {
    if (std::isnan(n)) return 0;
    // The literal rounds to 2147483648 as a float, so this catches every value too large for the
    // cast, which would be undefined. In range, 2.9 gives 2 and -2.9 gives -2.
    if (n >= 2147483647.0f) return 2147483647;
    if (n <= -2147483648.0f) return -2147483647 - 1;
    return std::int32_t(n);
}

std::uint32_t scriptThreadCount() { return gLiveThreads; }

void scriptThreadSetNextId(std::int32_t next) {
    gNextId = std::uint32_t(next);
    if (gNextId == 0) gNextId = 1;
}

// ---- value stack

void ScriptValueStack::growTo(std::uint32_t n) {
    v_ScriptValue* bigger = new v_ScriptValue[n];
    // Needs n >= size_. Pointers into the old array are invalid after this, including those push
    // returned.
    for (std::uint32_t i = 0; i < size_; ++i) bigger[i] = std::move(data_[i]);
    delete[] data_;
    data_ = bigger;
    capacity_ = n;
}

bool ScriptValueStack::grow() {
    if (capacity_ >= kMaxValues) return false;
    // From empty the capacity runs 8, 16, 32 and so on up to 65536, where grow fails.
    growTo(capacity_ < 8 ? 8 : capacity_ * 2);
    return true;
}

// ---- frames

void ScriptFrame::ensureScope() {
    // Scopes are made only when a variable needs one, so depths may be skipped, but they strictly
    // increase along the list.
    if (scopes.empty() || scopes.back().depth < depth)
        scopes.push_back({depth, std::uint32_t(variables.size())});
}

void ScriptFrame::makeRoom() {
    variables.reserve(variables.empty() ? 8 : variables.size() * 2);
    // Later variables of a name hide earlier ones.
    for (ScriptVariable& v : variables) visible[v.id] = &v;
}

v_ScriptValue& ScriptFrame::declare(std::uint32_t id) {
    ensureScope();
    // The id must be a valid index into visible. With firstVariable 3, a variable at index 4 is
    // reused, while one at index 1 belongs to an outer scope and gets hidden by a new one.
    ScriptVariable* seen = visible[id];
    if (seen && std::uint32_t(seen - variables.data()) >= scopes.back().firstVariable) return seen->value;
    return addVariable(id).value;
}

void ScriptFrame::destroyScopes(std::int32_t d) {
    while (!scopes.empty() && scopes.back().depth >= d) {
        std::uint32_t first = scopes.back().firstVariable;
        while (variables.size() > first) dropNewest();
        // A loop's scope is an index, so once scope 1 is popped and the size is 1, loops standing
        // in scope 1 go and those in scope 0 stay.
        scopes.pop_back();
        while (!loops.empty() && loops.back().scope >= scopes.size()) loops.pop_back();
    }
}

void ScriptFrame::releaseSelf() {
    // The fields are cleared before the reference is dropped, so whatever the release sets off
    // finds the frame without self.
    v_ScriptObject* s = ownsSelf ? self : nullptr;
    self = nullptr;
    ownsSelf = false;
    selfFromCall = false;
    if (s) s->deref();
}

// ---- threads

v_ScriptThread::v_ScriptThread()
    : v_ScriptObject{&kThreadTable}, cell(this), id(takeThreadId()), serial(gNextSerial++) {
    ++gLiveThreads;
}

v_ScriptThread::~v_ScriptThread() {
    --gLiveThreads;
    while (frame) popFrame();
    if (parent) parent->weakDeref();
    delete current;
    // Runs after the frames are popped, since popFrame puts them on this list, already cleared.
    while (ScriptFrame* f = spareFrames) {
        spareFrames = f->caller;
        poolFrame(f);
    }
}

ScriptFrame* takePooledFrame() {
    ScriptFrame* f = gFramePool;
    if (!f) return new ScriptFrame();
    gFramePool = f->caller;
    --gPooledFrames;
    f->caller = nullptr;
    return f;
}

void releaseFramePool() {
    while (ScriptFrame* f = gFramePool) {
        gFramePool = f->caller;
        delete f;
    }
    gPooledFrames = 0;
}

void v_ScriptThread::finalize() {
    // A thread that still has frames ends as broken. The lines below also cover one without
    // frames, whose state stays as it is.
    if (frame) terminateThread(this, 4);
    result.reset();
    std::deque<ScriptMessage> dropped;
    dropped.swap(messages);
    delete current;
    current = nullptr;
}

// The table's address identifies a thread, which is what makes the downcast valid.
v_ScriptThread* v_ScriptThread::fromObject(v_ScriptObject* o) {
    return o && o->table == &kThreadTable ? static_cast<v_ScriptThread*>(o) : nullptr;
}

void v_ScriptThread::postMessage(std::int32_t msgId, const v_ScriptValue* a, const v_ScriptValue* b) {
    if (msgId == 0 || state == 3 || state == 4) return;
    // A full queue loses its oldest message: with a limit of 2, posting 7 after 5 and 6 leaves 6
    // and 7.
    if (messages.size() >= scriptLimits().messages) {
        slog("^1Error: message queue of thread %d is full; message %d dropped", id, messages.front().id);
        messages.pop_front();
    }
    messages.emplace_back();
    ScriptMessage& m = messages.back();
    m.id = msgId;
    if (a) m.first.assign(*a);
    if (b) m.second.assign(*b);
}

std::int32_t v_ScriptThread::nextMessage() {
    if (messages.empty()) {
        if (current) {
            current->id = 0;
            current->first.reset();
            current->second.reset();
        }
        return 0;
    }
    if (!current) current = new ScriptMessage();
    // The message leaves the queue before the previous parameters are overwritten, so the queue is
    // consistent when those are released.
    ScriptMessage head = std::move(messages.front());
    messages.pop_front();
    current->id = head.id;
    current->first = std::move(head.first);
    current->second = std::move(head.second);
    return current->id;
}

void terminateThread(v_ScriptThread* t, std::int32_t endState) {
    // Logged before the frames are popped, because popping clears the frame's function.
    if (endState == 4 && t->frame && t->frame->function)
        slog("^1Error: '%s' - thread broken.", t->frame->function->name);
    while (t->frame) t->popFrame();
    // Set before the messages are dropped: postMessage now refuses new ones, so releasing the old
    // values cannot refill the queue.
    t->state = endState == 3 ? 3 : 4;
    std::deque<ScriptMessage> dropped;
    dropped.swap(t->messages);
    ScriptMessage* m = t->current;
    t->current = nullptr;
    delete m;
}

// ---- exports

int v_ScriptThread_getState(v_ScriptThread* thread) { return thread ? thread->state : 4; }

// Points into the thread itself, so it is valid only while the thread exists.
v_ScriptValue* v_ScriptThread_getResult(v_ScriptThread* thread) { return thread ? &thread->result : nullptr; }

v_ScriptObject* v_ScriptThread_getThisScriptObject(v_ScriptThread* thread) { return thread; }

void v_ScriptThread_postMessage(v_ScriptThread* thread, int id, const v_ScriptValue* first,
                                const v_ScriptValue* second) {
    if (thread) thread->postMessage(id, first, second);
}

void v_ScriptThread_setParent(v_ScriptThread* thread, v_ScriptThread* parent) {
    if (thread) setParent(thread, parent);
}

void v_ScriptThread_terminate(v_ScriptThread* thread, int endState) {
    if (thread) terminateThread(thread, endState);
}
