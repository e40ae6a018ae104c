#pragma once
// Light flares: a flat convex glow polygon on a submesh, drawn in its
// record's colour after the sky, with a fringe that fades outwards from its
// edges and is turned towards the eye. Meshes read them from "FLARES.BIN",
// the static scene from its "%03d.FLR" entries; both hold a count and then
// the records, every count checked against the bytes that are there.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/scene/mesh.h"
#include "engine/scene/shader_call.h"

class s_Material;
struct MeshInstanceData;

class r_PolyFlare final : public v_Mesh {
public:
    // The head of a record before its points, and one point.
    static constexpr size_t kRecordHead = 32;
    static constexpr size_t kPointSize = 12;

    // `data` places the flare (null for mesh flares: the drawing instance
    // supplies its own). Takes a reference on the material "flare".
    explicit r_PolyFlare(MeshInstanceData* data);
    ~r_PolyFlare() override;
    r_PolyFlare(const r_PolyFlare&) = delete;
    r_PolyFlare& operator=(const r_PolyFlare&) = delete;

    const char* typeName() const override { return "PolyFlare"; }
    bool isEmpty() const override { return points.empty(); }
    // Flares are read from their owner's entries (readRecord), never from
    // an archive of their own.
    bool read(MultiFile& archive) override;
    int32_t numSubMeshes() const override { return 1; }
    Geometry* getSubMesh(int32_t index) override;
    float* getViewBounds() override { return box; }

    // Reads one record from [at, end), advancing at; false with the reason
    // in error when the record does not fit or names a submesh at or beyond
    // `submeshCount`.
    bool readRecord(const uint8_t*& at, const uint8_t* end, int32_t submeshCount, std::string& error);
    // Queues the flare's draw in the ambient pass, placed by `owner`'s
    // submesh list (its own data when null).
    void ambientPass(MeshInstanceData* owner = nullptr);

    s_Material* material = nullptr;
    float box[6] = {0, 0, 0, 0, 0, 0};
    MeshInstanceData* data;
    int32_t submesh = 0;
    std::vector<float> points;  // x, y, z per corner
    float normal[3] = {0, 0, 0};
    uint8_t colour[4] = {0, 0, 0, 0};
    float size = 0;
    float intensity = 0;

    int32_t pointCount() const { return int32_t(points.size() / 3); }
};

// The frame's draw of one flare (taken from the frame arena).
struct FogFlareShaderCall final : ShaderCallInstance {
    FogFlareShaderCall(r_PolyFlare* flare, MeshInstanceData* data);

    int32_t drawRuns() override { return 0; }
    int32_t passClass() const override { return 8; }
    s_Material* material() const override;
    void draw() override;
    void getArrays(uint32_t out[7]) const override;
    // The forward transform of the flare's submesh; null when the placing
    // data has no such submesh (the flare is then not drawn).
    const float* transform() const override;

    r_PolyFlare* flare;
    MeshInstanceData* data;
};

// Reads a whole flare entry (u32 count, then the records) into `out`,
// each flare placed by `data`; false with the reason in error, `out` then
// unchanged.
bool readFlareEntry(const std::vector<uint8_t>& bytes, MeshInstanceData* data, int32_t submeshCount,
                    std::vector<std::unique_ptr<r_PolyFlare>>& out, std::string& error);

// The fringe of an n-point flare seen from `eye` (in the flare's space):
// 4n vertices of four floats (x, y, z, unused), the points first and then
// per edge i its outer corners A + Oi, B + Oi and the rounded corner B + K,
// with their gradient coordinates (two floats each).
void buildFlareFringe(const r_PolyFlare& flare, const float eye[3], float* vertices, float* texCoords);
// The fringe's triangles of an n-point flare as 12n vertex numbers, four
// triangles per edge; answers their count.
int32_t flareFringeTriangles(int32_t n, int32_t* out);
// The offset of the edge from p towards q: a vector of length `size`
// perpendicular to the edge, turned so that the fringe faces the eye but
// never further than 70 degrees out of the flare's plane. An eye on the
// edge's line (or a zero-length edge) gives the flat outward offset.
void flareEdgeOffset(const float* p, const float* q, const float normal[3], float size, const float eye[3],
                     float out[3]);

// The gradient texture and material the fringe is drawn with, made when a
// render kit is installed and dropped when it is removed.
inline constexpr int32_t kFlareGradientRows = 64;
// Row i of the gradient: 255 at the polygon's edge falling to 0 outside.
uint8_t flareGradientRow(int32_t row);
void createFlareGradient();
void releaseFlareGradient();
s_Material* flareGradientMaterial();

class MultiFile;
class v_RoomGraph;
// The static scene's flares: for each submesh number i below the owner's
// count whose "%03d.FLR" entry exists and that a room uses, the entry's
// flares placed by `owner`, appended to `flares` and to the first such
// room's list in `roomFlares` (by room index, sized to the rooms). An entry
// no room uses stays unread. False with a log line for a damaged entry.
bool readSceneFlares(MultiFile& archive, const v_RoomGraph& rooms, MeshInstanceData& owner,
                     std::vector<std::unique_ptr<r_PolyFlare>>& flares,
                     std::vector<std::vector<r_PolyFlare*>>& roomFlares);
