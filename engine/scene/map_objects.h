#pragma once
// "MAPOBJECTS.BIN": the level's placed objects, by type. The scene reads
// the whole entry into a plan first, every count and length checked
// against the bytes left, so that a damaged entry makes nothing.
#include <cstdint>
#include <string>
#include <vector>

struct MapObjectRecord {
    int32_t room;  // negative: none
    float point[3];
    float forward[12];
    float reverse[12];
    uint32_t instanceFlags;  // bit 0: casts no shadow
};

struct MapObjectType {
    std::string meshName;
    uint32_t typeFlags;  // bit 0: instances cast shadows
    std::vector<MapObjectRecord> instances;
};

struct MapObjectPlan {
    std::vector<MapObjectType> types;
    int32_t highestRoom = -1;  // the largest room index any record names
};

inline constexpr size_t kMapObjectTypeHeader = 72;
inline constexpr size_t kMapObjectRecord = 124;
inline constexpr size_t kMapObjectExtraItem = 12;

// False with the reason for an entry that is cut short or whose counts
// ask for more than it holds; `out` is then empty.
bool readMapObjectPlan(const std::vector<uint8_t>& bytes, MapObjectPlan& out, std::string& error);
