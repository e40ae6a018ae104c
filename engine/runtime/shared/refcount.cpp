// The state tables of both variants. A release that would take a count
// below zero, and any release on a dead object, is logged and ignored: the
// object is already deleted or being deleted by whoever made it dead.
#include "engine/runtime/shared/refcount.h"

#include "vorn2/runtime.h"

namespace {

void logUnderflow(u_RefcountBase* o, const char* what) {
    slog("^1refcount: %s of %p in state %s would go below zero; ignored", what,
         static_cast<void*>(o), o->state->name);
}

// Decrements a count unless it is already 0.
bool decrement(u_RefcountBase* o, int& count, const char* what) {
    // The test comes before the decrement, so a surplus release leaves the count at 0. The false
    // result tells the caller to skip its own zero check, which would otherwise run the
    // end-of-life steps a second time.
    if (count <= 0) {
        logUnderflow(o, what);
        return false;
    }
    --count;
    return true;
}

// The destructor is virtual in u_ExportObject, so deleting through the base runs the derived one.
// The object must have been made with new.
void destroy(u_RefcountBase* o) { delete o; }

// Stands in for the deref of a born object, whose initial count nobody has claimed yet, and for
// taking references on a dead one.
void nothing(u_RefcountBase*) {}

void deadRelease(u_RefcountBase* o) {
    slog("^1refcount: release of dead object %p ignored", static_cast<void*>(o));
}

void weakUp(u_RefcountBase* o) { ++o->weak; }
void weakDown(u_RefcountBase* o) { decrement(o, o->weak, "weakDeref"); }
void strongUp(u_RefcountBase* o) { ++o->strong; }

// ---- u_Refcount

extern const u_RefcountState kBorn, kLive, kUndead, kDead;

// The constructor already set strong to 1, and the first ref claims that count instead of adding
// one. After two refs strong is 2, and two derefs bring it to 0.
void bornRef(u_RefcountBase* o) { o->state = &kLive; }

void liveDeref(u_RefcountBase* o) {
    if (!decrement(o, o->strong, "deref") || o->strong != 0) return;
    // With strong at 0 and weak at 1, weak rises to 2 for the finalize. If finalize drops the weak
    // reference, the decrement below reaches 0 and deletes here; if not, weak returns to 1 and the
    // last weakDeref deletes.
    if (o->weak != 0) {
        // The extra weak count keeps a weakDeref during finalize from
        // deleting the object under it.
        ++o->weak;
        o->state = &kUndead;
        o->finalize();
        if (--o->weak == 0) {
            o->state = &kDead;
            destroy(o);
        }
        return;
    }
    // The state turns dead before finalize, so a ref and deref made inside it reach handlers that
    // change no count and cannot delete the object twice.
    o->state = &kDead;
    o->finalize();
    destroy(o);
}

// `count` is one of the object's own two counters. Finalize already ran in liveDeref, so only the
// deletion is left once both are 0.
void undeadRelease(u_RefcountBase* o, int& count, const char* what) {
    if (!decrement(o, count, what)) return;
    if (o->strong + o->weak == 0) {
        o->state = &kDead;
        destroy(o);
    }
}
void undeadDeref(u_RefcountBase* o) { undeadRelease(o, o->strong, "deref"); }
void undeadWeakDeref(u_RefcountBase* o) { undeadRelease(o, o->weak, "weakDeref"); }

const u_RefcountState kBorn = {bornRef, nothing, weakUp, weakDown, "born"};
const u_RefcountState kLive = {strongUp, liveDeref, weakUp, weakDown, "live"};
const u_RefcountState kUndead = {strongUp, undeadDeref, weakUp, undeadWeakDeref, "undead"};
const u_RefcountState kDead = {nothing, deadRelease, nothing, deadRelease, "dead"};

// ---- u_MTRefcount: the same transitions under the object's lock; the
// deletion itself happens after the unlock.

extern const u_RefcountState kMTBorn, kMTLive, kMTUndead, kMTDead;

u_MTRefcount* mt(u_RefcountBase* o) { return static_cast<u_MTRefcount*>(o); }

void mtBornRef(u_RefcountBase* o) {
    mt(o)->lock();
    o->state = &kMTLive;
    mt(o)->unlock();
}

void mtWeakUp(u_RefcountBase* o) {
    mt(o)->lock();
    ++o->weak;
    mt(o)->unlock();
}

void mtWeakDown(u_RefcountBase* o) {
    mt(o)->lock();
    decrement(o, o->weak, "weakDeref");
    mt(o)->unlock();
}

void mtStrongUp(u_RefcountBase* o) {
    mt(o)->lock();
    ++o->strong;
    mt(o)->unlock();
}

void mtLiveDeref(u_RefcountBase* o) {
    bool remove = false;
    mt(o)->lock();
    if (decrement(o, o->strong, "deref") && o->strong == 0) {
        if (o->weak != 0) {
            ++o->weak;
            o->state = &kMTUndead;
            // Finalize runs with the lock held, so a finalize that counts on this same object
            // needs a lock that its thread can take again.
            o->finalize();
            if (--o->weak == 0) {
                o->state = &kMTDead;
                remove = true;
            }
        } else {
            o->state = &kMTDead;
            o->finalize();
            remove = true;
        }
    }
    // The lock is reached through the object, so deleting first would call unlock on freed memory.
    mt(o)->unlock();
    if (remove) destroy(o);
}

void mtUndeadRelease(u_RefcountBase* o, int& count, const char* what) {
    bool remove = false;
    mt(o)->lock();
    if (decrement(o, count, what) && o->strong + o->weak == 0) {
        o->state = &kMTDead;
        remove = true;
    }
    mt(o)->unlock();
    if (remove) destroy(o);
}
void mtUndeadDeref(u_RefcountBase* o) { mtUndeadRelease(o, o->strong, "deref"); }
void mtUndeadWeakDeref(u_RefcountBase* o) { mtUndeadRelease(o, o->weak, "weakDeref"); }

const u_RefcountState kMTBorn = {mtBornRef, nothing, mtWeakUp, mtWeakDown, "born"};
const u_RefcountState kMTLive = {mtStrongUp, mtLiveDeref, mtWeakUp, mtWeakDown, "live"};
const u_RefcountState kMTUndead = {mtStrongUp, mtUndeadDeref, mtWeakUp, mtUndeadWeakDeref,
                                   "undead"};
const u_RefcountState kMTDead = {nothing, deadRelease, nothing, deadRelease, "dead"};

}  // namespace

u_Refcount::u_Refcount() : u_RefcountBase(&kBorn) {}

// Going live makes every ref and deref count, with the creator's initial 1 keeping the object
// alive in between.
void u_Refcount::createLock() { state = &kLive; }

void u_Refcount::createUnlock() {
    // A strong count of 1 is the creator's own, so the object returns to born and the next ref
    // claims it. With 2, someone else kept a reference, and the deref drops the creator's share.
    if (strong == 1)
        state = &kBorn;
    else
        state->deref(this);
}

u_MTRefcount::u_MTRefcount() : u_RefcountBase(&kMTBorn) {}
