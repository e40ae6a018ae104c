#pragma once
// Walks a room graph from a start room through the portals its view
// reaches, cutting the view down to each portal's polygon. The work memory
// is the graph's, on the heap and bounded: paths are at most kMaxPathRooms
// rooms deep, polygons at most kMaxPolygon vertices, and one traversal
// enters at most kMaxEntries rooms and looks at most at kMaxPortalTests
// portals, so a dense portal graph cannot stall a frame.
#include <cstdint>
#include <vector>

class v_Room;
struct RoomPortal;

// Called before a room is entered, with the view planes and the polygon
// through which it is seen (room-local); false skips the room and what lies
// behind it. A sky opening comes with no room and no planes, its polygon in
// eye-relative world coordinates; the result is then ignored.
using RoomVisitCallback = bool (*)(void* user, v_Room* room, const float* planes, int32_t planeCount,
                                   const float* polygon, int32_t polygonCount);

// One room on the current path.
struct RoomVisitFrame {
    v_Room* room = nullptr;
    const float* planes = nullptr;  // n·p + d <= 0 inside for every plane
    int32_t planeCount = 0;
    const float* polygon = nullptr;
    int32_t polygonCount = 0;
    const float* localGlobals = nullptr;  // the global planes in the room's space
    RoomPortal* portal = nullptr;
    float localEye[3] = {0, 0, 0};
};

struct TraversalWork {
    static constexpr int kMaxPathRooms = 64;
    static constexpr int kMaxPolygon = 256;
    static constexpr int kMaxEntries = 4096;
    static constexpr int kMaxPortalTests = 65536;

    // Per path level: the global planes in the room's space, and the child
    // frame's polygon, clip scratch and view planes.
    struct Level {
        std::vector<float> globals, polygon, scratch, planes;
    };
    std::vector<Level> levels;
    std::vector<float> startPlanes;
    bool running = false;
};

// Clips a polygon by each plane in turn, keeping n·p + d <= 0; false when a
// plane removes it. `poly` holds the result; false also when the result
// would pass `maxVertices`.
bool clipPolygon(std::vector<float>& poly, std::vector<float>& scratch, const float* planes, int32_t count,
                 int32_t maxVertices);
// The planes through the eye and each polygon edge, appended to `out`.
void edgePlanes(const float* polygon, int32_t count, const float* eye, std::vector<float>& out);
