#pragma once
// A mesh instance's shadow volume for one light: made in the frame arena
// when the scene asks the instance for its shadows, queued for the light,
// and drawn when the render queue flushes that light, as one caster record
// per edge group handed to the render kit. Skinned geometry casts from its
// first physique edge group with the face planes of this frame; rigid
// geometry from every shadow edge group, with the caster list's extruded
// copies and the submesh's transform.
#include <cstdint>

#include "engine/scene/shader_call.h"

struct MeshInstanceLod;
class MeshInstance;
struct RenderShadowParams;
struct ShadowEdgeGroup;

class TriMeshShadowVolume final : public ShadowVolumeInstance {
public:
    // The none markers: a first plane component of 3.37e38, x0 = 32767.
    static constexpr float kNoPlane = 3.37e38f;

    TriMeshShadowVolume(MeshInstanceLod* lod, const float* plane, const ScreenRect* rect, bool nearCap,
                        bool farCap);

    void draw(r_LightData* light) override;
    const ScreenRect* screenRect() const override { return rect_.x0 == 32767 ? nullptr : &rect_; }
    const float* clipPlane() const { return plane_[0] == kNoPlane ? nullptr : plane_; }

    // The records `draw` hands to the kit: false for a group the level
    // cannot cast from (not skinned yet, planes or submesh missing).
    bool fillSkinned(RenderShadowParams& p, const ShadowEdgeGroup& group, r_LightData* light) const;
    bool fillRigid(RenderShadowParams& p, const ShadowEdgeGroup& group, r_LightData* light) const;

private:
    void fillCommon(RenderShadowParams& p, const ShadowEdgeGroup& group, r_LightData* light) const;

    MeshInstanceLod* lod_;
    float plane_[4];
    ScreenRect rect_;
    uint8_t nearCap_, farCap_;
};

// Makes the level's volume in the frame arena and queues it for the light;
// false when nothing was queued (no frame memory, with a log line).
bool queueMeshShadowVolume(MeshInstanceLod& lod, r_LightData* light, const float* plane, const ScreenRect* rect,
                           bool nearCap, bool farCap);
// The same for the instance's level of this frame; nothing while none is
// chosen.
bool meshShadowPass(MeshInstance& instance, r_LightData* light, const float* plane, const ScreenRect* rect,
                    bool nearCap, bool farCap);
