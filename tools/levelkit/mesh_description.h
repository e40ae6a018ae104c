#pragma once
// The readable description of a mesh pack and its parser. The first
// statement is `mesh`; '#' starts a comment. Statements belong to the last
// `level` (the base level until one is named):
//
//   level base | lod N | firstperson        (LOD%03d.CHR, FIRSTPERSON.CHR)
//   submesh X Y Z [bsp]                      (S_MESHES.BIN: a translation;
//                                             bsp adds an empty "%03d.BSP")
//   list scalls|casters|physcalls [strip] [triangles N] [head BYTES]
//     material NAME                          (the list's material names)
//     call [material M] [submesh S] [primitives P]
//     v X Y Z [uv U V] [n X Y Z] [t X Y Z X Y Z] [w WORD]
//     run I I I ...                          (indices within the call)
//   edges shedges|physhedges
//     group submesh S call C vertices A B faces F G
//     edge A B FA FB                          (-1 for no face)
//   physique [version V]
//     pv BONE X Y Z W [BONE X Y Z W ...]     (one vertex, its influences)
//   tspace C0 C1 C2 C3                        (one TSPACECOEFFS.BIN record)
//   modelinfo [bounds X0 Y0 Z0 X1 Y1 Z1] [distance D] [lighting L] [length N]
//   entry NAME [BYTE ...]                     (any other entry)
//   omit NAME                                 (leaves a written entry out)
//   patch ENTRY OFFSET VALUE                  (overwrites a u32 of an entry)
//   materialmap NAME SOURCE TARGET            (VORN_LOAD.GOD, of the pack)
//   light NAME ...                            (LIGHTS2.BIN, of the pack; the
//                                             words of a level's light line)
//   flare ...                                 (FLARES.BIN, flare_description.h)
//
// A list's triangle count is the triangles its runs give unless stated.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/levelkit/flare_description.h"
#include "tools/levelkit/level_description.h"

namespace levelkit {

struct MeshVertexDesc {
    float position[3] = {0, 0, 0};
    std::optional<std::vector<float>> uv, normal, tangents;
    std::optional<uint32_t> extra;
};

struct MeshCallDesc {
    uint16_t material = 0xFFFF;
    int16_t submesh = 0;
    std::optional<uint32_t> primitives;
    std::vector<MeshVertexDesc> vertices;
    std::vector<std::vector<uint32_t>> runs;
};

struct MeshListDesc {
    bool present = false;
    bool strip = false;
    std::optional<uint32_t> triangles;
    uint32_t headSize = 72;
    std::vector<std::string> materials;
    std::vector<MeshCallDesc> calls;
};

struct MeshEdgeGroupDesc {
    uint32_t submesh = 0, call = 0, firstVertex = 0, vertexEnd = 0, firstFace = 0, endFace = 0;
    std::vector<uint32_t> edges;  // four words per edge
};

struct MeshEdgesDesc {
    bool present = false;
    std::vector<MeshEdgeGroupDesc> groups;
};

struct MeshInfluenceDesc {
    uint32_t bone;
    float x, y, z, weight;
};

struct MeshPhysiqueDesc {
    bool present = false;
    uint32_t version = 1;
    std::vector<std::vector<MeshInfluenceDesc>> vertices;
};

struct MeshModelInfoDesc {
    bool present = false;
    float bounds[6] = {0, 0, 0, 0, 0, 0};
    int32_t distance = -32767;
    uint32_t lighting = 3;
    uint32_t length = 84;
};

struct MeshPatchDesc {
    std::string entry;
    uint32_t offset, value;
};

struct MeshLevelDesc {
    enum Kind { kBase, kLod, kFirstPerson } kind = kBase;
    int32_t number = 0;
    std::vector<float> submeshes;  // x, y, z per submesh
    std::vector<int32_t> bspSubmeshes;
    MeshListDesc scalls, casters, physcalls;
    MeshEdgesDesc shedges, physhedges;
    MeshPhysiqueDesc physique;
    std::vector<float> tspace;  // four per record
    bool hasTspace = false;
    MeshModelInfoDesc info;
    std::vector<FlareDesc> flares;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> entries;
    std::vector<MeshPatchDesc> patches;
    std::vector<std::string> omitted;
};

struct MeshMapDesc {
    std::string name, source, target;
};

struct MeshPackDesc {
    std::vector<MeshLevelDesc> levels;  // the base level first
    std::vector<MeshMapDesc> maps;
    std::vector<LightDesc> lights;
};

// Whether a description's first statement is `mesh`.
bool isMeshDescription(const std::string& text);
// False with "line N: what" in error for a text that is not a description.
bool parseMeshPack(const std::string& text, MeshPackDesc& out, std::string& error);

}  // namespace levelkit
