#pragma once
// Flare statements of mesh and level descriptions and the flare entries
// they make ("FLARES.BIN" of a mesh level, "%03d.FLR" of a level):
//
//   flare SUBMESH [colour R G B A] [size S] [intensity I] [points N]
//         : X Y Z  X Y Z ...
//
// `points` writes N as the record's point count whatever the corners given,
// so that descriptions can state a record that runs past its entry.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/levelkit/description_line.h"

class MultiFile;

namespace levelkit {

struct FlareDesc {
    uint32_t submesh = 0;
    float colour[4] = {1, 1, 1, 1};
    float size = 1, intensity = 1;
    std::optional<uint32_t> pointCount;
    std::vector<float> points;  // x, y, z per corner
};

// The words after `flare`; false with what is wrong in error.
bool parseFlare(Line& line, FlareDesc& out, std::string& error);
// The count, then each record.
std::vector<uint8_t> flareEntryBytes(const std::vector<FlareDesc>& flares);
// A level's flares, one "%03d.FLR" entry per submesh they name.
bool writeLevelFlares(const std::vector<FlareDesc>& flares, MultiFile& archive, std::string& error);

}  // namespace levelkit
