// The per-pixel light passes of the register-combiner and ATI
// fragment-shader kits: an optional filter pass that writes the light's
// filter into destination alpha, then the lit materials in five groups
// (specular with gloss in the normal map's alpha, specular with and
// without a normal map, diffuse with and without), each group with one
// vertex program and one fragment set-up.
#include <vector>

#include "engine/render/buffer_manager.h"
#include "engine/render/gl_table.h"
#include "engine/kits/kit_arbfp.h"
#include "engine/kits/kit_lit_calls.h"
#include "engine/kits/kit_nv_lighting.h"
#include "engine/render/material.h"
#include "engine/render/material_layer.h"
#include "engine/render/renderer_state.h"
#include "engine/kits/spot_projection.h"
#include "engine/scene/light_data.h"
#include "engine/scene/render_view.h"
#include "engine/scene/shader_call.h"
#include "engine/scene/shader_call_list.h"
#include "engine/scene/transform.h"

namespace {

constexpr uint32_t kSelfIllumApply = 0x10044;

// The world point in the space of a call's transform record (object to
// world, then world to object); unchanged for none.
void toObjectSpace(const float* transform, const float* world, float* out) {
    // A record holds two matrices of twelve floats each, so + 12 steps over object-to-world to
    // world-to-object.
    if (transform)
        transformPoint(transform + 12, world, out);
    else
        out[0] = world[0], out[1] = world[1], out[2] = world[2];
    // With w at 1 the result can go straight to a four-component program parameter; out must
    // therefore have room for four floats.
    out[3] = 1.0f;
}

s_MaterialLayer* firstLayer(const s_Material* m) { return m->layers.empty() ? nullptr : m->layers.front(); }

// Five groups, in set order; kept between lights for their storage.
std::vector<s_Material*> gGroups[5];

}  // namespace

void r_NVLightingKit::beginScene() {
    // The buffer manager's frame encloses the scene: it opens before the base class starts and
    // closes in endScene after the base class has finished.
    if (bufferManager) bufferManager->beginFrame();
    r_GLRenderKit::beginScene();
    dropTransforms();
}

void r_NVLightingKit::endScene() {
    light_ = nullptr;
    lightFilter_ = nullptr;
    dropTransforms();
    vgl->glDisable(GL_VERTEX_PROGRAM_ARB);
    enableFragmentStage(false);
    r_GLRenderKit::endScene();
    if (bufferManager) bufferManager->endFrame();
}

void r_NVLightingKit::setActive(bool enabled) {
    if (enabled == enabled_) return;
    r_GLRenderKit::setActive(enabled);
    // What the driver has bound may not match the caches after a switch in either direction, so
    // the next light pass binds its program and calls its set-up again.
    forgetFragmentState();
    dropTransforms();
    if (bufferManager) bufferManager->setEnabled(enabled);
}

void r_NVLightingKit::drawLayered(ShaderCallInstance* call) {
    if (vgl->glClientActiveTextureARB) vgl->glClientActiveTextureARB(GL_TEXTURE0_ARB);
    selectTextureUnit(0);
    vgl->glEnable(GL_TEXTURE_2D);
    vgl->glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    r_GLRenderKit::drawLayered(call);
    // The base draw may have left another unit selected, so unit 0 is chosen again before its
    // texture target is switched off.
    selectTextureUnit(0);
    vgl->glDisable(GL_TEXTURE_2D);
    clientTexcoords(0, false);
}

void r_NVLightingKit::beginLight(r_LightData* light) {
    // When the light state is refused nothing is enabled, neither the vertex programs nor the
    // fragment stage.
    if (!beginLightState(light)) return;
    // The fragment-program kit's fall-off, worked out per vertex here.
    float attenuation[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (light->light) r_R300RenderKit::attenuationVector(*light->light, attenuation);
    // Environment parameters are shared by all vertex programs, so one upload serves the filter
    // and the groups of this light. Slot 0 holds the fall-off for the whole light; slots 1 and 2
    // hold the light and eye positions and change with the transform.
    vgl->glProgramEnvParameter4fvARB(GL_VERTEX_PROGRAM_ARB, 0, attenuation);
    vgl->glEnable(GL_VERTEX_PROGRAM_ARB);
    enableFragmentStage(true);
    tangentArrays(true);
}

void r_NVLightingKit::endLight() {
    vgl->glDisable(GL_VERTEX_PROGRAM_ARB);
    enableFragmentStage(false);
    tangentArrays(false);
    endLightState();
}

void r_NVLightingKit::drawLit(s_Material** materials) {
    // The filter callback runs only when the light has a filter. The parameter type fixes gGroups
    // at exactly kLitClassCount vectors, so a change in the number of classes stops the build
    // here.
    drawLitClasses(
        materials, gGroups, [&] { drawFilter(materials); },
        [&](const std::vector<s_Material*>& group, LitClass c) { drawGroup(group, c); });
}

void r_NVLightingKit::drawFilter(s_Material** materials) {
    dropTransforms();
    // Unit 0 has to be the active one for the projection as well as the texture, because
    // GL_TEXTURE matrix calls act on the active unit.
    selectTextureUnit(0);
    bindLayerTexture(lightFilter_);
    bindVertexProgram(kIllumMask);
    const Light* l = light_ ? light_->light : nullptr;
    // A cone angle of exactly 0 means a point light; with any other angle the spot set-up is used.
    const bool spot = l && l->coneAngle != 0.0f;
    useFragmentSetup(spot ? kSpotFilter : kPointFilter);
    drawFilterCalls(materials, false, [&](const float* transform) {
        // The order matters: this call leaves lightPosition_ in object space, and
        // loadFilterProjection passes that value on.
        objectLightPosition(transform);
        loadFilterProjection(transform);
    });
}

void r_NVLightingKit::objectLightPosition(const float* transform) {
    const float* world = light_ && light_->light ? light_->light->position() : lightPosition_;
    // Copied first because world may point at lightPosition_, which is also where the result is
    // written.
    const float at[3] = {world[0], world[1], world[2]};
    toObjectSpace(transform, at, lightPosition_);
    vgl->glProgramEnvParameter4fvARB(GL_VERTEX_PROGRAM_ARB, 1, lightPosition_);
}

void r_NVLightingKit::loadFilterProjection(const float* transform) {
    vgl->glMatrixMode(GL_TEXTURE);
    vgl->glLoadIdentity();
    multLightFilterProjection(light_ ? light_->light : nullptr, lightPosition_, transform);
    // Later matrix calls that expect the modelview matrix would otherwise change unit 0's texture
    // matrix.
    vgl->glMatrixMode(GL_MODELVIEW);
}

void r_NVLightingKit::drawGroup(const std::vector<s_Material*>& group, LitClass c) {
    // Indexed by LitClass, so the entries must keep the order of that enum. One vertex program
    // serves the specular classes and another the diffuse ones; the normal map changes only the
    // fragment set-up.
    const FragmentSetup setups[kLitClassCount] = {kBumpDiffAlphaSpec, kBumpDiffSpec, kDiffSpec, kBumpDiffuse,
                                                  kDiffuse};
    const bool specular = specularClass(c);
    bindVertexProgram(specular ? kDiffSpecVP : kDiffuseVP);
    useFragmentSetup(setups[c]);
    drawLitClass(
        group, c, cubeMap_ ? firstLayer(cubeMap_) : nullptr,
        [&](s_Material* m) {
            if (specular) setSpecularGloss(m->glossiness);
        },
        [&](const float* transform) {
            objectLightPosition(transform);
            if (specular) {
                float eye[4];
                // The eye, read nine floats past forward, is needed in object space like the
                // light, so it is converted again for each new transform. The diffuse groups leave
                // slot 2 alone.
                toObjectSpace(transform, renderView.forward + 9, eye);
                vgl->glProgramEnvParameter4fvARB(GL_VERTEX_PROGRAM_ARB, 2, eye);
            }
        });
}

void r_NVLightingKit::drawSelfIllumination(ShaderCallInstance* call) {
    if (!call || !call->record) return;
    setShadingTime(call);
    currentTransform_ = call->transform();
    // Leaving here is still free of clean-up, as no program or array has been switched on yet.
    if (!readStreams(call)) return;
    beforeSelfIllumination();
    bindVertexProgram(kSelfIllum);
    vgl->glEnable(GL_VERTEX_PROGRAM_ARB);
    // Recorded by hand because the matrix is loaded through renderView here; the next comparison
    // with loadedTransform_ relies on it.
    loadedTransform_ = reinterpret_cast<intptr_t>(currentTransform_);
    renderView.loadProjection(true, currentTransform_);
    const s_Material* material = call->record->material;
    s_MaterialLayer* layer = material ? material->selfIllumLayer : nullptr;
    // Without a layer or positions nothing is drawn, yet the clean-up at the end still runs, since
    // the vertex program is already enabled.
    if (layer && setPositionArray()) {
        if (vgl->glClientActiveTextureARB) vgl->glClientActiveTextureARB(GL_TEXTURE0_ARB);
        selectTextureUnit(0);
        vgl->glDisable(GL_BLEND);
        r_StreamState& block = rcore::state().block;
        call->getAmbient(block.defaultColour);
        // With the stream pointers cleared, the layer cannot pick up arrays from an earlier draw
        // and has the call's ambient as the default colour.
        block.positions = nullptr;
        block.texCoords0 = block.texCoords1 = nullptr;
        block.normals = nullptr;
        block.colours = nullptr;
        layer->apply(kSelfIllumApply);
        layerCache_[0] = nullptr;  // the layer bound its own texture
        vgl->glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        if (setTexcoordArray(0)) {
            vgl->glEnable(GL_TEXTURE_2D);
            // The filter pass leaves alpha writes masked off, so all four channels are opened
            // here. Depth stays read-only.
            vgl->glColorMask(1, 1, 1, 1);
            vgl->glDepthMask(GL_FALSE);
            drawCounted(call);
        }
    }
    vgl->glDisable(GL_VERTEX_PROGRAM_ARB);
    selectTextureUnit(0);
    vgl->glDisable(GL_TEXTURE_2D);
    clientTexcoords(0, false);
}
