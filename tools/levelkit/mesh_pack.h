#pragma once
// Writes a mesh description as a mesh pack: the base level's entries at the
// top of a "BIGF" archive, further levels as nested archives "LOD%03d.CHR"
// and "FIRSTPERSON.CHR", material maps as "VORN_LOAD.GOD".
#include <cstdint>
#include <string>
#include <vector>

#include "tools/levelkit/mesh_description.h"

class GenericIO;
class MultiFile;

namespace levelkit {

// `out` is an empty stream; false with a message in error.
bool writeMeshPack(const MeshPackDesc& pack, GenericIO& out, std::string& error);
// The entry bytes of one shader-call list.
std::vector<uint8_t> callListBytes(const MeshListDesc& list);
// Parses the text and writes the pack into memory or a file.
bool buildMeshPack(const std::string& text, std::vector<uint8_t>& out, std::string& error);
bool buildMeshPackFile(const std::string& text, const char* path, std::string& error);

}  // namespace levelkit
