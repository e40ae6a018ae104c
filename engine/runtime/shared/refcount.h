#pragma once
// Reference counting of every shared engine and game object: a strong and a
// weak count and a state ("born", "live", "undead", "dead") whose handlers
// do the counting. Compiled into both libraries; an object carries the state
// tables of the library that made it.

class u_RefcountBase;

// The handlers of one state and its name.
struct u_RefcountState {
    void (*ref)(u_RefcountBase*);
    void (*deref)(u_RefcountBase*);
    void (*weakRef)(u_RefcountBase*);
    void (*weakDeref)(u_RefcountBase*);
    const char* name;
};

// The interface of every object whose address is given out.
class u_ExportObject {
public:
    virtual ~u_ExportObject() = default;
    virtual void weakRef() = 0;
    virtual void weakDeref() = 0;
    virtual bool isDead() = 0;
};

// The counts and state that both variants share, so that one flat function
// serves both. Always the first part of the object.
class u_RefcountBase : public u_ExportObject {
public:
    void weakRef() override { state->weakRef(this); }
    void weakDeref() override { state->weakDeref(this); }
    bool isDead() override { return strong == 0; }
    // Releases what the object holds; runs once, when the strong count
    // first falls to 0.
    virtual void finalize() {}

    void ref() { state->ref(this); }
    void deref() { state->deref(this); }
    int refs() const { return strong + weak; }
    const char* stateName() const { return state->name; }

    int strong = 1;
    int weak = 0;
    const u_RefcountState* state;

protected:
    explicit u_RefcountBase(const u_RefcountState* born) : state(born) {}
};

// Objects of the main thread; no lock.
class u_Refcount : public u_RefcountBase {
public:
    u_Refcount();
    // Brackets work in which other code may take and drop references before
    // the creator has taken its own.
    void createLock();
    void createUnlock();
};

// Objects shared with other threads: every count change and state switch
// happens between `lock` and `unlock`.
class u_MTRefcount : public u_RefcountBase {
public:
    u_MTRefcount();
    virtual void lock() = 0;
    virtual void unlock() = 0;
};
