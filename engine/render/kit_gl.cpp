/*
 * Tracks the little GL state the default kit owns: whether it is in use, which texture unit is
 * selected and what its layer cache holds. beginScene goes through setActive, so the first scene
 * switches the kit on and later ones find it on already, as endScene does not switch it off. The
 * drawing passes are stamped out by one macro and touch none of that state.
 */
#include "engine/render/kit_gl.h"

#include "engine/render/gl_table.h"
#include "vorn2/runtime.h"

r_RenderKit* renderKit = nullptr;

namespace {

// The scene passes reach a kit once scenes are drawn; until then each says
// so once in the log.
void notYet(bool& said, const char* what) {
    if (said) return;
    said = true;
    slog("^1render kit: %s is not built yet", what);
}

}  // namespace

void r_GLRenderKit::beginScene() { setActive(true); }

void r_GLRenderKit::endScene() {}

void r_GLRenderKit::setActive(bool enabled) {
    // Without this early return each beginScene would throw the layer cache away, even though
    // nothing had changed.
    if (enabled == enabled_) return;
    enabled_ = enabled;
    // Cleared on switching off as well as on, so no entry outlives a change of kit.
    for (s_MaterialLayer*& layer : layerCache_) layer = nullptr;
    if (enabled) selectTextureUnit(0);
}

void r_GLRenderKit::selectTextureUnit(int32_t unit) {
    unit_ = unit;
    if (vgl->glActiveTextureARB) vgl->glActiveTextureARB(GLenum(GL_TEXTURE0_ARB + unit));
}

// For void functions `result` is left empty and the last line becomes a bare return.
#define VGL_KIT_NOT_YET(signature, what, result) \
    signature {                                  \
        static bool said = false;                \
        notYet(said, what);                      \
        return result;                           \
    }

VGL_KIT_NOT_YET(void r_GLRenderKit::bindLayer(s_MaterialLayer*), "layer binding", )
VGL_KIT_NOT_YET(void r_GLRenderKit::bindLayerTexture(s_MaterialLayer*), "cube layer binding", )
VGL_KIT_NOT_YET(void r_GLRenderKit::drawLayered(ShaderCallInstance*), "the unlit pass", )
VGL_KIT_NOT_YET(void r_GLRenderKit::beginDepthPass(bool), "the depth pass", )
VGL_KIT_NOT_YET(void r_GLRenderKit::drawDepth(ShaderCallInstance*), "the depth pass", )
VGL_KIT_NOT_YET(void r_GLRenderKit::endDepthPass(), "the depth pass", )
VGL_KIT_NOT_YET(void r_GLRenderKit::beginLight(r_LightData*), "the lit pass", )
VGL_KIT_NOT_YET(void r_GLRenderKit::drawLit(s_Material**), "the lit pass", )
VGL_KIT_NOT_YET(void r_GLRenderKit::endLight(), "the lit pass", )
VGL_KIT_NOT_YET(void r_GLRenderKit::drawSelfIllumination(ShaderCallInstance*), "self-illumination", )
VGL_KIT_NOT_YET(bool r_GLRenderKit::beginShadows(r_LightData*), "shadow volumes", false)
VGL_KIT_NOT_YET(void r_GLRenderKit::drawShadowVolume(RenderShadowParams*), "shadow volumes", )
VGL_KIT_NOT_YET(void r_GLRenderKit::endShadows(), "shadow volumes", )
VGL_KIT_NOT_YET(void r_GLRenderKit::drawEdges(ShaderCallInstance*, float, float, float), "the edge overlay", )
