// The Geometry exports.
#include <new>

#include "engine/scene/geometry.h"
#include "vorn2/geometry.h"

namespace {
Geometry* geo(void* handle) { return Geometry::fromHandle(handle); }
}  // namespace

void* new_Geometry() {
    Geometry* g = new (std::nothrow) Geometry;
    return g ? g->handle() : nullptr;
}

void delete_Geometry(void* handle) { delete geo(handle); }
void Geometry_ResetTransform(void* handle) { geo(handle)->ResetTransform(); }
void Geometry_SetTransform(void* handle, const float* forward, const float* reverse) {
    geo(handle)->SetTransform(forward, reverse);
}
const float* Geometry_GetFwdTransform_const(void* handle) { return geo(handle)->forward; }
const float* Geometry_GetFullTransform_const(void* handle) { return geo(handle)->forward; }
const float* Geometry_GetRevTransform_const(void* handle) { return geo(handle)->reverse; }
void* Geometry_getBSP(void* handle) { return geo(handle)->tree; }
void Geometry_setBSP(void* handle, void* tree) { geo(handle)->tree = static_cast<BSP_Tree*>(tree); }
uint32_t* Geometry_getFlags(void* handle) { return &geo(handle)->flags; }
void Geometry_setFlags(void* handle, uint32_t flags) { geo(handle)->flags = flags; }
void Geometry_hide(void* handle) { geo(handle)->flags |= Geometry::kHidden; }
void Geometry_show(void* handle) { geo(handle)->flags &= ~uint32_t(Geometry::kHidden); }
