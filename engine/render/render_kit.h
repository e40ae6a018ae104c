#pragma once
// The render-kit interface: one kit per class of graphics hardware turns the
// queued draws of a frame into GL passes. The installed kit is reached
// through `renderKit`.
//
// A frame drives the kit in this order: beginScene; beginDepthPass, drawDepth
// per opaque call as it is queued, endDepthPass; per light: beginShadows and,
// when it answered true, drawShadowVolume per caster and endShadows; then
// beginLight, drawLit, endLight; then per queued call its unlit,
// self-illumination and edge draws; endScene last. The depth pass writes
// depth only; each light adds its light onto the frame (blend one-one, or
// destination alpha and one under a light mask) within the light's scissor
// rectangle, and, when shadows were drawn, only where the stencil count is
// back at 128. Every pass start and end drops the loaded transform, so no
// transform outlives a pass.
#include <cstdint>

class s_Material;
class s_MaterialLayer;
struct ShaderCallInstance;
struct RenderShadowParams;
struct r_LightData;

class r_RenderKit {
public:
    r_RenderKit() = default;
    virtual ~r_RenderKit() = default;
    r_RenderKit(const r_RenderKit&) = delete;
    r_RenderKit& operator=(const r_RenderKit&) = delete;

    // A scene is about to be drawn / is finished.
    virtual void beginScene() = 0;
    virtual void endScene() = 0;
    // The kit's texture bookkeeping on or off; a change forgets the layers
    // bound per unit.
    virtual void setActive(bool enabled) = 0;
    // Unit 0 to 3 becomes current.
    virtual void selectTextureUnit(int32_t unit) = 0;
    // The layer's texture with its coordinate transform (or, for the cube
    // form, the texture only) on the current unit, unless already there.
    virtual void bindLayer(s_MaterialLayer* layer) = 0;
    virtual void bindLayerTexture(s_MaterialLayer* layer) = 0;
    // The call drawn with its material's own layers, after all lights.
    virtual void drawLayered(ShaderCallInstance* call) = 0;
    // Depth-only state (under r_show_overdraw the stencil counts every
    // fragment).
    virtual void beginDepthPass() = 0;
    // Called as the call is queued, inside its scissor; false when the
    // call was not drawn.
    virtual bool drawDepth(ShaderCallInstance* call) = 0;
    virtual void endDepthPass() = 0;
    // One light's additive pass: set-up, its calls grouped by material
    // (every chain the list holds is empty again afterwards), and
    // the end that restores colour writes and drops the scissor.
    virtual void beginLight(r_LightData* light) = 0;
    virtual void drawLit(s_Material** materials) = 0;
    virtual void endLight() = 0;
    // The call's self-illumination layer added, after all lights.
    virtual void drawSelfIllumination(ShaderCallInstance* call) = 0;
    // Stencil set-up for the light's volumes; false when the kit draws none.
    virtual bool beginShadows(r_LightData* light) = 0;
    // One volume counted into the stencil buffer.
    virtual void drawShadowVolume(RenderShadowParams* params) = 0;
    virtual void endShadows() = 0;
    // The call's triangles as lines in that colour, in front of everything.
    virtual void drawEdges(ShaderCallInstance* call, float red, float green, float blue) = 0;

protected:
    const float* currentTransform_ = nullptr;  // the current call's transform, none at start
    intptr_t loadedTransform_ = -1;            // the transform last loaded into GL
};

// The installed kit, null while none is.
extern r_RenderKit* renderKit;
