#pragma once
// The render-kit interface: one kit per class of graphics hardware turns the
// queued draws of a frame into GL passes. The installed kit is reached
// through `renderKit`.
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

    virtual void beginFrame() = 0;
    virtual void endLighting() = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual void selectTextureUnit(int32_t unit) = 0;
    virtual void bindLayer(s_MaterialLayer* layer) = 0;
    virtual void bindLayerCube(s_MaterialLayer* layer) = 0;
    virtual void drawUnlit(ShaderCallInstance* call) = 0;
    virtual void beginDepthPass(bool stencil) = 0;
    virtual void drawDepth(ShaderCallInstance* call) = 0;
    virtual void endDepthPass() = 0;
    virtual void beginLight(r_LightData* light) = 0;
    virtual void drawLitCalls(s_Material** materials) = 0;
    virtual void endLight() = 0;
    virtual void drawSelfIllum(ShaderCallInstance* call) = 0;
    virtual bool beginShadows(r_LightData* light) = 0;
    virtual void drawShadowVolume(RenderShadowParams* params) = 0;
    virtual void endShadows() = 0;
    virtual void drawWireframe(ShaderCallInstance* call, float red, float green, float blue) = 0;

protected:
    const float* currentTransform_ = nullptr;  // the current call's transform, none at start
    intptr_t loadedTransform_ = -1;            // the transform last loaded into GL
};

// The installed kit, null while none is.
extern r_RenderKit* renderKit;
