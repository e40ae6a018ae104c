// Calls drawn with their material's own layers after all lights, and the
// triangle-edge overlay. Shared by every kit.
#include <cstring>

#include "engine/render/buffer_manager.h"
#include "engine/render/frame_arena.h"
#include "engine/render/gl_table.h"
#include "engine/kits/kit_gl.h"
#include "engine/render/material.h"
#include "engine/render/material_layer.h"
#include "engine/render/pass_plan.h"
#include "engine/render/renderer_state.h"
#include "engine/scene/render_view.h"
#include "engine/scene/shader_call.h"
#include "engine/scene/shader_call_list.h"

namespace {

// Draws a call through its material's own chain of passes, and separately draws triangle edges as
// lines. drawLayered reads the streams, loads the transform and fills the shared stream block that
// the layers read, then walkLayerChain sets the GL state and issues one draw for each entry or
// pair of entries. Memory taken on the way comes from the frame arena and is handed back when the
// chain is done, so the block's pointers into it are valid only during that draw. Both routes load
// the projection without asking the transform cache, but record it there for later draws.
bool layersReadPositions(const s_MaterialPasses& plan) {
    for (const s_MaterialPasses::Pass* p = plan.passes; p; p = p->next)
        if (p->layer && p->layer->readsPositions()) return true;
    return false;
}

// A pass takes one entry when the entry stands alone, else two.
int32_t passesOf(const s_MaterialPasses::Pass* entry) {
    int32_t n = 0;
    while (entry) {
        ++n;
        // This has to step exactly as walkLayerChain pairs entries, because that function decides
        // on fog from the count. With A alone, then B and C, the result is 2: A, then B with C.
        // Only the first entry of a pair is asked for kAlone.
        entry = (entry->flags & s_MaterialLayer::kAlone) || !entry->next ? entry->next : entry->next->next;
    }
    return n;
}

}  // namespace

void r_GLRenderKit::drawLayered(ShaderCallInstance* call) {
    if (!call || !call->record) return;
    const float* transform = call->transform();
    if (!readStreams(call)) return;
    loadedTransform_ = reinterpret_cast<intptr_t>(transform);
    renderView.loadProjection(true, transform);
    const s_Material* material = call->record->material;
    if (!material || !material->passes) return;
    // The layers read these instead of the immediate-mode stream's: the
    // kit sets every array itself.
    r_StreamState& block = rcore::state().block;
    // Taken before copyPositions, so that the restore at the end frees the copy as well as
    // whatever the layers take.
    uint8_t* saved = frameArena.cursor();
    // Reading a buffer back means mapping it, so it is done only when some layer in the chain
    // needs the positions.
    block.positions = layersReadPositions(*material->passes) ? copyPositions() : nullptr;
    block.texCoords0 = block.texCoords1 = nullptr;
    block.normals = nullptr;
    block.colours = nullptr;
    block.vertexCount = streams_.vertexCount;
    call->getAmbient(block.defaultColour);
    block.objectTransform = transform;
    // walkLayerChain picks materialTime again from the plan's flags, so what it relies on from
    // here is objectTime.
    setShadingTime(call);
    walkLayerChain(call);
    block.objectTransform = nullptr;
    // Cleared before the arena is restored, since the pointer may lead into the memory being given
    // back.
    block.positions = nullptr;
    // Positions copied and colours the layers took are the draw's alone.
    frameArena.restore(saved);
}

const float* r_GLRenderKit::copyPositions() const {
    if (!bufferManager || !streams_.positionBuffer) return nullptr;
    const auto* mapped = static_cast<const uint8_t*>(bufferManager->mapBuffer(streams_.positionBuffer));
    // Four floats per vertex, the skipped one included: 1000 vertices take 16000 bytes.
    const size_t bytes = size_t(streams_.vertexCount) * 4 * sizeof(float);
    // The arena may return null. The buffer is still unmapped then, and the caller gets null.
    auto* copy = mapped ? static_cast<float*>(frameArena.take(bytes)) : nullptr;
    if (copy) std::memcpy(copy, mapped + streams_.positionOffset, bytes);
    // Unmapped before anything draws from the buffer.
    if (mapped) bufferManager->unmapBuffer(streams_.positionBuffer, false);
    return copy;
}

void r_GLRenderKit::walkLayerChain(ShaderCallInstance* call) {
    const s_MaterialPasses& plan = *call->record->material->passes;
    if (!plan.passes || !readStreams(call)) return;
    if (!setPositionArray()) return;
    rcore::state().statistics[rcore::kFrameLayeredDraws] += 1;
    r_StreamState& block = rcore::state().block;
    block.materialTime = (plan.flags & s_MaterialPasses::kObjectTime) ? block.objectTime : block.frameTime;
    block.arraysLocked = 0;
    block.depthWritten = 0;
    const bool alphaTest = plan.flags & s_MaterialPasses::kAlphaTest;
    if (alphaTest) vgl->glEnable(GL_ALPHA_TEST);
    const bool multiPass = passesOf(plan.passes) > 1;
    block.multiPass = multiPass ? 1 : 0;
    // Fog is left to chains that draw once; with several blended passes each one would mix the fog
    // in again.
    if (block.fogOn && !(plan.flags & (s_MaterialPasses::kNoFog | s_MaterialPasses::kNoOpaque)) && !multiPass)
        vgl->glEnable(GL_FOG);
    else
        vgl->glDisable(GL_FOG);
    vgl->glDepthFunc((plan.flags & s_MaterialPasses::kNoZClip) ? GL_ALWAYS : GL_LEQUAL);
    // Remembered so that endDraw knows whether there is culling to undo.
    const bool cullingChanged = s_MaterialPasses::beginCulling(plan.flags);
    for (const s_MaterialPasses::Pass* p = plan.passes; p; p = p->next) {
        const bool alone = (p->flags & s_MaterialLayer::kAlone) || !p->next;
        const s_MaterialPasses::Pass* second = alone ? nullptr : p->next;
        s_MaterialLayer* a = p->layer;
        s_MaterialLayer* b = second ? second->layer : nullptr;
        const uint32_t fa = p->flags, fb = second ? second->flags : 0;
        if ((fa + fb) & s_MaterialLayer::kBlended)
            vgl->glEnable(GL_BLEND);
        else
            vgl->glDisable(GL_BLEND);
        // The first entry of a pair decides alone whether depth is written. Once set, depthWritten
        // stays set for the rest of the chain.
        if (fa & s_MaterialLayer::kBlended) {
            vgl->glDepthMask(GL_FALSE);
        } else {
            vgl->glDepthMask(GL_TRUE);
            block.depthWritten = 1;
        }
        // The layers bind their own textures: the per-unit cache follows.
        selectTextureUnit(0);
        vgl->glEnable(GL_TEXTURE_2D);
        clientTexcoords(0, true);
        if (a) a->apply(fa | s_MaterialLayer::kOwnArrays);
        layerCache_[0] = a;
        // Set after apply, so the kit's own coordinate pointer is the one in force for the draw.
        const bool coords0 = setTexcoordArray(0);
        // Selected even without a second layer, because an earlier pair may have left texturing on
        // there.
        selectTextureUnit(1);
        bool coords1 = true;
        if (b) {
            vgl->glEnable(GL_TEXTURE_2D);
            clientTexcoords(1, true);
            b->apply(fb | s_MaterialLayer::kOwnArrays);
            layerCache_[1] = b;
            coords1 = setTexcoordArray(1);
        } else {
            vgl->glDisable(GL_TEXTURE_2D);
        }
        // A refused array drops only this draw; the clean-up below and the remaining passes still
        // run.
        if (coords0 && coords1) drawCounted(call);
        if (b) clientTexcoords(1, false);
        // The work on unit 1 moved the client unit, and the next pass and later draws expect unit
        // 0.
        if (vgl->glClientActiveTextureARB) vgl->glClientActiveTextureARB(GL_TEXTURE0_ARB);
        selectTextureUnit(0);
        if (fa & s_MaterialLayer::kColourArray) vgl->glDisableClientState(GL_COLOR_ARRAY);
        // The same geometry yields the same depth, so later passes touch only pixels this chain
        // has laid down. Holes cut by the alpha test keep their older depth and are normally left
        // out too.
        if (block.depthWritten) vgl->glDepthFunc(GL_EQUAL);
        // Together with the loop's own step this moves past both entries of the pair.
        if (second) p = second;
    }
    if (block.arraysLocked && vgl->glUnlockArraysEXT) vgl->glUnlockArraysEXT();
    block.arraysLocked = 0;
    if (alphaTest) vgl->glDisable(GL_ALPHA_TEST);
    // The defaults the next draw expects, as the material's own draw leaves
    // them.
    s_MaterialPasses::endDraw(cullingChanged);
}

void r_GLRenderKit::drawEdges(ShaderCallInstance* call, float red, float green, float blue) {
    drawLines(call, red, green, blue);
}

void r_GLRenderKit::drawLines(ShaderCallInstance* call, float red, float green, float blue) {
    if (!call || !readStreams(call)) return;
    const float* transform = call->transform();
    loadedTransform_ = reinterpret_cast<intptr_t>(transform);
    renderView.loadProjection(true, transform);
    // Returning here, before the push, keeps the attribute stack balanced.
    if (!setPositionArray()) return;
    // Client arrays are not covered by this push, so the coordinate and colour arrays turned off
    // below remain off after the pop.
    vgl->glPushAttrib(GL_ENABLE_BIT | GL_DEPTH_BUFFER_BIT | GL_COLOR_BUFFER_BIT | GL_VIEWPORT_BIT |
                      GL_POLYGON_BIT | GL_CURRENT_BIT);
    vgl->glEnable(GL_DEPTH_TEST);
    vgl->glDepthMask(GL_TRUE);
    vgl->glDepthFunc(GL_LEQUAL);
    // Every fragment gets depth 0, which always passes GL_LEQUAL, so edges behind other surfaces
    // show as well. The writes also leave 0 in the depth buffer along the lines.
    vgl->glDepthRange(0.0, 0.0);
    vgl->glDisable(GL_ALPHA_TEST);
    // Counting down leaves unit 0 selected at the end.
    for (int32_t unit = 1; unit >= 0; --unit) {
        selectTextureUnit(unit);
        vgl->glDisable(GL_TEXTURE_2D);
        // Lines read positions only.
        clientTexcoords(unit, false);
    }
    vgl->glDisableClientState(GL_COLOR_ARRAY);
    vgl->glDisable(GL_BLEND);
    vgl->glDisable(GL_FOG);
    vgl->glColorMask(1, 1, 1, 1);
    vgl->glColor4f(red, green, blue, 1.0f);
    vgl->glPolygonMode(GL_FRONT, GL_LINE);
    vgl->glPolygonMode(GL_BACK, GL_LINE);
    vgl->glDisable(GL_CULL_FACE);
    drawCounted(call);
    vgl->glPolygonMode(GL_FRONT, GL_FILL);
    vgl->glPolygonMode(GL_BACK, GL_FILL);
    vgl->glPopAttrib();
}
