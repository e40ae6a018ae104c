/*
 * Declares the default kit and the state it shares with kits derived from it: the on flag, the
 * selected unit and two small caches. Derived kits override single passes, such as the shadow
 * calls, and inherit the rest. The fields are protected so that those kits can work with the same
 * caches.
 */
#pragma once
// The default render kit: fixed-function GL with multitexture, for any
// driver the other kits do not fit.
#include "engine/render/render_kit.h"

class r_GLRenderKit : public r_RenderKit {
public:
    r_GLRenderKit() = default;

    void beginScene() override;
    void endScene() override;
    void setActive(bool enabled) override;
    void selectTextureUnit(int32_t unit) override;
    void bindLayer(s_MaterialLayer* layer) override;
    void bindLayerTexture(s_MaterialLayer* layer) override;
    void drawLayered(ShaderCallInstance* call) override;
    void beginDepthPass(bool stencil) override;
    void drawDepth(ShaderCallInstance* call) override;
    void endDepthPass() override;
    void beginLight(r_LightData* light) override;
    void drawLit(s_Material** materials) override;
    void endLight() override;
    void drawSelfIllumination(ShaderCallInstance* call) override;
    bool beginShadows(r_LightData* light) override;
    void drawShadowVolume(RenderShadowParams* params) override;
    void endShadows() override;
    void drawEdges(ShaderCallInstance* call, float red, float green, float blue) override;

protected:
    // Written by setActive alone in this class, which compares against it to spot a real change.
    bool enabled_ = false;
    int32_t unit_ = 0;
    // A null slot means nothing is remembered; setActive nulls all four on each switch.
    s_MaterialLayer* layerCache_[4] = {nullptr, nullptr, nullptr, nullptr};
    uint32_t arrayCache_[3] = {0, 0, 0};
};
