// The fragment-program kit's frame and light passes: per light the filter
// into destination alpha, then the materials in five lighting classes, each
// class with its vertex program and fragment state set once; the
// self-illumination draw and the edge overlay after all lights.
#include <cmath>

#include "engine/render/buffer_manager.h"
#include "engine/render/gl_table.h"
#include "engine/kits/kit_arbfp.h"
#include "engine/kits/kit_lit_calls.h"
#include "engine/render/material.h"
#include "engine/render/material_layer.h"
#include "engine/render/renderer_state.h"
#include "engine/kits/spot_projection.h"
#include "engine/scene/light_data.h"
#include "engine/scene/render_view.h"
#include "engine/scene/shader_call.h"
#include "engine/scene/shader_call_list.h"
#include "engine/scene/transform.h"

// Elements 1 and 3 select the falloff, and exactly one of them is 1 for a light with reach. With
// radius 200, k is 1/40000 = 0.000025, so mode 1 gives (0.000025, 1, -5, 0) and any other mode
// (0.000025, 0, -5, 1).
void r_R300RenderKit::attenuationVector(const Light& light, float out[4]) {
    const float range = light.radius;
    // A negative range also ends up as 0 here. A range of 1e-20 would need a k of about 1e40,
    // beyond a float, and the finite test below catches it.
    const float k = range > 0.0f ? 1.0f / (range * range) : 0.0f;
    // A light without reach (range 0, or so small that 1/range^2 is not a
    // float) lights nothing.
    if (!(k > 0.0f) || !std::isfinite(k)) {
        out[0] = out[1] = out[2] = out[3] = 0.0f;
        return;
    }
    // Mode 1 falls off exponentially; 0 and every other mode, whose
    // parameters a light sets for itself, fall off with the square.
    const bool exponential = light.attenuation == 1;
    out[0] = k;
    out[1] = exponential ? 1.0f : 0.0f;
    out[2] = -5.0f;
    out[3] = exponential ? 0.0f : 1.0f;
}

void r_R300RenderKit::beginScene() {
    if (bufferManager) bufferManager->beginFrame();
    setActive(true);
    // Repeated here because setActive returns early, dropping nothing, when the kit is already
    // enabled.
    dropTransforms();
}

void r_R300RenderKit::endScene() {
    light_ = nullptr;
    lightFilter_ = nullptr;
    dropTransforms();
    vgl->glDisable(GL_VERTEX_PROGRAM_ARB);
    vgl->glDisable(GL_FRAGMENT_PROGRAM_ARB);
    setActive(false);
    if (bufferManager) bufferManager->endFrame();
}

void r_R300RenderKit::setActive(bool enabled) {
    if (enabled == enabled_) return;
    r_GLRenderKit::setActive(enabled);
    // Other code may bind programs while the kit is inactive. 0 and -1 match no loaded program or
    // state, so the next use of either binds again.
    boundVertexProgram_ = 0;
    fragmentState_ = -1;
    dropTransforms();
    if (bufferManager) bufferManager->setEnabled(enabled);
}

void r_R300RenderKit::useVertexProgram(VertexProgram which) {
    const uint32_t program = vertexPrograms_[which];
    if (program == boundVertexProgram_) return;
    boundVertexProgram_ = program;
    vgl->glBindProgramARB(GL_VERTEX_PROGRAM_ARB, program);
}

void r_R300RenderKit::useFragmentState(FragmentState state) {
    // Compares the state, not the program name, because the list also carries texture enables.
    // Setting fragmentState_ to -1 therefore replays the list even if its program is still bound.
    if (state == fragmentState_) return;
    fragmentState_ = state;
    if (fragmentLists_[state]) vgl->glCallList(fragmentLists_[state]);
}

s_MaterialLayer* r_R300RenderKit::cubeLayer() const {
    return cubeMap_ && !cubeMap_->layers.empty() ? cubeMap_->layers.front() : nullptr;
}

void r_R300RenderKit::beginLight(r_LightData* light) {
    lightFilter_ = nullptr;
    if (!beginLightState(light)) return;
    // The shadow pass before binds programs and switches units of its own.
    boundVertexProgram_ = 0;
    fragmentState_ = -1;
    // Without a light record the vector stays zero, the same value attenuationVector gives a light
    // without reach.
    float attenuation[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (light->light) attenuationVector(*light->light, attenuation);
    // Environment parameters are shared by all programs of the target, so one write per light
    // serves the mask, diffuse and specular vertex programs alike.
    vgl->glProgramEnvParameter4fvARB(GL_VERTEX_PROGRAM_ARB, 0, attenuation);
    vgl->glEnable(GL_VERTEX_PROGRAM_ARB);
    vgl->glEnable(GL_FRAGMENT_PROGRAM_ARB);
    tangentArrays(true);
    dropTransforms();
}

// The transform holds its inverse 12 floats in, which takes world points into object space: for an
// object moved by (100, 0, 0), a light at (150, 0, 0) becomes (50, 0, 0). A null transform means
// the vertices are already in world space, and both positions go out unchanged.
void r_R300RenderKit::writeLightParameters(const float* transform, bool eye) {
    float light[4] = {lightPosition_[0], lightPosition_[1], lightPosition_[2], 1.0f};
    float view[4] = {renderView.forward[9], renderView.forward[10], renderView.forward[11], 1.0f};
    if (transform) {
        const float* reverse = transform + 12;
        transformPoint(reverse, lightPosition_, light);
        // A copy, because view is also the output and transformPoint would otherwise read and
        // write the same array.
        const float eyeWorld[3] = {view[0], view[1], view[2]};
        transformPoint(reverse, eyeWorld, view);
    }
    vgl->glProgramEnvParameter4fvARB(GL_VERTEX_PROGRAM_ARB, 1, light);
    if (eye) vgl->glProgramEnvParameter4fvARB(GL_VERTEX_PROGRAM_ARB, 2, view);
}

void r_R300RenderKit::drawClass(const std::vector<s_Material*>& materials, LitClass c) {
    // Indexed by LitClass, so a change to that enum's order must be repeated here.
    const FragmentState states[kLitClassCount] = {kBumpDiffAlphaSpec, kBumpDiffSpec, kDiffSpec, kBumpDiffuse,
                                                  kDiffuse};
    const bool specular = specularClass(c);
    useVertexProgram(specular ? kDiffSpecVP : kDiffuseVP);
    useFragmentState(states[c]);
    // The glossiness is a local parameter and belongs to whichever fragment program is bound, so
    // useFragmentState has to come before this call. Only specular classes take it, and only they
    // get the eye position.
    drawLitClass(
        materials, c, cubeLayer(),
        [&](s_Material* material) {
            if (specular)
                vgl->glProgramLocalParameter4fARB(GL_FRAGMENT_PROGRAM_ARB, 0, material->glossiness, 0.0f, 0.0f, 0.0f);
        },
        [&](const float* transform) { writeLightParameters(transform, specular); });
}

void r_R300RenderKit::loadMaskProjection(const float* transform) {
    const Light* light = light_ ? light_->light : nullptr;
    selectTextureUnit(0);
    vgl->glMatrixMode(GL_TEXTURE);
    // Clears the projection left by the previous transform; without a light the identity stays.
    vgl->glLoadIdentity();
    if (!light) return;
    float at[3] = {lightPosition_[0], lightPosition_[1], lightPosition_[2]};
    if (transform) transformPoint(transform + 12, lightPosition_, at);
    multLightFilterProjection(light, at, transform);
}

void r_R300RenderKit::drawMask(s_Material** materials) {
    dropTransforms();
    clearArrayCache();
    selectTextureUnit(0);
    bindLayerTexture(lightFilter_);
    useVertexProgram(kIllumMask);
    // Any non-zero cone angle makes the light a spot; the choice changes only the fragment state,
    // as both kinds share the kIllumMask vertex program.
    const bool spot = light_ && light_->light && light_->light->coneAngle != 0.0f;
    useFragmentState(spot ? kIllumMaskSpot : kIllumMaskPoint);
    // The projection depends on the object's transform, so it is handed over as a callback instead
    // of being loaded once for the light.
    drawFilterCalls(materials, true, [&](const float* transform) { loadMaskProjection(transform); });
    // The texture matrix of unit 0 holds the projection, not the layer's.
    layerCache_[0] = nullptr;
}

// The mask is a callback so that drawLitClasses can place it ahead of the class draws, which rely
// on the filter in destination alpha. classes_ is passed in to reuse its storage from light to
// light.
void r_R300RenderKit::drawLit(s_Material** materials) {
    drawLitClasses(
        materials, classes_, [&] { drawMask(materials); },
        [&](const std::vector<s_Material*>& group, LitClass c) { drawClass(group, c); });
    if (!materials) return;
    clearArrayCache();
    dropTransforms();
}

void r_R300RenderKit::texturesOff() {
    // Counts down so that unit 0 is the one left selected for the draws that follow.
    for (int32_t unit = 3; unit >= 0; --unit) {
        selectTextureUnit(unit);
        vgl->glDisable(GL_TEXTURE_2D);
        vgl->glDisable(GL_TEXTURE_CUBE_MAP_ARB);
    }
    // The enables no longer match any list, so the next useFragmentState must replay its list even
    // for the same state.
    fragmentState_ = -1;
}

void r_R300RenderKit::endLight() {
    vgl->glDisable(GL_VERTEX_PROGRAM_ARB);
    vgl->glDisable(GL_FRAGMENT_PROGRAM_ARB);
    tangentArrays(false);
    // The fragment states' enables would reach the fixed-function draws
    // after the lights.
    texturesOff();
    endLightState();
}

void r_R300RenderKit::drawSelfIllumination(ShaderCallInstance* call) {
    if (!call || !call->record || !call->record->material) return;
    s_MaterialLayer* layer = call->record->material->selfIllumLayer;
    r_StreamState& block = rcore::state().block;
    // Set before bindLayer, so the layer is bound with the clock its material asks for: the
    // object's own time under kObjectTime, otherwise the frame's.
    block.materialTime = (call->record->materialFlags & s_Material::kObjectTime) ? block.objectTime : block.frameTime;
    currentTransform_ = call->transform();
    if (!layer || !readStreams(call)) return;
    loadTransform(currentTransform_);
    if (!setPositionArray()) return;
    clientTexcoords(0, true);
    if (!setTexcoordArray(0)) {
        // Undoes the enable above, so a call without texture coordinates leaves the client array
        // off.
        clientTexcoords(0, false);
        return;
    }
    // With the fragment program off, the GL_REPLACE environment set below decides the colour: the
    // layer's texel as it is.
    vgl->glDisable(GL_FRAGMENT_PROGRAM_ARB);
    vgl->glEnable(GL_VERTEX_PROGRAM_ARB);
    useVertexProgram(kSelfIllum);
    // Has to precede the GL_TEXTURE_2D enable below, which it would otherwise switch off again.
    texturesOff();
    selectTextureUnit(0);
    bindLayer(layer);
    vgl->glEnable(GL_TEXTURE_2D);
    vgl->glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    // Unlike the additive light passes, this draw overwrites the pixel, and it leaves the depth
    // buffer untouched.
    vgl->glDisable(GL_BLEND);
    vgl->glColorMask(1, 1, 1, 1);
    vgl->glDepthMask(GL_FALSE);
    drawCounted(call);
    vgl->glDisable(GL_VERTEX_PROGRAM_ARB);
    selectTextureUnit(0);
    vgl->glDisable(GL_TEXTURE_2D);
    clientTexcoords(0, false);
}

void r_R300RenderKit::drawEdges(ShaderCallInstance* call, float red, float green, float blue) {
    // Keeps leftover textures from colouring the lines. Neither program is switched off here, as
    // endLight and a completed self-illumination draw both leave them disabled.
    texturesOff();
    drawLines(call, red, green, blue);
}
