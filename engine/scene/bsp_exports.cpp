// The BSP_Tree and Hull exports; trees and hulls are their own handles. A
// null handle, or a null record, point or sphere of a query, is refused
// with false, 0 or null.
#include <new>

#include "engine/runtime/multi_file.h"
#include "engine/scene/bsp_tree.h"
#include "vorn2/geometry.h"

namespace {
// A handle is the object's own address under another type, so null stays null.
BSP_Tree* tree(BSP_TreeRef* handle) { return BSP_Tree::fromHandle(handle); }
Hull* hull(HullRef* handle) { return Hull::fromHandle(handle); }
}  // namespace

BSP_TreeRef* new_BSP_Tree() {
    BSP_Tree* t = new (std::nothrow) BSP_Tree;
    return t ? t->handle() : nullptr;
}
// Hull handles and hull lists from this tree point into its storage and end with it.
void delete_BSP_Tree(BSP_TreeRef* handle) { delete tree(handle); }
bool BSP_Tree_read(BSP_TreeRef* handle, MultiFileRef* archive) {
    return handle && archive && tree(handle)->read(*MultiFile::fromHandle(archive));
}
int32_t BSP_Tree_numHulls(BSP_TreeRef* handle) { return handle ? tree(handle)->numHulls() : 0; }
// The range is tested here because BSP_Tree::hull() indexes without a check.
HullRef* BSP_Tree_getHull_int(BSP_TreeRef* handle, int32_t index) {
    BSP_Tree* t = tree(handle);
    return t && index >= 0 && index < t->numHulls() ? t->hull(index)->handle() : nullptr;
}
// The list belongs to the tree and is overwritten by its next hull query. Null points are left to
// collectHulls, which answers with an empty list.
const HullList* BSP_Tree_getHulls(BSP_TreeRef* handle, const float* sphere, const float (*points)[3],
                                  int32_t count) {
    return handle && sphere ? &tree(handle)->collectHulls(sphere, points, count) : nullptr;
}
// False means either a blocked ray or a refused call, and a refused call leaves hit unwritten.
bool BSP_Tree_castRay_const(BSP_TreeRef* handle, RayCastHit* hit, const float* from, const float* to,
                            uint16_t mask) {
    return handle && hit && from && to && tree(handle)->castRay(*hit, from, to, mask);
}

// The 0 for a null handle is also the first hull's index.
int32_t Hull_index(HullRef* handle) { return handle ? hull(handle)->index : 0; }
uint16_t Hull_getFlags(HullRef* handle) { return handle ? hull(handle)->flags : 0; }
void Hull_setFlags(HullRef* handle, uint16_t flags) {
    if (handle) hull(handle)->flags = flags;
}
