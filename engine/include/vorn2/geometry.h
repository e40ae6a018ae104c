#pragma once
// Geometry and visibility by handle: meshes, geometry objects, BSP trees and
// hulls, rooms and room graphs, and the closest features of two convex
// point sets. Mesh, geometry, room and graph handles are the address of the
// object's root part; trees and hulls are handed out as their own address.
// Transforms are 12 floats: a row-major 3x3 rotation, then the translation.
#include <stdint.h>

#include "vorn2/api.h"
#include "vorn2/multifile.h"

// The objects as the engine hands them out: one opaque type per kind.
typedef struct GeometryRef GeometryRef;
typedef struct BSP_TreeRef BSP_TreeRef;
typedef struct HullRef HullRef;
typedef struct v_RoomRef v_RoomRef;
typedef struct v_RoomGraphRef v_RoomGraphRef;

// One passage of a ray through a traced hull.
struct TraceSegment {
    float start[3];
    float end[3];
    int32_t hull;
    int32_t room;  // -1 for a tree's own cast
};

// The caller's result record of a ray cast.
struct RayCastHit {
    int32_t hull;     // last hull entered (the blocking one when blocked), -1 none
    int32_t submesh;  // submesh of the room whose tree blocked the ray, -1 none
    int32_t room;     // room in which the ray was blocked, -1 none
    float fraction;
    float normal[3];  // hit plane, world space: n·p + d = 0
    float d;
    float point[3];   // hit point, world space; the end point when clear
    int32_t traceCount;
    // Valid until the next cast through the same graph or tree.
    const struct TraceSegment* traces;
};

// The hulls a hull query reached; valid until the tree's next hull query.
struct HullList {
    HullRef** hulls;
    int32_t capacity;
    int32_t count;
};

// Meshes: each call runs the operation of the object behind the handle. The
// handle is any mesh, loaded (MeshRef) or an instance (MeshInstanceRef): C
// has no common base of the two, hence void*.
VORN2_API void v_Mesh_reset(void* mesh);
VORN2_API void v_Mesh_enable(void* mesh, int32_t what, bool on);
VORN2_API bool v_Mesh_isEnabled(void* mesh, int32_t what);
VORN2_API bool v_Mesh_isEmpty(void* mesh);
// Points are four floats each: x, y, z, w.
VORN2_API bool v_Mesh_getPointList(void* mesh, int32_t* count, float** points);
VORN2_API bool v_Mesh_isolatePointList(void* mesh);
VORN2_API int32_t v_Mesh_numSubMeshes(void* mesh);
// The submesh's Geometry handle; null for an index outside the submeshes.
VORN2_API GeometryRef* v_Mesh_getSubMesh(void* mesh, int32_t index);
VORN2_API int32_t v_Mesh_getLightingLevel(void* mesh);
VORN2_API void v_Mesh_setLightingLevel(void* mesh, int32_t level);
VORN2_API void v_Mesh_setAmbientLightLevel(void* mesh, float r, float g, float b, float intensity);
// Six floats in the mesh's local space: min x, y, z, max x, y, z; or null.
VORN2_API float* v_Mesh_getViewBounds(void* mesh);
VORN2_API void v_Mesh_setViewBounds(void* mesh, const float* bounds);
VORN2_API int32_t v_Mesh_getMovementClass(void* mesh);
VORN2_API void v_Mesh_enablePortal(void* mesh, int32_t portal, bool on);

// Geometry objects: a submesh placed in the world by a forward (local to
// world) and a reverse (world to local) transform, stored as given.
enum { kGeometryHidden = 0x4 };
VORN2_API GeometryRef* new_Geometry(void);
VORN2_API void delete_Geometry(GeometryRef* geometry);
VORN2_API void Geometry_ResetTransform(GeometryRef* geometry);
VORN2_API void Geometry_SetTransform(GeometryRef* geometry, const float* forward, const float* reverse);
VORN2_API const float* Geometry_GetFwdTransform_const(GeometryRef* geometry);
VORN2_API const float* Geometry_GetFullTransform_const(GeometryRef* geometry);
VORN2_API const float* Geometry_GetRevTransform_const(GeometryRef* geometry);
// The tree stays the caller's: delete it after the geometry is gone.
VORN2_API BSP_TreeRef* Geometry_getBSP(GeometryRef* geometry);
VORN2_API void Geometry_setBSP(GeometryRef* geometry, BSP_TreeRef* tree);
VORN2_API uint32_t* Geometry_getFlags(GeometryRef* geometry);
VORN2_API void Geometry_setFlags(GeometryRef* geometry, uint32_t flags);
VORN2_API void Geometry_hide(GeometryRef* geometry);
VORN2_API void Geometry_show(GeometryRef* geometry);

// a·x² + b·x + c = 0 in doubles: the number of roots written to x (at
// most 2), -1 when there are none; a = 0 solves the linear equation.
VORN2_API int solveQuadratic(double a, double b, double c, double* x);

// BSP trees, read from the entries of a "BIGF" archive handle.
VORN2_API BSP_TreeRef* new_BSP_Tree(void);
VORN2_API void delete_BSP_Tree(BSP_TreeRef* tree);
VORN2_API bool BSP_Tree_read(BSP_TreeRef* tree, MultiFileRef* archive);
VORN2_API int32_t BSP_Tree_numHulls(BSP_TreeRef* tree);
// Null for an index outside the hulls.
VORN2_API HullRef* BSP_Tree_getHull_int(BSP_TreeRef* tree, int32_t index);
// sphere: centre x, y, z and radius; at least one point.
VORN2_API const struct HullList* BSP_Tree_getHulls(BSP_TreeRef* tree, const float* sphere,
                                                   const float (*points)[3], int32_t count);
// Hulls whose flags share a bit with the mask block the ray.
VORN2_API bool BSP_Tree_castRay_const(BSP_TreeRef* tree, struct RayCastHit* hit, const float* from,
                                      const float* to, uint16_t mask);

// Hull flags.
enum {
    kHullBlockA = 0x0001,
    kHullBlockB = 0x0002,
    kHullSolid = 0x0004,
    kHullTraced = 0x0008,
    kHullHasBox = 0x4000,
    kHullHasPlane = 0x8000
};
VORN2_API int32_t Hull_index(HullRef* hull);
VORN2_API uint16_t Hull_getFlags(HullRef* hull);
VORN2_API void Hull_setFlags(HullRef* hull, uint16_t flags);

// Rooms.
VORN2_API const float* v_Room_GetFwdTransform(v_RoomRef* room);
VORN2_API const float* v_Room_GetFullTransform(v_RoomRef* room);
VORN2_API const float* v_Room_GetRevTransform(v_RoomRef* room);
VORN2_API void v_Room_getBoundsWorld(v_RoomRef* room, float* out);
VORN2_API bool v_Room_containsWorld(v_RoomRef* room, const float* point);
VORN2_API bool v_Room_containsLocal(v_RoomRef* room, const float* point);
VORN2_API BSP_TreeRef* v_Room_getBSP(v_RoomRef* room);
VORN2_API int32_t v_Room_submeshIndex(v_RoomRef* room);

// Room graphs, read from the entry "ROOMS.BIN" of a level archive with the
// Geometry handles of the level's submeshes.
VORN2_API v_RoomGraphRef* new_v_RoomGraph(void);
VORN2_API void delete_v_RoomGraph(v_RoomGraphRef* graph);
VORN2_API bool v_RoomGraph_readRoomGraph_pccahr(v_RoomGraphRef* graph, const char* path,
                                               GeometryRef* const* geometries, int32_t count);
VORN2_API bool v_RoomGraph_readRoomGraph_pMultiFile(v_RoomGraphRef* graph, MultiFileRef* archive,
                                                   GeometryRef* const* geometries, int32_t count);
VORN2_API bool v_RoomGraph_empty(v_RoomGraphRef* graph);
VORN2_API int32_t v_RoomGraph_numRooms(v_RoomGraphRef* graph);
// Null for an index outside the rooms.
VORN2_API v_RoomRef* v_RoomGraph_getRoom(v_RoomGraphRef* graph, int32_t index);
VORN2_API v_RoomRef* v_RoomGraph_getRoom_apoint3(v_RoomGraphRef* graph, const float* point);
VORN2_API v_RoomRef* v_RoomGraph_getSubMeshRoom(v_RoomGraphRef* graph, int32_t submesh);
VORN2_API void v_RoomGraph_updateDynamicRooms(v_RoomGraphRef* graph);
// The low 16 bits of the mask are the hull flags that block the ray.
VORN2_API bool v_RoomGraph_castRay(v_RoomGraphRef* graph, struct RayCastHit* hit, const float* from,
                                   const float* to, int32_t mask);

// Closest features of the convex hulls of two point sets. n, ia and ib hold
// the caller's simplex between calls (n = 0 starts afresh). The result and
// n are the final feature's size: 1 vertex, 2 edge, 3 triangle, 4 when the
// hulls intersect; 0 when the input is refused.
VORN2_API int32_t findClosestFeatures(const float* a, int32_t aCount, const float* b, int32_t bCount, double* v,
                                      int32_t* n, int32_t* ia, int32_t* ib);
