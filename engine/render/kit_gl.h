#pragma once
// The default render kit: fixed-function GL with multitexture, for any
// driver the other kits do not fit.
#include "engine/render/render_kit.h"

class r_GLRenderKit : public r_RenderKit {
public:
    r_GLRenderKit() = default;

    void beginFrame() override;
    void endLighting() override;
    void setEnabled(bool enabled) override;
    void selectTextureUnit(int32_t unit) override;
    void bindLayer(s_MaterialLayer* layer) override;
    void bindLayerCube(s_MaterialLayer* layer) override;
    void drawUnlit(ShaderCallInstance* call) override;
    void beginDepthPass(bool stencil) override;
    void drawDepth(ShaderCallInstance* call) override;
    void endDepthPass() override;
    void beginLight(r_LightData* light) override;
    void drawLitCalls(s_Material** materials) override;
    void endLight() override;
    void drawSelfIllum(ShaderCallInstance* call) override;
    bool beginShadows(r_LightData* light) override;
    void drawShadowVolume(RenderShadowParams* params) override;
    void endShadows() override;
    void drawWireframe(ShaderCallInstance* call, float red, float green, float blue) override;

protected:
    bool enabled_ = false;
    int32_t unit_ = 0;
    s_MaterialLayer* layerCache_[4] = {nullptr, nullptr, nullptr, nullptr};
    uint32_t arrayCache_[3] = {0, 0, 0};
};
