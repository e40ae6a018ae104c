// The flat reference-counting functions. One body serves both variants:
// each u_MTRefcount_* name is an alias of its u_Refcount_* namesake.
#include "engine/runtime/shared/refcount.h"
#include "vorn2/refcount.h"

namespace {
// static_cast from void* adjusts no offset, so obj must be the address of the u_RefcountBase part
// itself.
u_RefcountBase* base(void* obj) { return static_cast<u_RefcountBase*>(obj); }
}  // namespace

void u_Refcount_ref(void* obj) { base(obj)->ref(); }
void u_Refcount_deref(void* obj) { base(obj)->deref(); }
void u_Refcount_weakRef(void* obj) { base(obj)->weakRef(); }
void u_Refcount_weakDeref(void* obj) { base(obj)->weakDeref(); }
bool u_Refcount_isDead(void* obj) { return base(obj)->isDead(); }
int u_Refcount_refs(void* obj) { return base(obj)->refs(); }
const char* u_Refcount_stateName(void* obj) { return base(obj)->stateName(); }
// Goes through the base first, so that the cast down applies whatever offset lies between the two
// classes; obj must really be a u_Refcount here, since static_cast checks nothing.
void u_Refcount_createLock(void* obj) { static_cast<u_Refcount*>(base(obj))->createLock(); }
void u_Refcount_createUnlock(void* obj) { static_cast<u_Refcount*>(base(obj))->createUnlock(); }

// The alias attribute names a symbol by its linker name and needs it defined in this translation
// unit, so the bodies have to stay here with C linkage.
#define VORN2_ALIAS(name, target) \
    extern "C" __attribute__((visibility("default"), alias(#target))) decltype(target) name;
VORN2_ALIAS(u_MTRefcount_ref, u_Refcount_ref)
VORN2_ALIAS(u_MTRefcount_deref, u_Refcount_deref)
VORN2_ALIAS(u_MTRefcount_weakRef, u_Refcount_weakRef)
VORN2_ALIAS(u_MTRefcount_weakDeref, u_Refcount_weakDeref)
VORN2_ALIAS(u_MTRefcount_isDead, u_Refcount_isDead)
VORN2_ALIAS(u_MTRefcount_refs, u_Refcount_refs)
VORN2_ALIAS(u_MTRefcount_stateName, u_Refcount_stateName)
