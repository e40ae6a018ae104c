#pragma once
// A mesh placed in the scene: its levels of detail over a loaded mesh, its
// own copies of the submeshes (bones and rigid parts), ambient colour,
// lighting level and view bounds, and per skinned level the vertex data
// built each frame (positions, packed normals and tangent pairs).
#include <cstdint>
#include <vector>

#include "engine/scene/mesh.h"
#include "engine/scene/render_view.h"
#include "engine/scene/triangle_mesh.h"

struct r_LightData;

// Per level of detail: the skinned vertex data of that level's mesh.
struct MeshInstanceLod {
    MeshInstanceLod(TriMesh* mesh, MeshInstanceData* data);
    ~MeshInstanceLod();
    MeshInstanceLod(const MeshInstanceLod&) = delete;
    MeshInstanceLod& operator=(const MeshInstanceLod&) = delete;
    // Allocates the skinning buffers once; false for a mesh that cannot be
    // skinned.
    bool allocateSkinning();
    // Skins and assembles the vertex data; false for an empty mesh.
    bool update();

    TriMesh* mesh;
    MeshInstanceData* data;
    uint32_t bufferA = 0, bufferB = 0;
    uint32_t byteSize = 0;
    std::vector<uint8_t> vertices;  // positions, normals, tangent pairs
    uint32_t normalOffset = 0xFFFFFFFFu;
    std::vector<float> physiquePositions;  // four floats per physique vertex
    std::vector<float> facePlanes;         // four floats per skinned triangle
    uint32_t facePlaneCount = 0;

private:
    void skin();
    void buildFaces();
    void assemble();

    // Per-frame accumulators, allocated with the skinning buffers.
    std::vector<float> normalSums_;   // three per physique vertex
    std::vector<float> tangentSums_;  // six per render vertex
    std::vector<uint8_t> packedNormals_;  // three per physique vertex
};

// The camera as the level choice sees it: the viewing axis (third row of
// the world-to-camera rotation and its translation z) and the view distance.
struct MeshViewDepth {
    float axis[3];
    float z;
    float viewDistance;
};

class MeshInstance final : public v_Mesh, public MeshInstanceData {
public:
    MeshInstance(TriMesh* const* meshes, const int32_t* distances, int32_t levelCount, int32_t movementClass);
    ~MeshInstance() override;
    MeshInstance(const MeshInstance&) = delete;
    MeshInstance& operator=(const MeshInstance&) = delete;

    const char* typeName() const override { return "MeshInstance"; }
    bool isA(const char* name) const override;
    void enable(int32_t what, bool on) override;
    bool isEnabled(int32_t what) const override;
    // Outside a frame, the answer of the first level chosen by distance.
    bool isEmpty() const override;
    bool getPointList(int32_t* count, float** points) override;
    bool isolatePointList() override;
    bool read(MultiFile&) override { return false; }
    int32_t numSubMeshes() const override { return int32_t(submeshes.size()); }
    Geometry* getSubMesh(int32_t index) override;
    int32_t getLightingLevel() const override;
    void setLightingLevel(int32_t level) override;
    void setAmbientLightLevel(float r, float g, float b, float intensity) override;
    float* getViewBounds() override { return viewBounds; }
    void setViewBounds(const float* bounds) override;
    int32_t getMovementClass() const override { return movementClass; }

    // Recomposes every submesh from the object transform (forward 3x4 then
    // reverse 3x4) while the transform cache is on.
    void updateTransforms(const float* objectTransform);
    // The distance metric of the view bounds' centre for this camera.
    int32_t distanceMetric(const MeshViewDepth& view) const;
    // The level drawn at a metric.
    int32_t levelForMetric(int32_t metric) const;
    // Chooses and updates this frame's level; true.
    bool prepareFrame(const MeshViewDepth& view);
    // Queue this frame's level's calls for the ambient pass, or for one
    // light; nothing while no level is chosen.
    void ambientPass();
    void attachLight(r_LightData* light);
    void endFrame();

    int32_t currentLevelIndex() const { return currentLevel_; }
    MeshInstanceLod* level(int32_t i) { return levels_[size_t(i)].lod; }
    int32_t levelDistance(int32_t i) const { return levels_[size_t(i)].distance; }
    int32_t levelCount() const { return int32_t(levels_.size()); }
    uint8_t firstLevel() const { return firstLevel_; }

    // The casts-shadows switch and the hidden flag.
    uint8_t flags[2] = {1, 0};
    // Set by the scene while the instance is listed this frame: [0] for its
    // shadow only, [1] as visible.
    uint8_t frameFlags[2] = {0, 0};
    // Where the instance shows this frame, handed to every queued call.
    ScreenRect screenRect = kEmptyRect;
    r_LightData* attachedLight = nullptr;

private:
    // Queues the level's calls, for the light or (null) the ambient pass.
    void queueCalls(r_LightData* light);

    struct Level {
        int32_t distance;
        MeshInstanceLod* lod;
    };
    uint8_t firstLevel_ = 0;
    bool preparedThisFrame_ = false;
    int32_t currentLevel_ = -1;
    std::vector<Level> levels_;
    std::vector<float> transformCache_;  // 24 floats per submesh while on
    bool cacheOn_ = false;
};

// Packs a vector into three bytes of its normalised direction, about
// 128 + 126.3 c per component c (the table-driven reciprocal square root).
void packDirection(const float v[3], uint8_t out[3]);
// A colour as bytes scaled into 0..255 by its largest component, and an
// intensity 0..1 as a byte.
void packColour(float r, float g, float b, uint8_t out[3]);
uint8_t packIntensity(float intensity);
