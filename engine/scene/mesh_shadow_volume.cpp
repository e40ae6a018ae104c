/*
 * Prepares and submits the shadow casters of one mesh level for a light. meshShadowPass picks the
 * instance's current level, queueMeshShadowVolume builds a volume in frame memory and queues it,
 * and draw later fills a record per edge group through fillSkinned or fillRigid, both of which
 * start from fillCommon. The records carry pointers into the mesh, the level and the volume
 * itself, so none of these may move or go away while the kit reads a record.
 */
#include "engine/scene/mesh_shadow_volume.h"

#include <cstddef>
#include <cstring>

#include "engine/render/render_kit.h"
#include "engine/render/silhouette.h"
#include "engine/scene/light_data.h"
#include "engine/scene/mesh_instance.h"
#include "engine/scene/render_queue.h"
#include "engine/scene/shadow_volume_memory.h"
#include "vorn2/runtime.h"

// The kit reads the mesh's edges as they are stored: the same four 32-bit
// words, with ~0 (-1) for no face.
static_assert(sizeof(ShadowEdge) == sizeof(SilhouetteEdge));
// Equal size would not reveal two swapped members, so the offsets are compared as well; fillCommon
// casts the edge array without converting it.
static_assert(offsetof(ShadowEdge, vertexA) == offsetof(SilhouetteEdge, a));
static_assert(offsetof(ShadowEdge, vertexB) == offsetof(SilhouetteEdge, b));
static_assert(offsetof(ShadowEdge, faceA) == offsetof(SilhouetteEdge, triangle0));
static_assert(offsetof(ShadowEdge, faceB) == offsetof(SilhouetteEdge, triangle1));

TriMeshShadowVolume::TriMeshShadowVolume(MeshInstanceLod* lod, const float* plane, const ScreenRect* rect,
                                         bool nearCap, bool farCap)
    : lod_(lod), rect_(rect ? *rect : kEmptyRect), nearCap_(nearCap), farCap_(farCap) {
    // The four floats are copied, so the caller's plane need not outlive the call. A missing plane
    // is stored as the marker that clipPlane() turns back into null.
    if (plane)
        std::memcpy(plane_, plane, sizeof plane_);
    else
        plane_[0] = kNoPlane, plane_[1] = plane_[2] = plane_[3] = 0.0f;
    // Set after the initialiser list has copied kEmptyRect, because screenRect() looks at x0 alone
    // to decide that there is no rectangle.
    if (!rect) rect_.x0 = 32767;
}

void TriMeshShadowVolume::fillCommon(RenderShadowParams& p, const ShadowEdgeGroup& group,
                                     r_LightData* light) const {
    // draw reuses one record for all its groups, so the reset keeps values of the previous group
    // out. It also means that the callers must set their own fields after this call.
    p = RenderShadowParams();
    p.nearCap = nearCap_;
    p.farCap = farCap_;
    p.light = light ? light->light : nullptr;
    p.clipPlane = clipPlane();
    p.screenRect = screenRect() ? &rect_.x0 : nullptr;
    p.firstVertex = int32_t(group.firstVertex);
    p.endVertex = int32_t(group.vertexEnd);
    p.edgeCount = int32_t(group.edges.size());
    p.edges = reinterpret_cast<const SilhouetteEdge*>(group.edges.data());
    // endFace is exclusive: a group from face 10 to endFace 14 has 4 triangles.
    p.triangleCount = int32_t(group.endFace - group.firstFace);
}

bool TriMeshShadowVolume::fillSkinned(RenderShadowParams& p, const ShadowEdgeGroup& group,
                                      r_LightData* light) const {
    const TriMesh& mesh = *lod_->mesh;
    const ShaderCallList& list = mesh.physiqueCalls;
    // The checks come before fillCommon, so a refused group leaves the record untouched.
    if (list.callCount == 0 || !lod_->bufferA || lod_->vertices.empty()) return false;
    // Planes take four floats per face, so a group with endFace 14 needs at least 56 floats, and
    // the level's own plane count must reach that far too.
    if (lod_->facePlaneCount < group.endFace || lod_->facePlanes.size() < size_t(group.endFace) * 4) return false;
    fillCommon(p, group, light);
    const ShaderCallRecord& first = list.records[0];
    p.extruded = 0;
    p.transform = nullptr;
    // This field receives the first record's vertex count here, not a length.
    p.extrusionDistance = int32_t(first.vertexCount);
    p.vertexBuffer = lod_->bufferA;
    p.positions = reinterpret_cast<const float*>(lod_->vertices.data());
    p.positionOffset = 0;
    p.indexListCount = int32_t(list.runCount);
    p.indexLists = first.runStarts;
    p.indexCounts = reinterpret_cast<const int32_t*>(first.runLengths);
    p.primitiveKind = int32_t(first.primitiveMode);
    // The pointer starts at the group's first face, so plane 0 of the record belongs to its first
    // triangle: firstFace 10 skips 40 floats.
    p.planes = lod_->facePlanes.data() + size_t(group.firstFace) * 4;
    return true;
}

bool TriMeshShadowVolume::fillRigid(RenderShadowParams& p, const ShadowEdgeGroup& group,
                                    r_LightData* light) const {
    const TriMesh& mesh = *lod_->mesh;
    const ShaderCallList& list = mesh.casterCalls;
    // The index test also guards records[0]: with a call count of 0 it already fails and the list
    // is not read.
    if (group.casterCall >= uint32_t(list.callCount) || list.records[0].positionOffset < 0) return false;
    if (mesh.casterPlanes.size() < size_t(group.endFace) * 4) return false;
    const std::vector<RMeshGeometry*>& submeshes = lod_->data->submeshes;
    if (group.submesh >= submeshes.size() || !submeshes[group.submesh]) return false;
    fillCommon(p, group, light);
    const ShaderCallRecord& record = list.records[group.casterCall];
    p.extruded = 1;
    // Geometry keeps its reverse transform right after the forward one.
    p.transform = submeshes[group.submesh]->forward;
    p.extrusionDistance = int32_t(record.vertexCount);
    p.vertexBuffer = list.buffer;
    p.positions = nullptr;
    // The position offset comes from the list's first record whatever the group, while vertex
    // count, runs and primitive mode come from the group's own record.
    p.positionOffset = uint32_t(list.records[0].positionOffset);
    p.indexListCount = record.runs;
    p.indexLists = record.runStarts;
    p.indexCounts = reinterpret_cast<const int32_t*>(record.runLengths);
    p.primitiveKind = int32_t(record.primitiveMode);
    p.planes = mesh.casterPlanes.data() + size_t(group.firstFace) * 4;
    return true;
}

// Skin is submitted before the rigid groups. A group that cannot be filled is skipped without
// stopping the others.
void TriMeshShadowVolume::draw(r_LightData* light) {
    if (!renderKit || !lod_ || !lod_->mesh) return;
    const TriMesh& mesh = *lod_->mesh;
    RenderShadowParams p;
    // Further physique groups are not used: the first covers the skin.
    if (!mesh.physiqueEdges.empty() && fillSkinned(p, mesh.physiqueEdges.front(), light))
        renderKit->drawShadowVolume(&p);
    for (const ShadowEdgeGroup& group : mesh.shadowEdges)
        if (fillRigid(p, group, light)) renderKit->drawShadowVolume(&p);
}

bool queueMeshShadowVolume(MeshInstanceLod& lod, r_LightData* light, const float* plane, const ScreenRect* rect,
                           bool nearCap, bool farCap) {
    // The volume keeps the address of the level, which therefore has to stay valid until the queue
    // has drawn it.
    auto* volume = newFrameVolume<TriMeshShadowVolume>(&lod, plane, rect, nearCap, farCap);
    if (!volume) {
        slog("^1Mesh shadow volume left out: the frame's memory is used up");
        return false;
    }
    renderqueue::queueShadowVolume(volume, light);
    return true;
}

bool meshShadowPass(MeshInstance& instance, r_LightData* light, const float* plane, const ScreenRect* rect,
                    bool nearCap, bool farCap) {
    const int32_t current = instance.currentLevelIndex();
    // The index is checked at both ends before it is used, so a level number left over from a
    // longer list also ends here with false.
    if (current < 0 || current >= instance.levelCount()) return false;
    MeshInstanceLod* lod = instance.level(current);
    return lod && queueMeshShadowVolume(*lod, light, plane, rect, nearCap, farCap);
}
