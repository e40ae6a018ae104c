#pragma once
// The cell-and-portal description of a level: rooms read from "ROOMS.BIN"
// with the Geometry of their submeshes, point lookup, ray casts through
// portals, the visibility traversals and the links of moving rooms. Every
// scratch buffer belongs to the graph, so two graphs can be queried in turn
// without disturbing each other's results.
#include <cstdint>
#include <vector>

#include "engine/runtime/vorn_obj.h"
#include "engine/scene/bsp_tree.h"
#include "engine/scene/portal_traversal.h"

class Geometry;
class MultiFile;
class v_Room;
struct OrientedBox;

class v_RoomGraph : public vornOBJ {
public:
    v_RoomGraph();
    virtual ~v_RoomGraph();
    v_RoomGraph(const v_RoomGraph&) = delete;
    v_RoomGraph& operator=(const v_RoomGraph&) = delete;

    // A new, empty room owned by the graph.
    virtual v_Room* createRoom();

    // Reads ROOMS.BIN; false (with a log line) when it is missing or
    // damaged, or when the graph already holds rooms; the graph then stays
    // as it was.
    bool readRoomGraph(MultiFile& archive, Geometry* const* geometries, int32_t count);
    bool readRoomGraph(const char* path, Geometry* const* geometries, int32_t count);

    int32_t numRooms() const { return int32_t(rooms.size()); }
    v_Room* locateRoom(const float* point) const;
    v_Room* findSubMeshRoom(int32_t submesh) const;
    bool castRay(RayCastHit& hit, const float* from, const float* to, int32_t mask);
    void updateDynamicRooms();
    void clearVisits();

    // The traversals (portal_traversal.cpp). Light positions and bounds are
    // given as such: eye, the six bounding planes, the radius.
    void visitFromCamera(const float* eye, const float* frustum, RoomVisitCallback callback, void* user);
    void visitFromLight(const float* position, const float* bounds, RoomVisitCallback callback, void* user);
    void queryFromLight(const float* position, const float* bounds, RoomVisitCallback callback, void* user,
                        v_Room* start);
    void visitBox(const float* localBox, const float* forward, const float* reverse, const int32_t* startIndex,
                  const float* centre, RoomVisitCallback callback, void* user);
    void visitLightVolume(const float* position, float radius, const float* viewPlanes, int32_t viewCount,
                          RoomVisitCallback callback, void* user, v_Room* start);
    void collectRoomsTouchingBox(std::vector<v_Room*>& out, const OrientedBox& box) const;

    // Trace segments of the last cast, turned into world space.
    void appendTraces(const TraceBuffer& local, const v_Room& room);

    v_RoomGraphRef* handle() { return reinterpret_cast<v_RoomGraphRef*>(static_cast<vornOBJ*>(this)); }
    static v_RoomGraph* fromHandle(v_RoomGraphRef* handle) {
        return handle ? static_cast<v_RoomGraph*>(reinterpret_cast<vornOBJ*>(handle)) : nullptr;
    }

    std::vector<v_Room*> rooms;
    std::vector<v_Room*> locatableRooms;
    std::vector<v_Room*> dynamicRooms;
    v_Room* currentRoom = nullptr;
    v_Room* lastCameraRoom = nullptr;
    std::vector<v_Room*> visibleRooms;
    std::vector<v_Room*> reachedRooms;

    TraceBuffer traces;      // the last graph cast's segments
    TraceBuffer treeTraces;  // one tree cast's segments, before they are added
    TraversalWork traversal;

private:
    bool readRooms(const std::vector<uint8_t>& bytes, Geometry* const* geometries, int32_t count);
    void deleteRooms();
};
