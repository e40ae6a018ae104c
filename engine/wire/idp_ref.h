#pragma once
// A counted reference to a u_Refcount object: copying takes a strong
// reference, destruction releases it.
#include <utility>

template <class T>
class idp_Ref {
public:
    idp_Ref() = default;
    idp_Ref(std::nullptr_t) {}
    idp_Ref(const idp_Ref& o) : p_(o.p_) {
        if (p_) p_->ref();
    }
    idp_Ref(idp_Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    template <class U>
    idp_Ref(const idp_Ref<U>& o) : p_(o.get()) {
        if (p_) p_->ref();
    }
    template <class U>
    idp_Ref(idp_Ref<U>&& o) noexcept : p_(o.release()) {}
    ~idp_Ref() { reset(); }

    idp_Ref& operator=(idp_Ref o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }

    // Takes over one strong reference that the caller owns.
    static idp_Ref adopt(T* p) {
        idp_Ref r;
        r.p_ = p;
        return r;
    }
    // Takes a new reference to an object that others hold too.
    static idp_Ref share(T* p) {
        if (p) p->ref();
        return adopt(p);
    }
    // A newly made object: its first ref only makes it live, so the
    // construction count becomes this reference.
    static idp_Ref fresh(T* p) { return share(p); }

    void reset() {
        if (T* p = std::exchange(p_, nullptr)) p->deref();
    }
    // Gives up the reference without releasing it.
    T* release() { return std::exchange(p_, nullptr); }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }
    bool operator==(const idp_Ref& o) const { return p_ == o.p_; }

private:
    T* p_ = nullptr;
};
