#pragma once
// Shadow volumes of a level's fixed casters for one light. A caster gets a
// volume only when its shadow region reaches something the light lights
// this frame in a room the camera sees; the volume is then cut to those
// receivers' screen rectangle and closed at a plane near them. A light
// inside a caster's box, or a caster whose region cannot be bounded, gets
// a plain volume over the light's whole region. Volumes live in the frame
// arena and draw as one caster record handed to the render kit.
#include <cstdint>

#include "engine/scene/shader_call.h"

class SSScene;
class v_Room;
struct SSCaster;
struct SSSubmesh;
struct RenderShadowParams;

class SSShadowVolume final : public ShadowVolumeInstance {
public:
    // The none markers: a first plane component of 3.37e38, x0 = 32767.
    static constexpr float kNoPlane = 3.37e38f;

    // `transform` is a forward transform followed by its reverse, or null
    // for an untransformed room; plane and rect may be null (none).
    SSShadowVolume(SSSubmesh* submesh, const SSCaster* caster, const float* transform, const float* plane,
                   const ScreenRect* rect, bool nearCap, bool farCap);

    void draw(r_LightData* light) override;
    const ScreenRect* screenRect() const override { return rect_.x0 == 32767 ? nullptr : &rect_; }
    const float* clipPlane() const { return plane_[0] == kNoPlane ? nullptr : plane_; }
    // The record `draw` hands to the kit; false when the caster's shadow
    // call is not in its list.
    bool fill(RenderShadowParams& p, r_LightData* light) const;

private:
    SSSubmesh* submesh_;
    const SSCaster* caster_;
    const float* transform_;
    float plane_[4];
    ScreenRect rect_;
    uint8_t nearCap_, farCap_;
};

// The part of the light's cube of reach (centre `light`, half side
// `radius`) that `box` can shadow: per axis, cut at the box's far side
// from the light.
void lightShadowBox(float* out, const float* light, float radius, const float* box);

// What the light lights in a room this frame, as a world box; false when
// it lights nothing there.
using RoomLitBox = bool (*)(void* user, const SSScene& scene, const r_LightData& light, const v_Room& room,
                            float* box);
// The static groups the light collected in the room (the scene adds its
// lit mesh instances through a RoomLitBox of its own).
bool staticLitBox(void* user, const SSScene& scene, const r_LightData& light, const v_Room& room, float* box);

// Queues the volumes of the room's casters for the light and answers how
// many were queued; none while "r_render_shadows" or "r_render_ss" is off.
// A volume the frame's memory cannot hold is left out with a log line.
int32_t queueStaticShadowVolumes(SSScene& scene, r_LightData& light, v_Room& room, RoomLitBox litBox = staticLitBox,
                                 void* user = nullptr);
