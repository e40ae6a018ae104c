// The Geometry exports. A null handle, or a null transform to copy, is
// refused: nothing changes and the answer is null.
#include <new>

#include "engine/scene/bsp_tree.h"
#include "engine/scene/geometry.h"
#include "vorn2/geometry.h"

namespace {
Geometry* geo(GeometryRef* handle) { return Geometry::fromHandle(handle); }
}  // namespace

// Null when the allocation fails; otherwise the caller ends the object with delete_Geometry.
GeometryRef* new_Geometry() {
    Geometry* g = new (std::nothrow) Geometry;
    return g ? g->handle() : nullptr;
}

// The destructor is virtual, so a derived geometry is destroyed whole. The BSP tree is left alone.
void delete_Geometry(GeometryRef* handle) { delete geo(handle); }
void Geometry_ResetTransform(GeometryRef* handle) {
    if (Geometry* g = geo(handle)) g->ResetTransform();
}
void Geometry_SetTransform(GeometryRef* handle, const float* forward, const float* reverse) {
    // Both matrices are needed, as replacing one alone would break the inverse pair.
    if (Geometry* g = geo(handle); g && forward && reverse) g->SetTransform(forward, reverse);
}
// Points at the object's own twelve floats: later SetTransform calls show through it, and it dies
// with the geometry.
const float* Geometry_GetFwdTransform_const(GeometryRef* handle) {
    Geometry* g = geo(handle);
    return g ? g->forward : nullptr;
}
// The full transform is the forward one; no other matrix is combined with it.
const float* Geometry_GetFullTransform_const(GeometryRef* handle) { return Geometry_GetFwdTransform_const(handle); }
const float* Geometry_GetRevTransform_const(GeometryRef* handle) {
    Geometry* g = geo(handle);
    return g ? g->reverse : nullptr;
}
BSP_TreeRef* Geometry_getBSP(GeometryRef* handle) {
    Geometry* g = geo(handle);
    return g && g->tree ? g->tree->handle() : nullptr;
}
// Only the pointer is stored, so the tree has to outlive its use through this geometry.
void Geometry_setBSP(GeometryRef* handle, BSP_TreeRef* tree) {
    if (Geometry* g = geo(handle)) g->tree = BSP_Tree::fromHandle(tree);
}
// This is the address of the live flag word, so writing through it takes effect directly.
uint32_t* Geometry_getFlags(GeometryRef* handle) {
    Geometry* g = geo(handle);
    return g ? &g->flags : nullptr;
}
// Replaces the whole word: kHidden and kTransformSet are lost unless the new value carries them.
// Geometry_hide and Geometry_show change just the one bit.
void Geometry_setFlags(GeometryRef* handle, uint32_t flags) {
    if (Geometry* g = geo(handle)) g->flags = flags;
}
void Geometry_hide(GeometryRef* handle) {
    if (Geometry* g = geo(handle)) g->flags |= Geometry::kHidden;
}
void Geometry_show(GeometryRef* handle) {
    if (Geometry* g = geo(handle)) g->flags &= ~uint32_t(Geometry::kHidden);
}
