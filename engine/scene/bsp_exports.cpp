// The BSP_Tree and Hull exports; trees and hulls are their own handles.
#include <new>

#include "engine/runtime/multi_file.h"
#include "engine/scene/bsp_tree.h"
#include "vorn2/geometry.h"

namespace {
BSP_Tree* tree(BSP_TreeRef* handle) { return BSP_Tree::fromHandle(handle); }
Hull* hull(HullRef* handle) { return Hull::fromHandle(handle); }
}  // namespace

BSP_TreeRef* new_BSP_Tree() {
    BSP_Tree* t = new (std::nothrow) BSP_Tree;
    return t ? t->handle() : nullptr;
}
void delete_BSP_Tree(BSP_TreeRef* handle) { delete tree(handle); }
bool BSP_Tree_read(BSP_TreeRef* handle, MultiFileRef* archive) {
    return archive && tree(handle)->read(*MultiFile::fromHandle(archive));
}
int32_t BSP_Tree_numHulls(BSP_TreeRef* handle) { return tree(handle)->numHulls(); }
HullRef* BSP_Tree_getHull_int(BSP_TreeRef* handle, int32_t index) {
    BSP_Tree* t = tree(handle);
    return index >= 0 && index < t->numHulls() ? t->hull(index)->handle() : nullptr;
}
const HullList* BSP_Tree_getHulls(BSP_TreeRef* handle, const float* sphere, const float (*points)[3],
                                  int32_t count) {
    return &tree(handle)->collectHulls(sphere, points, count);
}
bool BSP_Tree_castRay_const(BSP_TreeRef* handle, RayCastHit* hit, const float* from, const float* to,
                            uint16_t mask) {
    return tree(handle)->castRay(*hit, from, to, mask);
}

int32_t Hull_index(HullRef* handle) { return hull(handle)->index; }
uint16_t Hull_getFlags(HullRef* handle) { return hull(handle)->flags; }
void Hull_setFlags(HullRef* handle, uint16_t flags) { hull(handle)->flags = flags; }
