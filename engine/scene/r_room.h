#pragma once
// The renderer's rooms: a room of the scene's graph also keeps what one
// frame of the scene found in it (its lights and map objects for the
// level, the meshes placed in it this frame, the boxes of what is seen and
// lit in it, the screen rectangle of the portals it is seen through), and
// the graph of the scene makes such rooms.
#include <cstdint>
#include <vector>

#include "engine/scene/render_view.h"
#include "engine/scene/room.h"
#include "engine/scene/room_graph.h"

class Light;
class MeshInstance;

inline constexpr float kEmptyBox[6] = {3.37e38f, 3.37e38f, 3.37e38f, -3.37e38f, -3.37e38f, -3.37e38f};

class r_Room final : public v_Room {
public:
    static constexpr uint8_t kUnmarked = 0xFF;

    explicit r_Room(v_RoomGraph* owner);

    // The frame's data back at their start values, then the base reset.
    void resetVisit() override;
    // In mode 0: the room's place in the visible list on its first entry,
    // and the screen rectangle widened by the polygon it is seen through
    // (the whole screen for the start room).
    void visit(const RoomVisitFrame& frame, int mode) override;

    // Kept for the level: the fixed lights that reach the room and the map
    // objects placed in it.
    std::vector<Light*> lights;
    std::vector<MeshInstance*> mapObjects;
    // The meshes inserted this frame that touch the room.
    std::vector<MeshInstance*> meshes;
    int16_t visibleOrder = -1;
    float visibleBox[6];
    float litBox[6];
    ScreenRect screenRect = kEmptyRect;
    uint8_t mark = kUnmarked;
};

class r_RoomGraph final : public v_RoomGraph {
public:
    v_Room* createRoom() override { return new r_Room(this); }
};

// Empties a box; widens a box by another; clips a box to a limit, raising
// a max that falls below its min to that min.
void emptyBox(float* box);
void mergeBox(float* box, const float* add);
void clipBox(float* box, const float* limit);
bool boxIsEmpty(const float* box);
// Both boxes share some volume (touching does not count).
bool boxesOverlap(const float* a, const float* b);
