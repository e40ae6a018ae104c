#pragma once
// One loaded level of detail of a character or object mesh: the submeshes
// with their rest transforms and BSP trees, the drawn, caster and skinned
// shader-call lists, shadow edges, caster planes, skinning influences and
// tangent coefficients. Read from one level-of-detail archive; every part
// is checked against the others, and a damaged part fails the read.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/scene/flare.h"
#include "engine/scene/geometry.h"
#include "engine/scene/mesh.h"
#include "engine/scene/shader_call_list.h"

class BSP_Tree;

// The submesh geometry of a mesh.
class RMeshGeometry : public Geometry {
public:
    RMeshGeometry() = default;
    RMeshGeometry(const RMeshGeometry&) = default;
    RMeshGeometry& operator=(const RMeshGeometry&) = default;
};

// The data block that the first level of a mesh owns, shared by its other
// levels and copied by every instance.
struct MeshInstanceData {
    MeshInstanceData();
    MeshInstanceData(const MeshInstanceData&) = delete;
    MeshInstanceData& operator=(const MeshInstanceData&) = delete;
    ~MeshInstanceData();

    int32_t movementClass = 0;
    int32_t reserved = -1;
    std::vector<RMeshGeometry*> submeshes;  // owned; entries may be null
    uint8_t ambient[3] = {255, 255, 255};
    uint8_t ambientIntensity = 255;
    uint8_t reservedFlag = 0;
    uint8_t skinning = 1;
    int32_t lightingLevel = 0;
    float viewBounds[6] = {0, 0, 0, 0, 0, 0};
    int32_t reserved2 = 0;
    uint32_t createdAt = 0;

    // Frees the submeshes (not their trees) and empties the list.
    void deleteSubmeshes();
};

struct ShadowEdge {
    uint32_t vertexA, vertexB;  // relative to the group's firstVertex
    uint32_t faceA, faceB;      // relative to firstFace; ~0 where no triangle
};

struct ShadowEdgeGroup {
    uint32_t submesh = 0;
    uint32_t casterCall = 0;
    uint32_t firstVertex = 0, vertexEnd = 0;
    uint32_t firstFace = 0, endFace = 0;
    std::vector<ShadowEdge> edges;
};

struct PhysiqueInfluence {
    float x, y, z;  // the vertex in the bone's space
    float weight;
};

class TriMesh final : public v_Mesh {
public:
    static constexpr int kMaxInfluences = 4;
    static constexpr uint32_t kNoFace = 0xFFFFFFFFu;

    // The first level of a mesh, owning its data block.
    TriMesh();
    // A further level over the first level's block.
    explicit TriMesh(MeshInstanceData* shared);
    ~TriMesh() override;
    TriMesh(const TriMesh&) = delete;
    TriMesh& operator=(const TriMesh&) = delete;

    void reset() override;
    const char* typeName() const override { return "TriMesh"; }
    bool isEmpty() const override { return empty; }
    bool getPointList(int32_t* count, float** points) override;
    // False for an archive that is not a mesh level or whose parts are
    // damaged (with a log line); the mesh is then empty.
    bool read(MultiFile& archive) override;
    int32_t numSubMeshes() const override { return int32_t(data->submeshes.size()); }
    Geometry* getSubMesh(int32_t index) override;

    // Whether the skinned list can be skinned: its influences were read and
    // every vertex of the list names a physique vertex.
    bool skinnable() const { return physiqueVertexCount > 0 && !physiqueCalls.empty(); }
    // The model information's level-switch distance of this archive, or
    // -32767 when the record does not hold it; false without the entry.
    static bool readLevelDistance(MultiFile& archive, int32_t& distance);

    bool empty = true;
    bool damaged = false;  // the last read failed on a damaged part
    MeshInstanceData* ownData = nullptr;
    MeshInstanceData* data = nullptr;
    uint8_t maxLightingLevel = 3;
    ShaderCallList drawCalls;
    std::vector<float> casterPlanes;  // four floats per caster triangle
    ShaderCallList casterCalls;
    std::vector<ShadowEdgeGroup> shadowEdges;
    ShaderCallList physiqueCalls;
    int32_t physiqueVertexCount = 0;
    std::vector<PhysiqueInfluence> influences;
    std::vector<int32_t> physiqueIndex;  // per vertex: count, then its bones
    std::vector<ShadowEdgeGroup> physiqueEdges;
    std::vector<float> tangentCoeffs;  // four per skinned triangle; empty when absent
    std::vector<std::unique_ptr<r_PolyFlare>> flares;  // placed by the drawing instance

private:
    bool readParts(MultiFile& archive);
    bool readSubmeshes(MultiFile& archive);
    bool readPhysique(MultiFile& archive);
    bool readRigid(MultiFile& archive);
    bool readModelInfo(MultiFile& archive);
    bool readFlares(MultiFile& archive);
    void buildCasterPlanes();

    std::vector<std::unique_ptr<BSP_Tree>> trees_;  // of the own block's submeshes
};

// Reads a list entry of the archive into `list`; true when the entry is
// missing (`present` false) or loads.
bool loadCallList(MultiFile& archive, const char* name, ShaderCallList& list, uint32_t options, bool& present);
