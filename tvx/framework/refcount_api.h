#pragma once
// How the game module holds engine objects of the classes it extends (the
// world, objects, versions, observers): each game object carries one
// `u_RefcountAPI` part holding the engine object's address, and that part's
// address is the handle cell the engine keeps and hands back. The engine
// object's count is the only count: the game never deletes such an object
// itself, it drops its reference and the engine calls back to delete it.
#include <cstring>
#include <utility>

#include "vorn2/refcount.h"

struct u_RefcountAPI {
    void* engine = nullptr;  // the engine object; null when the engine could not make it

    void* cell() { return this; }
};

// The game object behind a cell (null for null).
template <class T>
T* fromCell(void* cell) {
    return cell ? static_cast<T*>(static_cast<u_RefcountAPI*>(cell)) : nullptr;
}

// The engine object of a game object (null for null).
template <class Ref = void, class T>
Ref* engineOf(T* object) {
    return object ? static_cast<Ref*>(static_cast<u_RefcountAPI*>(object)->engine) : nullptr;
}

// A strong reference to a bound game object, taken and dropped on its engine
// object.
template <class T>
class u_RefPtr {
public:
    u_RefPtr() = default;
    u_RefPtr(T* object) : p_(object) { take(); }
    u_RefPtr(const u_RefPtr& other) : p_(other.p_) { take(); }
    u_RefPtr(u_RefPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    template <class U>
    u_RefPtr(const u_RefPtr<U>& other) : p_(other.get()) {
        take();
    }
    ~u_RefPtr() { drop(); }
    u_RefPtr& operator=(u_RefPtr other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }

    // Takes over the one reference that the engine handed out, or the
    // construction reference of a just-made object; such an object becomes
    // live with this reference as its only count, so that the engine's own
    // references count on top of it.
    static u_RefPtr adopt(T* object) {
        u_RefPtr r;
        r.p_ = object;
        if (object && object->engine && std::strcmp(u_Refcount_stateName(object->engine), "born") == 0)
            u_Refcount_ref(object->engine);
        return r;
    }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }
    void reset() { u_RefPtr().swap(*this); }
    void swap(u_RefPtr& other) noexcept { std::swap(p_, other.p_); }

private:
    void take() {
        if (p_ && p_->engine) u_Refcount_ref(p_->engine);
    }
    void drop() {
        // The engine may delete the game object here: forget it first.
        if (T* p = std::exchange(p_, nullptr); p && p->engine) u_Refcount_deref(p->engine);
    }

    T* p_ = nullptr;
};

// A weak reference: it keeps the engine object's memory, not the object
// alive; test isDead before use.
template <class T>
class u_WeakPtr {
public:
    u_WeakPtr() = default;
    u_WeakPtr(T* object) : p_(object) { take(); }
    u_WeakPtr(const u_WeakPtr& other) : p_(other.p_) { take(); }
    ~u_WeakPtr() { drop(); }
    u_WeakPtr& operator=(u_WeakPtr other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // True for an empty reference as well.
    bool isDead() const { return !p_ || !p_->engine || u_Refcount_isDead(p_->engine); }
    void reset() { drop(); }

private:
    void take() {
        if (p_ && p_->engine) u_Refcount_weakRef(p_->engine);
    }
    void drop() {
        if (T* p = std::exchange(p_, nullptr); p && p->engine) u_Refcount_weakDeref(p->engine);
    }

    T* p_ = nullptr;
};
