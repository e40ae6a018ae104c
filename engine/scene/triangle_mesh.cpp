// Reading one level of detail of a mesh and the caster planes built from it.
#include "engine/scene/triangle_mesh.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/runtime/clock.h"
#include "engine/runtime/multi_file.h"
#include "engine/scene/bsp_tree.h"
#include "engine/scene/mesh_bytes.h"
#include "engine/scene/nested_archive.h"
#include "vorn2/runtime.h"

namespace {

constexpr size_t kModelInfoSize = 84;
constexpr uint32_t kModelInfoTag = 0x49524843;  // "CHRI"
constexpr uint32_t kSubmeshRecord = 96;
constexpr int32_t kNoDistance = -32767;

// Gives 0 while the clock slot is empty, so a data block can be built before a clock exists; the
// sample is cut to 32 bits.
uint32_t gameClockSample() {
    u_Clock* clock = gClockSlots[2];
    return clock ? uint32_t(clock->sample()) : 0;
}

// The record is filled with defaults before any read, so a missing entry still yields a distance
// of -32767.
struct ModelInfo {
    uint8_t bytes[kModelInfoSize] = {};
    ModelInfo() {
        storeU32(bytes, kModelInfoTag);
        storeU32(bytes + 4, kModelInfoSize);
        storeU32(bytes + 52, uint32_t(kNoDistance));
        storeU32(bytes + 56, 3);
    }
    // False when the entry is missing or its record is refused.
    bool read(MultiFile& archive, bool& present) {
        EntryReader entry(archive, "Vorn_CHRModelInfo.BIN");
        present = entry.stream() != nullptr;
        return present && readSizedRecord(bytes, *entry.stream());
    }
    // Takes i from 0 to 5, which covers bytes 12 to 35 of the record.
    float bound(int i) const { return loadF32(bytes + 12 + 4 * i); }
    int32_t distance() const { return int32_t(loadU32(bytes + 52)); }
    uint8_t lighting() const { return bytes[56]; }
};

}  // namespace

MeshInstanceData::MeshInstanceData() : createdAt(gameClockSample()) {}

MeshInstanceData::~MeshInstanceData() { deleteSubmeshes(); }

void MeshInstanceData::deleteSubmeshes() {
    for (RMeshGeometry* g : submeshes) delete g;
    submeshes.clear();
}

// Initialising data from ownData relies on ownData being declared first in the class.
TriMesh::TriMesh() : ownData(new MeshInstanceData), data(ownData) {}

// ownData stays null here, so this level neither fills nor frees the block, which must outlive it.
TriMesh::TriMesh(MeshInstanceData* shared) : data(shared) {}

// The block and its submeshes go in the body, before the member trees_ is destroyed, so the trees
// outlive the submeshes that point to them.
TriMesh::~TriMesh() {
    reset();
    delete ownData;
}

// Leaves the data block, its submeshes and trees_ alone, so a later read() on the owning level
// keeps submeshes that are already there.
void TriMesh::reset() {
    drawCalls.clear();
    casterCalls.clear();
    physiqueCalls.clear();
    casterPlanes.clear();
    tangentCoeffs.clear();
    shadowEdges.clear();
    physiqueEdges.clear();
    influences.clear();
    physiqueIndex.clear();
    physiqueVertexCount = 0;
    flares.clear();
    empty = true;
}

// Either argument may be null. The returned pointer leads into influences and lasts only until
// that vector changes.
bool TriMesh::getPointList(int32_t* count, float** points) {
    if (count) *count = physiqueVertexCount;
    if (points) *points = influences.empty() ? nullptr : &influences[0].x;
    return true;
}

Geometry* TriMesh::getSubMesh(int32_t index) {
    if (index < 0 || index >= numSubMeshes()) return nullptr;
    return data->submeshes[size_t(index)];
}

bool loadCallList(MultiFile& archive, const char* name, ShaderCallList& list, uint32_t options, bool& present) {
    EntryReader entry(archive, name);
    present = entry.stream() != nullptr;
    if (!present) return true;
    if (list.load(*entry.stream(), options | ShaderCallList::kShared)) return true;
    slog("^1TriMesh: %s is damaged", name);
    return false;
}

// A false result has two meanings, told apart by damaged: it stays false for an archive that is
// not a mesh level and becomes true when a part fails, after reset() has dropped what was read so
// far.
bool TriMesh::read(MultiFile& archive) {
    empty = true;
    damaged = false;
    if (archive.findEntry("SMREFS.BIN") >= 0 || archive.findEntry("LINKS.BIN") >= 0) return false;
    if (archive.findEntry("S_MESHES.BIN") < 0) return false;
    if (!readParts(archive)) {
        reset();
        damaged = true;
        return false;
    }
    empty = drawCalls.callCount == 0 && physiqueCalls.callCount == 0;
    return true;
}

bool TriMesh::readParts(MultiFile& archive) {
    // Submeshes come first because the later parts check their indices against numSubMeshes(). A
    // level over a shared block skips this step and relies on the first level having filled the
    // block.
    if (ownData && ownData->submeshes.empty() && !readSubmeshes(archive)) return false;
    if (!readPhysique(archive) || !readRigid(archive)) return false;
    return readFlares(archive) && readModelInfo(archive);
}

bool TriMesh::readFlares(MultiFile& archive) {
    std::vector<uint8_t> bytes;
    {
        EntryReader entry(archive, "FLARES.BIN");
        if (!entry.readAll(bytes)) return true;
    }
    std::string error;
    if (readFlareEntry(bytes, nullptr, numSubMeshes(), flares, error)) return true;
    slog("^1TriMesh: FLARES.BIN: %s", error.c_str());
    return false;
}

bool TriMesh::readSubmeshes(MultiFile& archive) {
    std::vector<uint8_t> bytes;
    {
        EntryReader entry(archive, "S_MESHES.BIN");
        entry.readAll(bytes);
    }
    MeshBytes in(bytes);
    const uint32_t count = in.u32();
    // Each record is 24 floats of 4 bytes, 96 in all. Checking the count against the bytes present
    // comes before the reserve and covers the float reads in the loop.
    if (!in.ok() || !in.fits(count, kSubmeshRecord)) {
        slog("^1TriMesh: S_MESHES.BIN claims %u submeshes in %zu bytes", count, bytes.size());
        return false;
    }
    ownData->submeshes.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        float forward[12], reverse[12];
        for (float& f : forward) f = in.f32();
        for (float& f : reverse) f = in.f32();
        auto* g = new RMeshGeometry;
        g->SetTransform(forward, reverse);
        ownData->submeshes.push_back(g);
    }
    for (uint32_t i = 0; i < count; ++i) {
        char name[16];
        // Submesh 7 looks for 007.BSP. Even a ten-digit index with its extension and terminator
        // takes 15 bytes, so the name fits.
        std::snprintf(name, sizeof name, "%03u.BSP", i);
        NestedArchive bsp(archive, name);
        // A submesh without a BSP entry is valid: it gets no tree, and its VIS entry is not looked
        // up.
        if (!bsp.present()) continue;
        auto tree = std::make_unique<BSP_Tree>();
        if (!bsp.opened() || !tree->read(bsp.archive())) {
            slog("^1TriMesh: the BSP tree %s is damaged", name);
            // Emptying the submesh list as well as the trees leaves no submesh pointing to a freed
            // tree, and lets the next read() load the submeshes again.
            ownData->deleteSubmeshes();
            trees_.clear();
            return false;
        }
        std::snprintf(name, sizeof name, "%03u.VIS", i);
        NestedArchive vis(archive, name);
        // The visibility lists are read into the tree just loaded from the BSP entry, so this must
        // follow that read. A missing VIS entry is accepted, a damaged one fails the mesh.
        if (vis.present() && (!vis.opened() || !tree->read(vis.archive()))) {
            slog("^1TriMesh: the visibility lists %s are damaged", name);
            ownData->deleteSubmeshes();
            trees_.clear();
            return false;
        }
        // The submesh keeps a plain pointer while trees_ takes ownership; the pointer must be
        // taken before the move empties tree.
        ownData->submeshes[i]->tree = tree.get();
        trees_.push_back(std::move(tree));
    }
    return true;
}

// Model information cannot fail the mesh. A missing entry zeroes the view bounds, while a refused
// record leaves the bounds and the lighting level as they were. Only the level that owns the block
// writes the bounds.
bool TriMesh::readModelInfo(MultiFile& archive) {
    ModelInfo info;
    bool present = false;
    const bool accepted = info.read(archive, present);
    if (!present) {
        if (ownData) std::memset(ownData->viewBounds, 0, sizeof ownData->viewBounds);
        return true;
    }
    if (!accepted) return true;
    if (ownData)
        for (int i = 0; i < 6; ++i) ownData->viewBounds[i] = info.bound(i);
    maxLightingLevel = info.lighting();
    return true;
}

// Needs no loaded mesh. The result reports only whether the entry exists, not whether its record
// was accepted.
bool TriMesh::readLevelDistance(MultiFile& archive, int32_t& distance) {
    ModelInfo info;
    bool present = false;
    info.read(archive, present);
    distance = info.distance();
    return present;
}

// Stores a unit normal and an offset for each caster triangle, in the order forEachTriangle
// delivers them. The planes stay empty for a list that is neither triangles nor a strip, judged by
// its first record.
void TriMesh::buildCasterPlanes() {
    casterPlanes.clear();
    if (casterCalls.callCount == 0) return;
    const ShaderCallRecord& first = casterCalls.records[0];
    if (first.primitiveMode != ShaderCallList::kTriangles && first.primitiveMode != ShaderCallList::kTriangleStrip)
        return;
    // Positions are four floats each; the loader checked every index
    // against the vertex count, which the position array covers.
    const uint8_t* positions = casterCalls.vertexData().data();
    if (casterCalls.positionCount < first.vertexCount || !positions) return;
    casterPlanes.reserve(size_t(casterCalls.producedTriangles()) * 4);
    auto at = [&](uint32_t v, float out[3]) {
        for (int k = 0; k < 3; ++k) out[k] = loadF32(positions + size_t(v) * 16 + 4 * k);
    };
    forEachTriangle(first.primitiveMode, first.runStarts, first.runLengths, casterCalls.runCount,
                    [&](uint32_t a, uint32_t b, uint32_t c) {
                        float p[3][3];
                        at(a, p[0]), at(b, p[1]), at(c, p[2]);
                        float n[3] = {0, 0, 0};
                        // Summing the cross products of successive corners gives the triangle's
                        // normal, with its direction set by the winding. Corners (0,0,2), (1,0,2),
                        // (0,1,2) sum to (0,0,1).
                        for (int i = 0; i < 3; ++i) {
                            const float* u = p[i];
                            const float* v = p[(i + 1) % 3];
                            n[0] += u[1] * v[2] - u[2] * v[1];
                            n[1] += u[2] * v[0] - u[0] * v[2];
                            n[2] += u[0] * v[1] - u[1] * v[0];
                        }
                        const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                        // A triangle without area keeps a zero normal and still gets its four
                        // floats, so the plane numbering stays in step with the triangles.
                        if (len != 0.0f)
                            for (float& x : n) x /= len;
                        float d = 0;
                        for (int i = 0; i < 3; ++i) d += n[0] * p[i][0] + n[1] * p[i][1] + n[2] * p[i][2];
                        // The offset is averaged over the three corners to even out rounding: for
                        // corners at height 2 with normal (0,0,1), d is 6 and the stored plane is
                        // (0,0,1,-2).
                        casterPlanes.insert(casterPlanes.end(), {n[0], n[1], n[2], -d / 3.0f});
                    });
}
