#pragma once
// Stencil shadow volumes of the hardware kits, one routine for all of them:
// depth-fail counting into a stencil buffer cleared to 128, in one draw per
// part where the driver has per-face stencil operations and in two (back
// faces up, front faces down) where it has not. Two vertex programs push
// the caster away from the light: "shadow_volume_scale.vp1" far out,
// "shadow_volume_plane.vp1" onto a capping plane. A vertex with w = 1
// moves by local parameter 0's x (0 keeps the near cap in place, the full
// extrusion makes the far cap); one with w = 0 always moves the whole way.
// With "r_show_shadows" the volumes are drawn in colour instead: back faces
// blue, front faces red, near caps outlined yellow, far caps orange.
#include <cstdint>

struct r_LightData;
struct RenderShadowParams;

// What differs between the kits.
struct KitShadowSetup {
    uint32_t scaleProgram = 0;
    uint32_t planeProgram = 0;
    // Units 0 .. textureUnits - 1 get GL_TEXTURE_2D (and, with cubeMaps,
    // the cube-map target) switched off.
    int32_t textureUnits = 2;
    bool cubeMaps = false;
    // A fragment stage the kit's lit passes enable (GL_FRAGMENT_PROGRAM_ARB,
    // GL_FRAGMENT_SHADER_ATI, ...), switched off for the volumes; 0: none.
    uint32_t fragmentStage = 0;
};

class r_KitShadows {
public:
    // The extrusion of the scale program and of the plane program.
    static constexpr float kScaleExtrusion = 10000.0f;
    static constexpr float kPlaneExtrusion = 1.0f;

    // True when the driver has per-face stencil operations, so each part of
    // a volume is one draw with culling off.
    static bool onePass();

    // Stencil, colour and depth state for the light's volumes; true.
    bool begin(const KitShadowSetup& setup, r_LightData* light);
    // Counts one volume; nothing when its rectangle misses the light's, no
    // triangle faces away, the buffer manager refuses its vertices, or the
    // frame's memory cannot hold its sides (then with a log line).
    void draw(RenderShadowParams& params);
    // Culling back on, the vertex program off, the caches dropped.
    void end();

    // Volumes skipped since start because the frame's memory was used up.
    uint32_t skippedVolumes() const { return skipped_; }

private:
    bool scissorTo(const RenderShadowParams& params);
    void loadTransform(const float* transform);
    void bindProgram(uint32_t program);
    void drawCaps(uint32_t mode, float red, float green, float blue);
    // Forgets the loaded transform, the bound program and the array set.
    void dropCaches();

    KitShadowSetup setup_;
    r_LightData* light_ = nullptr;
    const float* loaded_ = nullptr;
    bool transformLoaded_ = false;
    float lightPosition_[3] = {0, 0, 0};  // in the loaded transform's space
    uint32_t boundProgram_ = 0;
    uint32_t cachedBuffer_ = 0;
    uint32_t cachedOffset_ = 0;
    uint32_t skipped_ = 0;
    bool skipping_ = false;
};

// The shadow state of the kit drawing now (one kit draws at a time).
r_KitShadows& kitShadows();
