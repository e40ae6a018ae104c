#pragma once
// The readable description of a level archive and its parser. A
// description is a text of lines; '#' starts a comment. The sections:
//
//   room NAME submesh N [flags F] box X0 Y0 Z0 X1 Y1 Z1
//   portal TARGET [kind K] : X Y Z  X Y Z ...     (belongs to the last room)
//
//   bsp N                                         (the entry "%03d.BSP")
//     plane NX NY NZ D                            (PLANES.BIN, in order)
//     node I [plane P [flip]] [front|back node J|hull J] ...
//     hull I [box X0 Y0 Z0 X1 Y1 Z1] [flags F] [plane NX NY NZ D] ...
//     vislist [values V ...] [bytes B ...]
//     visentry HULL LIST VALUE
//     counts [planes P] [nodes A B] [hulls H]     (overrides BSPINFO.BIN)
//   end
//
//   light NAME [at X Y Z] [transforms F0..F11 R0..R11] [colour R G B A]
//         [intensity I] [cone C] [extra E] [radius R] [flags F]
//         [attenuation A] [waveform W] [absolute] [period P] [phase P]
//         [flicker F]                             (LIGHTS2.BIN, in order)
//
//   casters N                                     (the entry "%03d.CASTERS")
//     caster box X0 Y0 Z0 X1 Y1 Z1 vertices V
//     face NX NY NZ D first F runs R              (of the last caster)
//     edge A B FACEA FACEB                        (-1: no face)
//   end
//
//   calls N scs|ssc [strip]                       (the entry "%03d.SCS" or "%03d.SSC")
//     material, call, v and run lines of a mesh description's list
//   end
//
//   flare ...                                     ("%03d.FLR" of its submesh,
//                                                  flare_description.h)
//
//   groups N                                      (GROUPS.BIN's set of submesh N)
//     face NX NY NZ D first F runs R
//     group TAG box X0 Y0 Z0 X1 Y1 Z1
//     entry CALL FIRSTFACE FACECOUNT              (of the last group)
//   end
//
// The scene statements of level_world.h (submeshes, map objects, embedded
// mesh packs, fog, sky box) may stand anywhere outside a section.
//
// The words after `node` and `hull` become link records in the order
// written, so a description can state every link sequence a reader meets.
// Numbers may be written in decimal or, with 0x, in hexadecimal.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/levelkit/flare_description.h"
#include "tools/levelkit/level_world.h"

namespace levelkit {

struct PortalDesc {
    int32_t target = -1;
    uint8_t kind = 0;
    std::vector<float> vertices;  // x, y, z per vertex
};

struct RoomDesc {
    std::string name;
    int32_t submesh = 0;
    float box[6] = {0, 0, 0, 0, 0, 0};
    uint16_t flags = 0;
    std::vector<PortalDesc> portals;
};

// One link record: the object kind (1 node, 5 hull), the link kind, the
// object's index and the link data.
struct LinkDesc {
    uint16_t objectKind;
    uint16_t linkKind;
    uint32_t object;
    std::vector<uint8_t> data;
};

struct VisListDesc {
    std::vector<uint16_t> values;
    std::vector<uint8_t> bytes;
};

struct VisEntryDesc {
    uint32_t hull;
    uint32_t list;
    uint32_t value;
};

struct BspDesc {
    int32_t number = 0;
    std::vector<double> planes;  // nx, ny, nz, d per plane
    int32_t nodeCount = 0;       // highest node index + 1
    int32_t hullCount = 0;       // highest hull index + 1
    std::vector<LinkDesc> links;
    std::vector<VisListDesc> visLists;
    std::vector<VisEntryDesc> visEntries;
    // BSPINFO.BIN counts given by a `counts` line in place of those above.
    std::optional<int32_t> planeCountGiven, nodesAGiven, nodesBGiven, hullCountGiven;
};

// A light record's fields; `at` places an unrotated light.
struct LightDesc {
    std::string name;
    float forward[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    float reverse[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    float colour[4] = {1, 1, 1, 1};
    float intensity = 1, coneAngle = 0, extra = 0, radius = 256;
    float period = 1, phase = 0, flicker = 0;
    uint32_t flags = 2;
    uint8_t attenuation = 0, waveform = 0, absoluteTime = 0;
};

struct FaceDesc {
    float plane[4];
    uint32_t firstRun, runCount;
};

struct CasterDesc {
    float box[6];
    uint32_t vertexCount = 0;
    std::vector<FaceDesc> faces;
    std::vector<int64_t> edges;  // vertexA, vertexB, faceA, faceB per edge
};

struct CasterEntryDesc {
    int32_t number = 0;
    std::vector<CasterDesc> casters;
};

struct GroupDesc {
    uint32_t tag = 0;
    float box[6];
    std::vector<uint32_t> entries;  // callIndex, firstFace, faceCount per entry
};

struct GroupSetDesc {
    uint32_t submesh = 0;
    std::vector<FaceDesc> faces;
    std::vector<GroupDesc> groups;
};

// The body of a mesh description's list, written as that list is.
struct CallListEntryDesc {
    int32_t number = 0;
    bool shadow = false;  // "%03d.SSC"
    std::string listLine;
    std::string body;
};

struct LevelDesc {
    std::vector<RoomDesc> rooms;
    bool hasRooms = false;
    std::vector<BspDesc> bsps;
    std::vector<LightDesc> lights;
    std::vector<CallListEntryDesc> callLists;
    std::vector<CasterEntryDesc> casterEntries;
    std::vector<GroupSetDesc> groupSets;  // GROUPS.BIN when there are any
    std::vector<FlareDesc> flares;
    WorldDesc world;
};

// False with "line N: what" in error for a text that is not a description.
bool parseLevel(const std::string& text, LevelDesc& out, std::string& error);

}  // namespace levelkit
