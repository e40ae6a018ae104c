// The Geometry exports.
#include <new>

#include "engine/scene/bsp_tree.h"
#include "engine/scene/geometry.h"
#include "vorn2/geometry.h"

namespace {
Geometry* geo(GeometryRef* handle) { return Geometry::fromHandle(handle); }
}  // namespace

GeometryRef* new_Geometry() {
    Geometry* g = new (std::nothrow) Geometry;
    return g ? g->handle() : nullptr;
}

void delete_Geometry(GeometryRef* handle) { delete geo(handle); }
void Geometry_ResetTransform(GeometryRef* handle) { geo(handle)->ResetTransform(); }
void Geometry_SetTransform(GeometryRef* handle, const float* forward, const float* reverse) {
    geo(handle)->SetTransform(forward, reverse);
}
const float* Geometry_GetFwdTransform_const(GeometryRef* handle) { return geo(handle)->forward; }
const float* Geometry_GetFullTransform_const(GeometryRef* handle) { return geo(handle)->forward; }
const float* Geometry_GetRevTransform_const(GeometryRef* handle) { return geo(handle)->reverse; }
BSP_TreeRef* Geometry_getBSP(GeometryRef* handle) {
    BSP_Tree* tree = geo(handle)->tree;
    return tree ? tree->handle() : nullptr;
}
void Geometry_setBSP(GeometryRef* handle, BSP_TreeRef* tree) { geo(handle)->tree = BSP_Tree::fromHandle(tree); }
uint32_t* Geometry_getFlags(GeometryRef* handle) { return &geo(handle)->flags; }
void Geometry_setFlags(GeometryRef* handle, uint32_t flags) { geo(handle)->flags = flags; }
void Geometry_hide(GeometryRef* handle) { geo(handle)->flags |= Geometry::kHidden; }
void Geometry_show(GeometryRef* handle) { geo(handle)->flags &= ~uint32_t(Geometry::kHidden); }
