// The skinned and rigid parts of a mesh level: shader-call lists, shadow
// edges, skinning influences and tangent coefficients, each checked against
// the lists and submeshes it refers to.
#include "engine/runtime/multi_file.h"
#include "engine/scene/mesh_bytes.h"
#include "engine/scene/triangle_mesh.h"
#include "vorn2/runtime.h"

namespace {

constexpr size_t kEdgeHead = 12;
// Seven 32-bit words: the edge count and the six fields of a group.
constexpr size_t kGroupHead = 28;
constexpr size_t kEdgeRecord = 16;
constexpr size_t kPhysiqueHead = 24;
constexpr size_t kPhysiqueVertex = 8;
// A bone number followed by four floats: x, y, z and the weight.
constexpr size_t kInfluenceRecord = 20;

// Returns false so that a caller can log and fail in one statement.
bool refuse(const char* entry, const char* what) {
    slog("^1TriMesh: %s %s", entry, what);
    return false;
}

// What a group of shadow edges may refer to.
struct EdgeLimits {
    // Submesh and call indices must be below their counts; the end of a vertex or face range may
    // equal its count.
    uint32_t submeshes, calls, vertices, faces;
};

// A missing entry is accepted and leaves out unchanged. On failure, groups already accepted stay
// in out until read() calls reset().
bool readEdges(MultiFile& archive, const char* name, const EdgeLimits& limits, std::vector<ShadowEdgeGroup>& out) {
    std::vector<uint8_t> bytes;
    {
        EntryReader entry(archive, name);
        if (!entry.readAll(bytes)) return true;
    }
    MeshBytes in(bytes);
    // The first word is stepped over and its value is not checked.
    in.u32();
    const uint32_t groups = in.u32();
    const uint32_t total = in.u32();
    // A first bound on both counts, made before memory is reserved. Each group's own edge count is
    // checked again below, once its head has been read.
    if (!in.ok() || !in.fits(groups, kGroupHead) || !in.fits(total, kEdgeRecord))
        return refuse(name, "claims more than it holds");
    out.reserve(groups);
    uint64_t seen = 0;
    for (uint32_t g = 0; g < groups; ++g) {
        const uint32_t edgeCount = in.u32();
        ShadowEdgeGroup group;
        group.submesh = in.u32();
        group.casterCall = in.u32();
        group.firstVertex = in.u32();
        group.vertexEnd = in.u32();
        group.firstFace = in.u32();
        group.endFace = in.u32();
        if (!in.ok() || !in.fits(edgeCount, kEdgeRecord)) return refuse(name, "has a group cut short");
        // The sum is 64 bits wide so that many 32-bit counts cannot wrap round to match the total.
        seen += edgeCount;
        // Ranges are half open and may be empty. A group with vertices 10 to 14 holds four, so its
        // edges may name vertices 0 to 3.
        if (group.submesh >= limits.submeshes || group.casterCall >= limits.calls ||
            group.firstVertex > group.vertexEnd || group.vertexEnd > limits.vertices ||
            group.firstFace > group.endFace || group.endFace > limits.faces)
            return refuse(name, "has a group outside its mesh");
        const uint32_t vertices = group.vertexEnd - group.firstVertex;
        const uint32_t faces = group.endFace - group.firstFace;
        group.edges.resize(edgeCount);
        for (ShadowEdge& e : group.edges) {
            e.vertexA = in.u32();
            e.vertexB = in.u32();
            e.faceA = in.u32();
            e.faceB = in.u32();
            // A side of an edge without a triangle carries kNoFace, which must be let through
            // before the range test would refuse it.
            const bool facesOk = (e.faceA < faces || e.faceA == TriMesh::kNoFace) &&
                                 (e.faceB < faces || e.faceB == TriMesh::kNoFace);
            if (e.vertexA >= vertices || e.vertexB >= vertices || !facesOk)
                return refuse(name, "has an edge outside its group");
        }
        out.push_back(std::move(group));
    }
    if (seen != total) return refuse(name, "has an edge total that differs from its groups");
    return true;
}

}  // namespace

// Loads the skinned list first, since the shadow edges, influences and tangent coefficients are
// all checked against it. Without that list the other entries are not looked at and the part still
// succeeds.
bool TriMesh::readPhysique(MultiFile& archive) {
    bool present = false;
    if (!loadCallList(archive, "PHYSCALLS.BIN", physiqueCalls, ShaderCallList::kPhysique, present)) return false;
    if (!present || physiqueCalls.empty()) return true;
    // Face data is sized by the list's triangle count.
    if (physiqueCalls.producedTriangles() > physiqueCalls.triangleCount)
        return refuse("PHYSCALLS.BIN", "holds more triangles than its triangle count");
    const EdgeLimits edgeLimits{uint32_t(numSubMeshes()), uint32_t(physiqueCalls.callCount),
                                physiqueCalls.records[0].vertexCount, physiqueCalls.triangleCount};
    if (!readEdges(archive, "PHYSHEDGES.BIN", edgeLimits, physiqueEdges)) return false;

    std::vector<uint8_t> bytes;
    {
        EntryReader entry(archive, "PHYSIQUE.BIN");
        entry.readAll(bytes);
    }
    // A level may lack influences: with the entry missing or its version other than 1, none are
    // loaded and the read goes on.
    if (!bytes.empty()) {
        MeshBytes in(bytes);
        const uint32_t version = in.u32();
        const uint32_t vertexCount = in.u32();
        // Braced initialisers are evaluated from left to right, so the four words land in file
        // order. Slot k holds the number of vertices with k influences; slot 0 is unused.
        uint32_t byCount[5] = {0, in.u32(), in.u32(), in.u32(), in.u32()};
        if (!in.ok()) return refuse("PHYSIQUE.BIN", "is shorter than its head");
        if (version == 1) {
            // Counts of 2, 1, 0 and 0 mean three vertices and four influences, so physiqueIndex
            // needs seven entries. The 64-bit sums cannot overflow.
            const uint64_t e = uint64_t(byCount[1]) + 2ull * byCount[2] + 3ull * byCount[3] + 4ull * byCount[4];
            const uint64_t counted = uint64_t(byCount[1]) + byCount[2] + byCount[3] + byCount[4];
            if (counted != vertexCount || !in.fits(vertexCount, kPhysiqueVertex) || !in.fits(e, kInfluenceRecord))
                return refuse("PHYSIQUE.BIN", "has counts that do not match its vertices");
            const uint32_t bones = uint32_t(numSubMeshes());
            influences.reserve(size_t(e));
            physiqueIndex.reserve(size_t(vertexCount + e));
            uint32_t seen[5] = {0, 0, 0, 0, 0};
            for (uint32_t v = 0; v < vertexCount; ++v) {
                in.u32();
                const uint32_t k = in.u32();
                // The range test on k must come before seen[k] is indexed. As the four counts add
                // up to vertexCount, no class exceeding its count means that each is met exactly,
                // and the influences total e.
                if (!in.ok() || k < 1 || k > uint32_t(kMaxInfluences) || ++seen[k] > byCount[k])
                    return refuse("PHYSIQUE.BIN", "has a vertex with a bad influence count");
                // A vertex on bones 4 and 7 appends 2, 4, 7 here and two records to influences. A
                // reader must walk both arrays together, as neither stores an offset per vertex.
                physiqueIndex.push_back(int32_t(k));
                for (uint32_t j = 0; j < k; ++j) {
                    const uint32_t bone = in.u32();
                    PhysiqueInfluence inf;
                    inf.x = in.f32();
                    inf.y = in.f32();
                    inf.z = in.f32();
                    inf.weight = in.f32();
                    if (!in.ok()) return refuse("PHYSIQUE.BIN", "is cut short");
                    if (bone >= bones) return refuse("PHYSIQUE.BIN", "names a bone beyond the submeshes");
                    physiqueIndex.push_back(int32_t(bone));
                    influences.push_back(inf);
                }
            }
            physiqueVertexCount = int32_t(vertexCount);
            // Every vertex of the list must name a physique vertex.
            const uint32_t listVertices = physiqueCalls.records[0].vertexCount;
            const std::vector<uint32_t>& extra = physiqueCalls.extraWordArray();
            // The size test guards the indexing in the loop, which stops at the first vertex that
            // names nothing.
            bool named = extra.size() >= listVertices;
            for (uint32_t v = 0; named && v < listVertices; ++v) named = extra[v] < vertexCount;
            if (!named) return refuse("PHYSCALLS.BIN", "has vertices that name no physique vertex");
        }
    }

    std::vector<uint8_t> coeffs;
    {
        EntryReader entry(archive, "TSPACECOEFFS.BIN");
        entry.readAll(coeffs);
    }
    if (!coeffs.empty()) {
        MeshBytes in(coeffs);
        const uint32_t count = in.u32();
        if (!in.ok() || !in.fits(count, 16)) return refuse("TSPACECOEFFS.BIN", "claims more than it holds");
        // A count that differs from the list's triangles is not an error: the coefficients are
        // left out and the mesh still loads.
        if (count == physiqueCalls.triangleCount) {
            tangentCoeffs.resize(size_t(count) * 4);
            for (float& f : tangentCoeffs) f = in.f32();
        }
    }
    return true;
}

// Without a drawn list, the caster list and its shadow edges are skipped too.
bool TriMesh::readRigid(MultiFile& archive) {
    bool present = false;
    if (!loadCallList(archive, "SCALLS.BIN", drawCalls, 0, present)) return false;
    if (!present || drawCalls.empty()) return true;
    if (!loadCallList(archive, "CASTER_SCALLS.BIN", casterCalls, ShaderCallList::kCaster, present)) return false;
    // The planes must be built before the edges are read, because their number is the limit for
    // face indices. With no caster list all limits but the submesh count are 0, so an edge entry
    // holding any group is refused.
    buildCasterPlanes();
    const uint32_t casterVertices = casterCalls.callCount ? casterCalls.records[0].vertexCount : 0;
    const EdgeLimits edgeLimits{uint32_t(numSubMeshes()), uint32_t(casterCalls.callCount), casterVertices,
                                uint32_t(casterPlanes.size() / 4)};
    return readEdges(archive, "SHEDGES.BIN", edgeLimits, shadowEdges);
}
