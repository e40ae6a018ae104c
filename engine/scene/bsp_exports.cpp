// The BSP_Tree and Hull exports; trees and hulls are their own handles.
#include <new>

#include "engine/runtime/multi_file.h"
#include "engine/scene/bsp_tree.h"
#include "vorn2/geometry.h"

namespace {
BSP_Tree* tree(void* handle) { return static_cast<BSP_Tree*>(handle); }
Hull* hull(void* handle) { return static_cast<Hull*>(handle); }
}  // namespace

void* new_BSP_Tree() { return new (std::nothrow) BSP_Tree; }
void delete_BSP_Tree(void* handle) { delete tree(handle); }
bool BSP_Tree_read(void* handle, void* archive) {
    return archive && tree(handle)->read(*MultiFile::fromHandle(archive));
}
int32_t BSP_Tree_numHulls(void* handle) { return tree(handle)->numHulls(); }
void* BSP_Tree_getHull_int(void* handle, int32_t index) {
    BSP_Tree* t = tree(handle);
    return index >= 0 && index < t->numHulls() ? t->hull(index) : nullptr;
}
const HullList* BSP_Tree_getHulls(void* handle, const float* sphere, const float (*points)[3], int32_t count) {
    return &tree(handle)->collectHulls(sphere, points, count);
}
bool BSP_Tree_castRay_const(void* handle, RayCastHit* hit, const float* from, const float* to, uint16_t mask) {
    return tree(handle)->castRay(*hit, from, to, mask);
}

int32_t Hull_index(void* handle) { return hull(handle)->index; }
uint16_t Hull_getFlags(void* handle) { return hull(handle)->flags; }
void Hull_setFlags(void* handle, uint16_t flags) { hull(handle)->flags = flags; }
