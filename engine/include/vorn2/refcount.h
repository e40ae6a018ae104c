#pragma once
// Lifetime of engine objects held by the game module. `obj` is the address
// of a reference-counted object (for objects handed out through a cell, the
// address read from that cell). Each u_MTRefcount_* name is the same
// function as its u_Refcount_* namesake: the object's state tables decide.
#include "vorn2/api.h"

VORN2_API void u_Refcount_ref(void* obj);
VORN2_API void u_Refcount_deref(void* obj);
VORN2_API void u_Refcount_weakRef(void* obj);
VORN2_API void u_Refcount_weakDeref(void* obj);
VORN2_API bool u_Refcount_isDead(void* obj);
VORN2_API int u_Refcount_refs(void* obj);
VORN2_API const char* u_Refcount_stateName(void* obj);
// For u_Refcount objects only.
VORN2_API void u_Refcount_createLock(void* obj);
VORN2_API void u_Refcount_createUnlock(void* obj);

VORN2_API void u_MTRefcount_ref(void* obj);
VORN2_API void u_MTRefcount_deref(void* obj);
VORN2_API void u_MTRefcount_weakRef(void* obj);
VORN2_API void u_MTRefcount_weakDeref(void* obj);
VORN2_API bool u_MTRefcount_isDead(void* obj);
VORN2_API int u_MTRefcount_refs(void* obj);
VORN2_API const char* u_MTRefcount_stateName(void* obj);
