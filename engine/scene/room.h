#pragma once
// A room: one cell of a room graph, backed by the Geometry of a scene
// submesh whose BSP tree says which points of the room's box are open
// space, and joined to other rooms by portals.
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "engine/runtime/vorn_obj.h"
#include "engine/scene/bsp_tree.h"

class Geometry;
class v_Room;
class v_RoomGraph;
struct OrientedBox;
struct RoomVisitFrame;

struct RoomPortal {
    enum Kind : uint8_t { kOpen = 0, kReturn = 1, kAttached = 2, kSky = 3 };

    v_Room* target = nullptr;
    std::vector<float> vertices;  // x, y, z each, in the owning room's space
    float plane[4] = {0, 0, 0, 0};
    uint8_t kind = kOpen;
    uint8_t active = 0;  // set while a traversal passes through

    int32_t vertexCount() const { return int32_t(vertices.size() / 3); }
};

class v_Room : public vornOBJ {
public:
    enum Flags : uint16_t { kDynamic = 0x1, kMovable = 0x2 };

    explicit v_Room(v_RoomGraph* owner) : graph(owner) {}
    virtual ~v_Room() = default;
    v_Room(const v_Room&) = delete;
    v_Room& operator=(const v_Room&) = delete;

    virtual void resetVisit();
    // Every entry of a traversal into the room; mode 0 is visibility.
    virtual void visit(const RoomVisitFrame& frame, int mode);

    bool containsLocal(const float* p) const;
    bool containsWorld(const float* p) const;
    void getBoundsWorld(float* out) const;
    // from and to in world space; true when clear. Tree traces are added to
    // the graph's trace buffer.
    bool castRay(RayCastHit& hit, const float* from, const float* to, int32_t mask);
    // Attaches this moving room to `other`, which holds it.
    void link(v_Room* other);
    void unlinkAll();
    // kind 0xFFFFFFFF removes portals of every kind.
    void removePortalsTo(const v_Room* room, uint32_t kind);
    bool isOutsideViewCones(const OrientedBox& box) const;

    const float* forward() const;
    const float* reverse() const;
    BSP_Tree* tree() const;

    v_RoomRef* handle() { return reinterpret_cast<v_RoomRef*>(static_cast<vornOBJ*>(this)); }
    static v_Room* fromHandle(v_RoomRef* handle) {
        return handle ? static_cast<v_Room*>(reinterpret_cast<vornOBJ*>(handle)) : nullptr;
    }

    v_RoomGraph* graph;
    int32_t index = -1;
    int16_t depth = -1;
    uint16_t flags = 0;
    std::string name;
    int32_t submesh = 0;
    float box[6] = {0, 0, 0, 0, 0, 0};
    std::list<RoomPortal> portals;
    Geometry* geometry = nullptr;
    bool untransformed = false;
    bool visible = false;
    bool listed = false;
    int32_t activeCount = 0;
    std::vector<std::vector<float>> viewCones;

private:
    // `budget` counts down the rooms one cast may still enter.
    bool castRay(RayCastHit& hit, const float* from, const float* to, int32_t mask, int& budget);
    bool blockedAtStart(RayCastHit& hit, const float* from, const float* to);
};

// The unit vector from `to` towards `from` (unnormalised when of length 0)
// as the hit plane through `from`: a ray blocked where it starts.
void blockRayAtStart(RayCastHit& hit, const float* from, const float* to);
