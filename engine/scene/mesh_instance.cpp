// Mesh instances: construction over a mesh's levels, the v_Mesh switches,
// level-of-detail choice, the transform cache and queueing a level's calls.
#include "engine/scene/mesh_instance.h"

#include <cmath>
#include <cstring>
#include <new>

#include "engine/render/frame_arena.h"
#include "engine/runtime/clock.h"
#include "engine/scene/render_queue.h"
#include "engine/scene/shader_call.h"

// Carries one placed mesh through a frame. prepareFrame picks a level from the camera depth of the
// view bounds and updates its vertex data, ambientPass and attachLight turn that level's records
// into shader calls, and endFrame drops the choice. currentLevel_ links these steps: it is -1
// between frames, and nothing is queued until it is set. The submesh copies hold the bone and
// rigid transforms; updateTransforms rewrites them from the cache, so it has to run before
// prepareFrame for skinning to see the new pose.
MeshInstance::MeshInstance(TriMesh* const* meshes, const int32_t* distances, int32_t levelCount,
                           int32_t movementClass_) {
    movementClass = movementClass_;
    levels_.reserve(size_t(levelCount));
    // A negative first distance marks entry 0 as a level that the distance choice must skip. A
    // lone level is used whatever its distance.
    firstLevel_ = levelCount >= 2 && distances[0] < 0 ? 1 : 0;
    const MeshInstanceData* source = meshes[firstLevel_]->data;
    submeshes.reserve(source->submeshes.size());
    // Null entries are kept, because bones and draw records address submeshes by index.
    for (const RMeshGeometry* g : source->submeshes) submeshes.push_back(g ? new RMeshGeometry(*g) : nullptr);
    for (int32_t i = 0; i < levelCount; ++i) levels_.push_back({distances[i], new MeshInstanceLod(meshes[i], this)});
    lightingLevel = source->lightingLevel;
    std::memcpy(viewBounds, source->viewBounds, sizeof viewBounds);
}

MeshInstance::~MeshInstance() {
    for (Level& l : levels_) delete l.lod;
    // The submesh copies go with the data block's destructor.
}

bool MeshInstance::isA(const char* name) const {
    return (name && std::strcmp(name, "MeshInstance") == 0) || v_Mesh::isA(name);
}

void MeshInstance::enable(int32_t what, bool on) {
    switch (what) {
    // Stored inverted: flags[1] is the hidden flag, so switching on clears it.
    case 0: flags[1] = !on; break;
    case 1: skinning = on; break;
    case 2: flags[0] = on; break;
    case 3:
        if (!on) {
            transformCache_.clear();
            transformCache_.shrink_to_fit();
            cacheOn_ = false;
        } else if (!cacheOn_) {
            // Captured only on the change from off to on. A repeated enable would otherwise
            // capture transforms that already contain an object transform, and updateTransforms
            // would apply it twice. Each submesh takes 24 floats, forward then reverse, so submesh
            // 2 starts at 48.
            transformCache_.assign(submeshes.size() * 24, 0.0f);
            for (size_t i = 0; i < submeshes.size(); ++i)
                if (submeshes[i]) {
                    std::memcpy(&transformCache_[i * 24], submeshes[i]->forward, 12 * sizeof(float));
                    std::memcpy(&transformCache_[i * 24 + 12], submeshes[i]->reverse, 12 * sizeof(float));
                }
            cacheOn_ = true;
        }
        break;
    default: break;
    }
}

bool MeshInstance::isEnabled(int32_t what) const {
    switch (what) {
    case 0: return !flags[1];
    case 1: return skinning != 0;
    case 2: return flags[0] != 0;
    case 3: return cacheOn_;
    default: return false;
    }
}

bool MeshInstance::isEmpty() const {
    const int32_t at = currentLevel_ >= 0 ? currentLevel_ : firstLevel_;
    return levels_[size_t(at)].lod->mesh->isEmpty();
}

bool MeshInstance::getPointList(int32_t* count, float** points) {
    if (levels_.size() != 1) return false;
    MeshInstanceLod& lod = *levels_[0].lod;
    // Without skinned positions the pointer leads into the mesh's influences, which are shared by
    // the instances of that mesh.
    float* p = !lod.physiquePositions.empty() ? lod.physiquePositions.data()
               : lod.mesh->influences.empty() ? nullptr
                                               : &lod.mesh->influences[0].x;
    if (!p) return false;
    if (count) *count = lod.mesh->physiqueVertexCount;
    if (points) *points = p;
    return true;
}

bool MeshInstance::isolatePointList() { return levels_.size() == 1 && levels_[0].lod->allocateSkinning(); }

Geometry* MeshInstance::getSubMesh(int32_t index) {
    if (index < 0 || index >= numSubMeshes()) return nullptr;
    return submeshes[size_t(index)];
}

int32_t MeshInstance::getLightingLevel() const {
    // The chosen level's own maximum caps the setting, but only below 4: with a maximum of 1, a
    // setting of 2 reads as 1 while a setting of 4 stays 4.
    if (currentLevel_ >= 0 && lightingLevel < 4) {
        const int32_t most = levels_[size_t(currentLevel_)].lod->mesh->maxLightingLevel;
        if (most < lightingLevel) return most;
    }
    return lightingLevel;
}

void MeshInstance::setLightingLevel(int32_t level) { lightingLevel = level == 3 ? 2 : level; }

void MeshInstance::setAmbientLightLevel(float r, float g, float b, float intensity) {
    packColour(r, g, b, ambient);
    ambientIntensity = packIntensity(intensity);
}

void MeshInstance::setViewBounds(const float* bounds) {
    if (bounds) std::memcpy(viewBounds, bounds, sizeof viewBounds);
}

// Works from the cached transforms each time, so repeated calls do not accumulate. Each 12-float
// block is a row-by-row 3x3 matrix followed by a translation.
void MeshInstance::updateTransforms(const float* t) {
    if (!cacheOn_ || !t) return;
    const float* objF = t;
    const float* objR = t + 12;
    for (size_t s = 0; s < submeshes.size(); ++s) {
        RMeshGeometry* g = submeshes[s];
        if (!g) continue;
        const float* lf = &transformCache_[s * 24];
        const float* lr = lf + 12;
        float f[12], r[12];
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                f[3 * i + j] = objF[3 * i] * lf[j] + objF[3 * i + 1] * lf[3 + j] + objF[3 * i + 2] * lf[6 + j];
                // The reverse transform multiplies in the opposite order, local before object,
                // because the inverse of a product is the product of the inverses reversed.
                r[3 * i + j] = lr[3 * i] * objR[j] + lr[3 * i + 1] * objR[3 + j] + lr[3 * i + 2] * objR[6 + j];
            }
            f[9 + i] = objF[3 * i] * lf[9] + objF[3 * i + 1] * lf[10] + objF[3 * i + 2] * lf[11] + objF[9 + i];
            r[9 + i] = lr[3 * i] * objR[9] + lr[3 * i + 1] * objR[10] + lr[3 * i + 2] * objR[11] + lr[9 + i];
        }
        g->SetTransform(f, r);
    }
}

int32_t MeshInstance::distanceMetric(const MeshViewDepth& view) const {
    float c[3];
    for (int i = 0; i < 3; ++i) c[i] = (viewBounds[i] + viewBounds[3 + i]) * 0.5f;
    float w[3] = {c[0], c[1], c[2]};
    // The centre is carried through submesh 0's forward transform; without that submesh it is used
    // as it stands.
    if (!submeshes.empty() && submeshes[0]) {
        const float* f = submeshes[0]->forward;
        for (int i = 0; i < 3; ++i) w[i] = f[3 * i] * c[0] + f[3 * i + 1] * c[1] + f[3 * i + 2] * c[2] + f[9 + i];
    }
    float depth = view.axis[0] * w[0] + view.axis[1] * w[1] + view.axis[2] * w[2] + view.z;
    // Written as a negated test so that NaN also becomes 0, as does a centre behind the camera.
    if (!(depth > 0.0f)) depth = 0.0f;
    // A depth of 100 at view distance 640 gives 50; a larger view distance therefore favours the
    // nearer levels.
    const float scaled = depth * (320.0f / view.viewDistance);
    // Converting a float outside the int32 range is undefined, so large values, infinity and NaN
    // return the maximum instead.
    if (!(scaled < 2147483520.0f)) return 0x7FFFFFFF;
    return int32_t(scaled);
}

// Relies on ascending distances, as the scan stops at the first one beyond the metric. With
// distances 0, 50 and 120, metric 49 gives level 0 and metric 50 gives level 1. The first level's
// own distance is not tested.
int32_t MeshInstance::levelForMetric(int32_t metric) const {
    int32_t i = firstLevel_ + 1;
    while (i < levelCount() && levels_[size_t(i)].distance <= metric) ++i;
    return i - 1;
}

bool MeshInstance::prepareFrame(const MeshViewDepth& view) {
    // The first view of a frame settles the level; later calls keep it until endFrame.
    if (preparedThisFrame_) return true;
    currentLevel_ = levelForMetric(distanceMetric(view));
    MeshInstanceLod& lod = *levels_[size_t(currentLevel_)].lod;
    if (!lod.mesh->isEmpty()) {
        int32_t effective = lightingLevel;
        if (effective <= 3 && lod.mesh->maxLightingLevel < effective) effective = lod.mesh->maxLightingLevel;
        if (effective == 0) {
            // Overwrites the stored ambient colour, which stays white until setAmbientLightLevel
            // is called again.
            ambient[0] = ambient[1] = ambient[2] = 255;
            ambientIntensity = 255;
        }
        lod.update();
    }
    preparedThisFrame_ = true;
    return true;
}

void MeshInstance::ambientPass() {
    queueCalls(nullptr);
    if (currentLevel_ < 0) return;
    for (auto& flare : levels_[size_t(currentLevel_)].lod->mesh->flares) flare->ambientPass(this);
}

void MeshInstance::attachLight(r_LightData* light) {
    queueCalls(light);
    attachedLight = light;
}

void MeshInstance::queueCalls(r_LightData* light) {
    if (currentLevel_ < 0) return;
    const MeshInstanceLod& lod = *levels_[size_t(currentLevel_)].lod;
    const TriMesh& mesh = *lod.mesh;
    u_Clock* clock = gClockSlots[kClockGame];
    const float time =
        clock ? float(u_Clock_seconds(*clock, int64_t(uint32_t(u_Clock_sample(kClockGame)) - createdAt))) : 0.0f;
    const uint8_t ambientWord[4] = {ambient[0], ambient[1], ambient[2], ambientIntensity};
    auto queue = [&](ShaderCallRecord& record, const float* transform, const uint32_t arrays[7]) {
        void* memory = frameArena.take(sizeof(TriMeshShaderCall));
        // When the arena has no room, the rest of this pass's calls are dropped.
        if (!memory) return false;
        auto* call = new (memory) TriMeshShaderCall(&record, transform, screenRect, arrays, ambientWord, time);
        if (light) renderqueue::queueLit(call, light);
        else renderqueue::queueAmbient(call);
        return true;
    };
    const ShaderCallList& skinned = mesh.physiqueCalls;
    if (skinned.buffer && lod.bufferA) {
        const ShaderCallRecord& first = skinned.records[0];
        // The vertex count, then buffer and offset pairs for positions, normals and texture
        // coordinates. The first two come from the buffer update just filled, the last from the
        // mesh's own buffer.
        const uint32_t arrays[7] = {first.vertexCount, lod.bufferA, 0, lod.bufferA, lod.normalOffset,
                                    skinned.buffer, uint32_t(first.texcoordOffset)};
        // Skinned positions already contain the bone transforms, so a transform is passed only
        // while skinning is off.
        const float* transform = skinning || submeshes.empty() || !submeshes[0] ? nullptr : submeshes[0]->forward;
        for (int32_t i = 0; i < skinned.callCount; ++i)
            if (!queue(skinned.records[i], transform, arrays)) return;
    }
    const ShaderCallList& rigid = mesh.drawCalls;
    if (rigid.buffer) {
        const ShaderCallRecord& first = rigid.records[0];
        const uint32_t arrays[7] = {first.vertexCount,  rigid.buffer, uint32_t(first.positionOffset), rigid.buffer,
                                    uint32_t(first.normalOffset), rigid.buffer, uint32_t(first.texcoordOffset)};
        for (int32_t i = 0; i < rigid.callCount; ++i) {
            // A call placed by a submesh the instance does not have is not drawn.
            const int32_t s = rigid.records[i].submesh;
            if (s < 0 || s >= numSubMeshes() || !submeshes[size_t(s)]) continue;
            if (!queue(rigid.records[i], submeshes[size_t(s)]->forward, arrays)) return;
        }
    }
}

void MeshInstance::endFrame() {
    // Clearing both the level and the prepared flag makes the next prepareFrame choose and skin
    // afresh.
    currentLevel_ = -1;
    preparedThisFrame_ = false;
    frameFlags[0] = frameFlags[1] = 0;
    screenRect = kEmptyRect;
    attachedLight = nullptr;
}
