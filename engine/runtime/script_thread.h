#pragma once
// Script threads: cooperative coroutines that run script functions, with
// their frames, scopes and message queues. A thread is itself a
// script-visible object of type "Thread".
#include <cstdint>
#include <deque>
#include <vector>

#include "engine/runtime/script_function.h"
#include "engine/runtime/shared/refcount.h"
#include "engine/runtime/shared/script_value.h"

// A frame's value stack. Slots above the size never own a text or an
// object, so a pointer to arguments stays safe to read after the frame has
// been emptied.
class ScriptValueStack {
public:
    // Frames on one thread never exceed this by much; bounds the stack of a
    // frame whose code pushes without popping.
    static constexpr std::uint32_t kMaxValues = 1u << 16;

    ScriptValueStack() = default;
    ScriptValueStack(const ScriptValueStack&) = delete;
    ScriptValueStack& operator=(const ScriptValueStack&) = delete;
    ~ScriptValueStack() { delete[] data_; }

    std::uint32_t size() const { return size_; }
    v_ScriptValue& operator[](std::uint32_t i) { return data_[i]; }
    v_ScriptValue& top() { return data_[size_ - 1]; }
    // A slot without text or object; null when the stack may not grow.
    v_ScriptValue* push() {
        if (size_ == capacity_ && !grow()) return nullptr;
        return &data_[size_++];
    }
    // Two slots as push twice would give them; null when the stack may not
    // grow that far.
    v_ScriptValue* pushTwo() {
        if (capacity_ - size_ < 2 && (!grow() || capacity_ - size_ < 2)) return nullptr;
        v_ScriptValue* v = &data_[size_];
        size_ += 2;
        return v;
    }
    // Whether push would fail (the capacity never passes kMaxValues).
    bool full() const { return size_ >= kMaxValues; }
    std::uint32_t capacity() const { return capacity_; }
    void pop() {
        if (size_ == 0) return;
        v_ScriptValue& v = data_[--size_];
        if (v.object || v.type == v_ScriptValue::String) v.clear();
    }
    // Drops the values above `n`, which hold no text and no object.
    void dropPlain(std::uint32_t n) { size_ = n; }
    void shrinkTo(std::uint32_t n) {
        while (size_ > n) {
            v_ScriptValue& v = data_[--size_];
            if (v.object || v.type == v_ScriptValue::String) v.clear();
        }
    }
    void reserve(std::uint32_t n) {
        if (n > capacity_) growTo(n);
    }

private:
    bool grow();
    void growTo(std::uint32_t n);
    v_ScriptValue* data_ = nullptr;
    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = 0;
};

// A scope of variables; its variables are the frame's entries from
// firstVariable up to the next scope's.
struct ScriptScope {
    std::int32_t depth;
    std::uint32_t firstVariable;
};

// The break and continue targets set by one loop, kept with the scope the
// loop stands in. Removed when the loop is left, so that a later break in the
// same block cannot reach an ended loop.
struct ScriptLoop {
    std::uint32_t scope;  // index in the frame's scopes
    std::int64_t breakTarget;
    std::int64_t continueTarget;
};

struct ScriptVariable {
    ScriptVariable(std::uint32_t name, std::int32_t hides) : id(name), shadowed(hides) {}
    std::uint32_t id;
    std::int32_t shadowed;  // the variable of that name it hides, or -1
    v_ScriptValue value;
};

struct ScriptFrame {
    ScriptFrame* caller = nullptr;  // in a thread's spare list: the next spare frame
    v_ScriptFunction* function = nullptr;
    v_ScriptObject* self = nullptr;
    // Whether the frame holds a reference on self. A frame whose caller has
    // the same one borrows it: the caller's frame stays below it, and keeps
    // its self, for as long as it lives. The function counts the frames that
    // run it (v_ScriptFunction::enter).
    bool ownsSelf = false;
    // Self is borrowed from the script call that holds it on this thread
    // (the thread's callTarget); the frame takes its own reference when it
    // outlives that call (see keepCallSelves).
    bool selfFromCall = false;
    const ScriptInstruction* code = nullptr;
    std::uint32_t pc = 0;
    std::int32_t depth = 1;
    std::int32_t mark = 0;
    ScriptValueStack stack;
    // The argument of the call the frame is making from a fused call start,
    // held in place of the value stack's top (see the interpreter); it is
    // released with the stack, before its values.
    v_ScriptValue callArgument;
    std::vector<ScriptScope> scopes;
    std::vector<ScriptLoop> loops;
    std::vector<ScriptVariable> variables;
    // By name id: the innermost variable of that name, or null. Rebuilt
    // whenever `variables` moves.
    std::vector<ScriptVariable*> visible;

    // The variable of that name visible here, or null.
    v_ScriptValue* find(std::uint32_t id) {
        ScriptVariable* v = visible[id];
        return v ? &v->value : nullptr;
    }
    // A new innermost variable of that name, hiding the one visible so far.
    ScriptVariable& addVariable(std::uint32_t id) {
        if (variables.size() == variables.capacity()) makeRoom();
        ScriptVariable* hidden = visible[id];
        ScriptVariable& added = variables.emplace_back(id, hidden ? std::int32_t(hidden - variables.data()) : -1);
        visible[id] = &added;
        return added;
    }
    // Grows `variables` and points `visible` at their new places.
    void makeRoom();
    // The variable of that name in the scope of the current depth, made
    // (without type) when missing.
    v_ScriptValue& declare(std::uint32_t id);
    void ensureScope();
    // Destroys every scope whose depth is at least `depth`.
    void destroyScopes(std::int32_t depth);
    // Drops self (and the reference, if the frame owns one).
    void releaseSelf();
    // Releases everything the frame holds: variables, function, values, self.
    void clear() {
        dropVariables();
        scopes.clear();
        loops.clear();
        v_ScriptFunction* fn = function;
        function = nullptr;
        code = nullptr;
        if (fn) fn->leave();
        releaseValues();
        if (ownsSelf) {
            releaseSelf();
        } else {
            self = nullptr;
            selfFromCall = false;
        }
        resetPosition();
    }

private:
    // Gives the entry of the newest variable back to the one it hid, and drops it.
    void dropNewest() {
        ScriptVariable& v = variables.back();
        visible[v.id] = v.shadowed < 0 ? nullptr : &variables[std::size_t(v.shadowed)];
        variables.pop_back();
    }
    // Every scope goes, the newest variable first.
    void dropVariables() {
        while (!variables.empty()) dropNewest();
    }
    void releaseValues() {
        if (callArgument.holdsSomething()) callArgument.clear();
        stack.shrinkTo(0);
    }
    void resetPosition() {
        caller = nullptr;
        pc = 0;
        depth = 1;
        mark = 0;
    }
};

// An empty frame from those that ended threads left behind, or a new one:
// a thread started per call would otherwise allocate all its frames afresh.
ScriptFrame* takePooledFrame();
// Frees the frames kept for later threads.
void releaseFramePool();

struct ScriptMessage {
    std::int32_t id = 0;
    v_ScriptValue first;
    v_ScriptValue second;
};

struct v_ScriptThread : public u_Refcount, public v_ScriptObject {
    v_ScriptThread();
    ~v_ScriptThread() override;
    void finalize() override;
    // Counting goes through the thread's u_Refcount part.
    using u_RefcountBase::deref;
    using u_RefcountBase::isDead;
    using u_RefcountBase::ref;

    v_ScriptThread** handle() { return &cell; }
    static v_ScriptThread* fromObject(v_ScriptObject* o);

    v_ScriptThread* cell;
    std::int32_t id;
    std::int32_t state = 0;
    v_ScriptValue result;
    ScriptFrame* frame = nullptr;
    std::deque<ScriptMessage> messages;
    ScriptMessage* current = nullptr;
    v_ScriptThread* parent = nullptr;

    // Bookkeeping of the kernel and the interpreter.
    // The object the innermost script call of this thread holds while its
    // callMethod runs, for a frame started on it to borrow; null when there
    // is none to borrow from.
    v_ScriptObject* callTarget = nullptr;
    std::uint64_t serial;             // creation order; orders equal ids
    bool inWaitingSet = false;
    std::uint32_t frameCount = 0;
    std::uint32_t activeRuns = 0;
    ScriptFrame* spareFrames = nullptr;  // linked through caller

    ScriptFrame* takeFrame() {
        ScriptFrame* f = spareFrames;
        if (!f) return takePooledFrame();
        spareFrames = f->caller;
        f->caller = nullptr;
        return f;
    }
    void pushFrame(ScriptFrame* f) {
        f->caller = frame;
        frame = f;
        ++frameCount;
    }
    // Pops the current frame; its contents are released.
    void popFrame() {
        ScriptFrame* f = frame;
        frame = f->caller;
        --frameCount;
        f->clear();
        // Kept for the next call; their number is bounded by the call depth.
        f->caller = spareFrames;
        spareFrames = f;
    }

    void postMessage(std::int32_t msgId, const v_ScriptValue* a, const v_ScriptValue* b);
    std::int32_t nextMessage();
};

// Ends a thread: logs a broken thread, pops every frame, sets the end state
// (3, or 4 for any other value) and drops its messages.
void terminateThread(v_ScriptThread* thread, std::int32_t endState);


// Truncates a script number toward zero into an i32; 0 for NaN, clamped at
// the range's ends.
std::int32_t scriptNumberToInt(float n);

// Threads alive in the process.
std::uint32_t scriptThreadCount();

// Lets a test start the id counter elsewhere, to exercise its wrap.
void scriptThreadSetNextId(std::int32_t next);
