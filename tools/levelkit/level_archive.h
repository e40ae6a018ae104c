#pragma once
// Writes a level description as a "BIGF" level archive: "ROOMS.BIN" when
// the description has rooms, and each BSP tree as a nested archive
// "%03d.BSP" of BSPINFO.BIN, PLANES.BIN, BSP.LNK and, with vis lists,
// VISLISTS.BIN and VISLISTS.LNK; "LIGHTS2.BIN" when it has lights; the
// static scene's caster and group entries.
#include <string>

#include "tools/levelkit/level_description.h"

class GenericIO;
class MultiFile;

namespace levelkit {

// `out` is an empty stream; false with a message in error.
bool writeLevel(const LevelDesc& level, GenericIO& out, std::string& error);
// The entries of one tree into an archive open for writing.
bool writeBsp(const BspDesc& bsp, MultiFile& archive, std::string& error);
bool writeRooms(const std::vector<RoomDesc>& rooms, MultiFile& archive, std::string& error);
// A 12-byte header (its length, format word 0, the count), then one
// 236-byte record per light.
bool writeLights(const std::vector<LightDesc>& lights, MultiFile& archive, std::string& error);

// "%03d.CASTERS" with its totals, and GROUPS.BIN of every set.
bool writeCasters(const CasterEntryDesc& entry, MultiFile& archive, std::string& error);
bool writeGroups(const std::vector<GroupSetDesc>& sets, MultiFile& archive, std::string& error);
// "%03d.SCS" or "%03d.SSC" in the shader-call list format.
bool writeCallList(const CallListEntryDesc& entry, MultiFile& archive, std::string& error);

// Parses the text and writes the file; false with a message in error.
bool buildLevelFile(const std::string& text, const char* path, std::string& error);

}  // namespace levelkit
