#pragma once
// The static scene's per-submesh records read at load: faces, visibility
// groups and shadow casters, and the readers of their level entries. A
// reader checks every count and index against the entry and against the
// shader calls it refers to, and on any fault answers false with a reason,
// leaving its output as it was.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// What a reader needs to know of a submesh's shader-call list: the number
// of index runs of each call, and the vertices the list holds.
struct CallListShape {
    std::vector<uint32_t> runCounts;
    uint32_t vertexCount = 0;
};

// A face is drawn by the runs firstRun .. endRun - 1 of its shader call.
struct SSFace {
    float plane[4];
    uint32_t firstRun;
    uint32_t endRun;
};

struct SSGroupEntry {
    uint32_t callIndex;
    uint32_t firstFace;
    uint32_t endFace;
};

struct SSGroup {
    uint8_t visible = 0;
    const void* lastLight = nullptr;
    uint32_t tag = 0;
    float box[6];
    std::vector<SSGroupEntry> entries;
};

// Vertices are relative to the caster's firstVertex; a face of -1 is none.
struct SSEdge {
    uint32_t vertexA, vertexB;
    int32_t faceA, faceB;
};

struct SSCaster {
    float box[6];
    uint32_t shadowCall;  // record number in the submesh's shadow calls
    uint32_t firstVertex;
    uint32_t vertexEnd;
    int32_t faceCount;
    const SSFace* faces;
    int32_t edgeCount;
    const SSEdge* edges;
};

// The casters of one submesh with all their faces and edges.
struct SSCasterBlock {
    std::vector<SSCaster> casters;
    std::vector<SSFace> faces;
    std::vector<SSEdge> edges;
};

// The faces and groups GROUPS.BIN gives one submesh.
struct SSGroupSet {
    bool present = false;
    std::vector<SSFace> faces;
    std::vector<std::unique_ptr<SSGroup>> groups;
};

// "%03d.CASTERS" against the submesh's shadow calls: caster c draws with
// shadow call c, its edges name vertices below its vertexCount and faces
// of its own, its faces name runs of its call, and the casters' vertices
// fit the list's.
bool readCasterEntry(const std::vector<uint8_t>& bytes, const CallListShape& shadowCalls, SSCasterBlock& out,
                     std::string& error);

// "GROUPS.BIN" into one set per submesh. `drawCalls` has a slot per
// submesh, null where the submesh has no record; a set must name a
// submesh with a record, once, and its group entries must name a call of
// that submesh and at least one face, each face's runs within that call.
bool readGroupsEntry(const std::vector<uint8_t>& bytes, const std::vector<const CallListShape*>& drawCalls,
                     std::vector<SSGroupSet>& out, std::string& error);
