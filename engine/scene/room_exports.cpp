// The v_Room and v_RoomGraph exports.
#include <new>
#include <vector>

#include "engine/runtime/multi_file.h"
#include "engine/scene/geometry.h"
#include "engine/scene/room.h"
#include "engine/scene/room_graph.h"
#include "vorn2/geometry.h"

namespace {
v_Room* room(void* handle) { return v_Room::fromHandle(handle); }
v_RoomGraph* graph(void* handle) { return v_RoomGraph::fromHandle(handle); }
void* handleOf(v_Room* r) { return r ? r->handle() : nullptr; }

std::vector<Geometry*> geometryList(void* const* handles, int32_t count) {
    std::vector<Geometry*> out;
    for (int32_t i = 0; handles && i < count; ++i) out.push_back(Geometry::fromHandle(handles[i]));
    return out;
}
}  // namespace

const float* v_Room_GetFwdTransform(void* r) { return room(r)->forward(); }
const float* v_Room_GetFullTransform(void* r) { return room(r)->forward(); }
const float* v_Room_GetRevTransform(void* r) { return room(r)->reverse(); }
void v_Room_getBoundsWorld(void* r, float* out) { room(r)->getBoundsWorld(out); }
bool v_Room_containsWorld(void* r, const float* point) { return room(r)->containsWorld(point); }
bool v_Room_containsLocal(void* r, const float* point) { return room(r)->containsLocal(point); }
void* v_Room_getBSP(void* r) { return room(r)->tree(); }
int32_t v_Room_submeshIndex(void* r) { return room(r)->submesh; }

void* new_v_RoomGraph() {
    v_RoomGraph* g = new (std::nothrow) v_RoomGraph;
    return g ? g->handle() : nullptr;
}

void delete_v_RoomGraph(void* g) { delete graph(g); }

bool v_RoomGraph_readRoomGraph_pccahr(void* g, const char* path, void* const* geometries, int32_t count) {
    if (!path) return false;
    const std::vector<Geometry*> list = geometryList(geometries, count);
    return graph(g)->readRoomGraph(path, list.data(), int32_t(list.size()));
}

bool v_RoomGraph_readRoomGraph_pMultiFile(void* g, void* archive, void* const* geometries, int32_t count) {
    if (!archive) return false;
    const std::vector<Geometry*> list = geometryList(geometries, count);
    return graph(g)->readRoomGraph(*MultiFile::fromHandle(archive), list.data(), int32_t(list.size()));
}

bool v_RoomGraph_empty(void* g) { return graph(g)->rooms.empty(); }
int32_t v_RoomGraph_numRooms(void* g) { return graph(g)->numRooms(); }
void* v_RoomGraph_getRoom(void* g, int32_t index) {
    v_RoomGraph* self = graph(g);
    return index >= 0 && index < self->numRooms() ? self->rooms[size_t(index)]->handle() : nullptr;
}
void* v_RoomGraph_getRoom_apoint3(void* g, const float* point) { return handleOf(graph(g)->locateRoom(point)); }
void* v_RoomGraph_getSubMeshRoom(void* g, int32_t submesh) { return handleOf(graph(g)->findSubMeshRoom(submesh)); }
void v_RoomGraph_updateDynamicRooms(void* g) { graph(g)->updateDynamicRooms(); }
bool v_RoomGraph_castRay(void* g, RayCastHit* hit, const float* from, const float* to, int32_t mask) {
    return graph(g)->castRay(*hit, from, to, mask);
}
