// The GL kit's bookkeeping shared with the hardware kits (texture units,
// transforms, streams, the light scissor), the helpers of the per-pixel
// kits and its depth pass.
#include "engine/kits/kit_gl.h"

#include "engine/render/buffer_manager.h"
#include "engine/render/gl_table.h"
#include "engine/render/material.h"
#include "engine/render/material_layer.h"
#include "engine/render/normal_cube.h"
#include "engine/render/renderer.h"
#include "engine/render/renderer_state.h"
#include "engine/render/shared/pixmap.h"
#include "engine/render/texture_factory.h"
#include "engine/render/texture_slots.h"
#include "engine/scene/render_view.h"
#include "engine/render/scene_params.h"
#include "engine/scene/shader_call.h"
#include "engine/scene/shader_call_list.h"

// Tracks what GL currently has bound or loaded, so that the kits can skip repeated texture binds
// and matrix loads. A draw goes through one path: readStreams fills streams_ from the call,
// loadTransform loads its matrix, the array setters hand streams_ to the buffer manager, and
// drawCounted issues the runs. unit_ picks the layerCache_ slot that binds use, so a unit must be
// selected before a layer is bound. The depth pass runs as beginDepthPass, drawDepth per call,
// endDepthPass, and forgets the transforms at both ends.
r_RenderKit* renderKit = nullptr;

namespace {

constexpr int32_t kCubeMapSize = 256;
constexpr uint32_t kCubeFaceFlag = 0x2000;
const char kCubeMapName[] = "#norm_cube_map";
// The cubeMap name in this text must stay equal to kCubeMapName, because the material finds the
// registered images by that name alone.
const char kCubeMapMaterial[] =
    "@Material \"#norm_cube_map\" { @Layer { function=0 @Map { cubeMap(\"#norm_cube_map\") } } }\r\n";

}  // namespace

void r_GLRenderKit::beginScene() { setActive(true); }

void r_GLRenderKit::endScene() { setActive(false); }

void r_GLRenderKit::setActive(bool enabled) {
    // Only a real change clears the cache, so a second beginScene without an endScene keeps the
    // recorded layers.
    if (enabled == enabled_) return;
    enabled_ = enabled;
    for (s_MaterialLayer*& layer : layerCache_) layer = nullptr;
    if (enabled) selectTextureUnit(0);
}

void r_GLRenderKit::selectTextureUnit(int32_t unit) {
    // unit_ indexes the four entries of layerCache_, so any other number is ignored and the
    // previous unit stays current.
    if (unit < 0 || unit > 3) return;
    unit_ = unit;
    if (vgl->glActiveTextureARB) vgl->glActiveTextureARB(GLenum(GL_TEXTURE0_ARB + unit));
}

void r_GLRenderKit::bindLayerAs(s_MaterialLayer* layer, bool withTransform) {
    // The record is kept per unit, so a layer already on unit 0 is still bound when unit 1 asks
    // for it.
    if (layerCache_[unit_] == layer) return;
    layerCache_[unit_] = layer;
    if (!layer) {
        // A material without layers shows no texture of the one before.
        vgl->glBindTexture(GL_TEXTURE_2D, 0);
        return;
    }
    if (withTransform)
        layer->bindWithTransform(true);
    else
        layer->bindTexture();
}

void r_GLRenderKit::bindLayer(s_MaterialLayer* layer) { bindLayerAs(layer, true); }

void r_GLRenderKit::bindLayerTexture(s_MaterialLayer* layer) { bindLayerAs(layer, false); }

bool r_GLRenderKit::scissorInUse() {
    const uint32_t flags = SceneParams::instance().flags;
    return !(flags & (SceneParams::kVisLock | SceneParams::kNoScissor));
}

// Intersects the two rectangles and converts the result for GL. A light of (100, 100)-(300, 200)
// and a call of (250, 50)-(400, 150) give (250, 100)-(300, 150); with left 0 and bottom 480 that
// becomes glScissor(250, 330, 50, 50).
bool r_GLRenderKit::clipToLight(const ScreenRect* rect) const {
    if (!scissorInUse()) return true;
    int32_t x0 = lightRect_[0], y0 = lightRect_[1], x1 = lightRect_[2], y1 = lightRect_[3];
    if (rect) {
        if (rect->x0 > x0) x0 = rect->x0;
        if (rect->y0 > y0) y0 = rect->y0;
        if (rect->x1 < x1) x1 = rect->x1;
        if (rect->y1 < y1) y1 = rect->y1;
    }
    // Rectangles that do not meet come out inverted, and this turns them into empty ones: x from
    // 200 to 100 becomes 200 to 200, which the next test refuses. glScissor thus never gets a
    // negative size.
    if (x1 < x0) x1 = x0;
    if (y1 < y0) y1 = y0;
    if (x0 >= x1 || y0 >= y1) return false;
    // The rectangles count y downwards and glScissor counts it upwards, so the lower edge y1
    // supplies the origin.
    vgl->glScissor(x0 - int32_t(renderView.left), int32_t(renderView.bottom) - y1, x1 - x0, y1 - y0);
    return true;
}

void r_GLRenderKit::loadTransform(const float* transform) {
    // The address is compared, not the matrix behind it. Values changed in place under the same
    // pointer are loaded again only after dropTransforms.
    if (reinterpret_cast<intptr_t>(transform) == loadedTransform_) return;
    loadedTransform_ = reinterpret_cast<intptr_t>(transform);
    renderView.loadProjection(true, transform);
}

void r_GLRenderKit::dropTransforms() {
    // Null is a valid transform, meaning world space, and is stored as 0; -1 is therefore what
    // marks that nothing is loaded.
    loadedTransform_ = -1;
    currentTransform_ = nullptr;
}

void r_GLRenderKit::clearArrayCache() {
    // Zero means that no array is set. readStreams turns away calls whose position buffer is zero,
    // so a cleared entry cannot match a drawable call's positions.
    for (uint32_t& buffer : arrayCache_) buffer = 0;
    for (uint32_t& offset : offsetCache_) offset = 0;
}

// streams_ holds one call at a time and is overwritten even when the result is false, so the array
// setters must run before another call is read.
bool r_GLRenderKit::readStreams(ShaderCallInstance* call) {
    uint32_t words[7];
    call->getArrays(words);
    streams_.vertexCount = words[0];
    streams_.positionBuffer = words[1];
    streams_.positionOffset = words[2];
    streams_.normalBuffer = words[3];
    streams_.normalOffset = words[4];
    streams_.texcoordBuffer = words[5];
    streams_.texcoordOffset = words[6];
    return streams_.positionBuffer != 0;
}

void r_GLRenderKit::setShadingTime(ShaderCallInstance* call) {
    r_StreamState& block = rcore::state().block;
    if (call->record && (call->record->materialFlags & s_Material::kObjectTime)) {
        // Stored before materialTime is taken from it; the other branch leaves objectTime as it
        // was.
        block.objectTime = call->time();
        block.materialTime = block.objectTime;
    } else {
        block.materialTime = block.frameTime;
    }
}

int32_t r_GLRenderKit::drawCounted(ShaderCallInstance* call) {
    const int32_t primitives = call->drawRuns();
    // The sign is tested before the cast, since a result of -1 would otherwise add 4294967295 to
    // the statistic.
    if (primitives > 0) rcore::state().statistics[rcore::kFramePrimitives] += uint32_t(primitives);
    return primitives;
}

bool r_GLRenderKit::setTexcoordArray(int32_t unit) {
    if (!bufferManager) return false;
    // This moves the client unit only, not unit_, and leaves it on `unit` afterwards.
    if (vgl->glClientActiveTextureARB) vgl->glClientActiveTextureARB(GLenum(GL_TEXTURE0_ARB + unit));
    return bufferManager->setArrayPointer(GL_TEXTURE_COORD_ARRAY, 2, GL_SHORT, 4, streams_.texcoordBuffer,
                                          streams_.texcoordOffset);
}

bool r_GLRenderKit::setPositionArray() {
    return bufferManager &&
           bufferManager->setArrayPointer(GL_VERTEX_ARRAY, 3, GL_FLOAT, 16, streams_.positionBuffer,
                                          streams_.positionOffset);
}

void r_GLRenderKit::clientTexcoords(int32_t unit, bool on) {
    if (vgl->glClientActiveTextureARB) vgl->glClientActiveTextureARB(GLenum(GL_TEXTURE0_ARB + unit));
    if (on)
        vgl->glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    else
        vgl->glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

s_Material* r_GLRenderKit::makeNormalCubeMap(bool shareExisting) {
    std::vector<Pixmap*> faces;
    if (!buildNormalizationCubeMap(faces, kCubeMapSize)) return nullptr;
    for (Pixmap* face : faces) face->setFlags(face->flags() | kCubeFaceFlag);
    // On success the images are no longer this function's to delete. They must be registered
    // before the material text below is loaded, because that text refers to them by name.
    if (!rcore::createStockTexture2(faces.data(), int32_t(faces.size()), kCubeMapName)) {
        // Refused images stay ours.
        for (Pixmap* face : faces) delete face;
        if (!shareExisting || !textureFactory || !textureFactory->find(kCubeMapName)) return nullptr;
    }
    std::vector<s_Material*> materials;
    if (!rcore::loadMATMem(materials, kCubeMapMaterial, false) || materials.empty()) return nullptr;
    // This reference belongs to the caller, who has to release it.
    rcore::refMaterial(materials.front());
    return materials.front();
}

void r_GLRenderKit::sortLitClasses(s_Material** materials, std::vector<s_Material*> (&classes)[kLitClassCount]) {
    for (std::vector<s_Material*>& c : classes) c.clear();
    for (s_Material** m = materials; *m; ++m) {
        const s_MaterialLayer* bump = (*m)->bumpLayer;
        const bool shiny = (*m)->glossiness > 0.0f;
        // The alpha flag is tested first, so such a normal map wins even at glossiness 0.
        // Otherwise glossiness 0.5 without a normal map gives kSpecPlain, and glossiness 0 with
        // one gives kDiffuseBump. Each class keeps the order of the input, which ends at a null
        // pointer.
        const LitClass c = bump && (bump->flags & s_MaterialLayer::kAlphaSpecular) ? kAlphaSpecBump
                           : shiny ? (bump ? kSpecBump : kSpecPlain)
                                   : (bump ? kDiffuseBump : kDiffusePlain);
        classes[c].push_back(*m);
    }
}

void r_GLRenderKit::beginDepthPass() {
    vgl->glDisable(GL_ALPHA_TEST);
    selectTextureUnit(0);
    vgl->glDisable(GL_TEXTURE_2D);
    selectTextureUnit(1);
    vgl->glDisable(GL_TEXTURE_2D);
    clientTexcoords(0, false);
    clientTexcoords(1, false);
    vgl->glDisableClientState(GL_NORMAL_ARRAY);
    vgl->glDisableClientState(GL_COLOR_ARRAY);
    vgl->glDisable(GL_BLEND);
    vgl->glDisable(GL_FOG);
    vgl->glDepthFunc(GL_LEQUAL);
    vgl->glDepthMask(GL_TRUE);
    // Only depth is written from here on. endDepthPass does not reopen the mask; beginLightState
    // sets its own.
    vgl->glColorMask(0, 0, 0, 0);
    if (SceneParams::instance().flags & SceneParams::kShowOverdraw) {
        vgl->glEnable(GL_STENCIL_TEST);
        vgl->glStencilFunc(GL_ALWAYS, 0, 0);
        vgl->glStencilMask(~0u);
        // All three outcomes increment, so fragments hidden by depth count too: three overlapping
        // surfaces add 3 in whatever order they are drawn.
        vgl->glStencilOp(GL_INCR, GL_INCR, GL_INCR);
    } else {
        vgl->glDisable(GL_STENCIL_TEST);
        vgl->glStencilMask(0);
    }
    dropTransforms();
}

bool r_GLRenderKit::drawDepth(ShaderCallInstance* call) {
    if (!call || !readStreams(call)) return false;
    loadTransform(call->transform());
    const s_Material* material = call->record ? call->record->material : nullptr;
    // The record and the material must both ask for the alpha test, and there must be a first
    // layer to take alpha from; otherwise the call is drawn solid.
    const bool cut = call->record && (call->record->materialFlags & s_Material::kAlphaTest) && material &&
                     (material->flags & s_Material::kAlphaTest) && !material->layers.empty();
    bool drawn = true;
    if (cut) {
        selectTextureUnit(0);
        bindLayer(material->layers.front());
        vgl->glEnable(GL_TEXTURE_2D);
        // Replacing passes the texture's own alpha to the alpha test, unscaled by the current
        // colour.
        vgl->glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        vgl->glEnable(GL_ALPHA_TEST);
        clientTexcoords(0, true);
        drawn = setTexcoordArray(0);
    }
    // A refused coordinate array skips the draw, since a cut-out without its texture would fill
    // its holes with depth. The result reports whether the arrays were accepted, not how many
    // primitives were drawn.
    if (drawn) drawn = setPositionArray();
    if (drawn) drawCounted(call);
    if (cut) {
        // The cut-out state goes whether or not the call was drawn.
        vgl->glDisable(GL_TEXTURE_2D);
        vgl->glDisable(GL_ALPHA_TEST);
        clientTexcoords(0, false);
    }
    return drawn;
}

void r_GLRenderKit::endDepthPass() { dropTransforms(); }
