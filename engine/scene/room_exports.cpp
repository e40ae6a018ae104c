// The v_Room and v_RoomGraph exports. A null handle, or a null point or
// record, is refused with false, 0 or null.
#include <new>
#include <vector>

#include "engine/runtime/multi_file.h"
#include "engine/scene/geometry.h"
#include "engine/scene/room.h"
#include "engine/scene/room_graph.h"
#include "vorn2/geometry.h"
#include "vorn2/runtime.h"

namespace {
// Gives null for a null handle, so the exports test the handle before they call through the
// result.
v_Room* room(v_RoomRef* handle) { return v_Room::fromHandle(handle); }
v_RoomGraph* graph(v_RoomGraphRef* handle) { return v_RoomGraph::fromHandle(handle); }
v_RoomRef* handleOf(v_Room* r) { return r ? r->handle() : nullptr; }

// The handles as objects; false for a count the graph must refuse (below
// 0, or above 0 without a list).
bool geometryList(GeometryRef* const* handles, int32_t count, std::vector<Geometry*>& out) {
    if (count < 0 || (count > 0 && !handles)) {
        slog("^1v_RoomGraph: %d geometries refused", count);
        return false;
    }
    // Keeps the caller's order, since rooms pick their geometry by position in this list.
    for (int32_t i = 0; i < count; ++i) out.push_back(Geometry::fromHandle(handles[i]));
    return true;
}
}  // namespace

const float* v_Room_GetFwdTransform(v_RoomRef* r) { return r ? room(r)->forward() : nullptr; }
// Returns the same pointer as the forward transform; there is no separate full transform.
const float* v_Room_GetFullTransform(v_RoomRef* r) { return v_Room_GetFwdTransform(r); }
const float* v_Room_GetRevTransform(v_RoomRef* r) { return r ? room(r)->reverse() : nullptr; }
void v_Room_getBoundsWorld(v_RoomRef* r, float* out) {
    if (r && out) room(r)->getBoundsWorld(out);
}
bool v_Room_containsWorld(v_RoomRef* r, const float* point) { return r && point && room(r)->containsWorld(point); }
bool v_Room_containsLocal(v_RoomRef* r, const float* point) { return r && point && room(r)->containsLocal(point); }
BSP_TreeRef* v_Room_getBSP(v_RoomRef* r) {
    // Null covers three cases: no room, a room without geometry, and geometry without a tree.
    BSP_Tree* tree = r ? room(r)->tree() : nullptr;
    return tree ? tree->handle() : nullptr;
}
// The 0 for a null handle is also a possible submesh index, so the result alone can't tell the two
// apart.
int32_t v_Room_submeshIndex(v_RoomRef* r) { return r ? room(r)->submesh : 0; }

v_RoomGraphRef* new_v_RoomGraph() {
    // A failed allocation comes back as a null handle instead of an exception.
    v_RoomGraph* g = new (std::nothrow) v_RoomGraph;
    return g ? g->handle() : nullptr;
}

// A null handle is harmless, as deleting null does nothing. The graph's destructor deletes its
// rooms, so room handles taken from it end here too.
void delete_v_RoomGraph(v_RoomGraphRef* g) { delete graph(g); }

bool v_RoomGraph_readRoomGraph_pccahr(v_RoomGraphRef* g, const char* path, GeometryRef* const* geometries,
                                      int32_t count) {
    std::vector<Geometry*> list;
    // The tests run left to right, so a null graph or path is refused before geometryList can log.
    // A count of 0 passes without an array.
    if (!g || !path || !geometryList(geometries, count, list)) return false;
    return graph(g)->readRoomGraph(path, list.data(), int32_t(list.size()));
}

bool v_RoomGraph_readRoomGraph_pMultiFile(v_RoomGraphRef* g, MultiFileRef* archive, GeometryRef* const* geometries,
                                          int32_t count) {
    std::vector<Geometry*> list;
    if (!g || !archive || !geometryList(geometries, count, list)) return false;
    return graph(g)->readRoomGraph(*MultiFile::fromHandle(archive), list.data(), int32_t(list.size()));
}

// A null graph gives false as well, so false alone doesn't prove that there are rooms.
bool v_RoomGraph_empty(v_RoomGraphRef* g) { return g && graph(g)->rooms.empty(); }
int32_t v_RoomGraph_numRooms(v_RoomGraphRef* g) { return g ? graph(g)->numRooms() : 0; }
v_RoomRef* v_RoomGraph_getRoom(v_RoomGraphRef* g, int32_t index) {
    v_RoomGraph* self = graph(g);
    // With 3 rooms, indices 0 to 2 are accepted, while -1 and 3 give null.
    return self && index >= 0 && index < self->numRooms() ? self->rooms[size_t(index)]->handle() : nullptr;
}
v_RoomRef* v_RoomGraph_getRoom_apoint3(v_RoomGraphRef* g, const float* point) {
    return g && point ? handleOf(graph(g)->locateRoom(point)) : nullptr;
}
v_RoomRef* v_RoomGraph_getSubMeshRoom(v_RoomGraphRef* g, int32_t submesh) {
    return g ? handleOf(graph(g)->findSubMeshRoom(submesh)) : nullptr;
}
void v_RoomGraph_updateDynamicRooms(v_RoomGraphRef* g) {
    if (g) graph(g)->updateDynamicRooms();
}
bool v_RoomGraph_castRay(v_RoomGraphRef* g, RayCastHit* hit, const float* from, const float* to, int32_t mask) {
    // On return hit->traces points into the graph's own buffer, so it must be used or copied
    // before the next cast on this graph.
    return g && hit && from && to && graph(g)->castRay(*hit, from, to, mask);
}
