#pragma once
// What the scene controller reads of a level's "MAPOBJECTS.BIN": for every
// placement of every map-object mesh, in file order, the start joint it
// stands at and its collision records, in runs of one section and bound
// (a collision group) with the hull numbers of each run. The meshes
// themselves are the engine scene's.
#include <cstdint>
#include <vector>

#include "vorn2/streams.h"

struct MapObjectGroup {
    int32_t section = 0;  // position in the collision system's map records
    int32_t bound = 0;    // bound of that section's collision map
    std::vector<int32_t> hulls;
};

struct MapObjectPlacement {
    int32_t joint = -1;  // id of the scene model's start joint
    std::vector<MapObjectGroup> groups;
};

// The placements of the entry; false, with a log line and nothing kept,
// for an entry whose counts run past its bytes.
bool readMapObjectPlacements(GenericIORef* stream, std::vector<MapObjectPlacement>& out);

// Byte sizes of the entry's records.
constexpr int32_t kMapObjectMeshHeader = 72;
constexpr int32_t kMapObjectPlacementRecord = 124;
constexpr int32_t kMapObjectCollisionRecord = 12;
