#pragma once
// A render kit whose every slot does nothing, for tests that watch only a
// few slots: they override those.
#include "engine/render/render_kit.h"

class QuietRenderKit : public r_RenderKit {
public:
    void beginScene() override {}
    void endScene() override {}
    void setActive(bool) override {}
    void selectTextureUnit(int32_t) override {}
    void bindLayer(s_MaterialLayer*) override {}
    void bindLayerTexture(s_MaterialLayer*) override {}
    void drawLayered(ShaderCallInstance*) override {}
    void beginDepthPass() override {}
    bool drawDepth(ShaderCallInstance*) override { return false; }
    void endDepthPass() override {}
    void beginLight(r_LightData*) override {}
    void drawLit(s_Material**) override {}
    void endLight() override {}
    void drawSelfIllumination(ShaderCallInstance*) override {}
    bool beginShadows(r_LightData*) override { return false; }
    void drawShadowVolume(RenderShadowParams*) override {}
    void endShadows() override {}
    void drawEdges(ShaderCallInstance*, float, float, float) override {}
};
