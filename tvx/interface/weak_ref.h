#pragma once
// A weak reference to a counted object: it keeps the object's memory while
// held, and answers null once the object is dead.
#include "engine/runtime/shared/refcount.h"

template <class T>
class WeakRef {
public:
    WeakRef() = default;
    ~WeakRef() { reset(); }
    WeakRef(const WeakRef&) = delete;
    WeakRef& operator=(const WeakRef&) = delete;

    void set(T* object) {
        if (object == object_) return;
        if (object) object->weakRef();
        T* old = object_;
        object_ = object;
        if (old) old->weakDeref();
    }
    void reset() { set(nullptr); }
    // The object while it lives.
    T* get() const { return object_ && !object_->isDead() ? object_ : nullptr; }
    // The object as held, alive or not.
    T* held() const { return object_; }

private:
    T* object_ = nullptr;
};
