/*
 * Draws the calls queued for one light's materials, as templates into which a kit plugs its filter
 * pass, its group set-up and its per-transform uploads. drawLitClasses is the entry: it runs the
 * optional filter, sorts the materials into classes, draws these in index order and then unlinks
 * the set. Both drawing routines reach the calls through forEachLitCall and compare against
 * loadedTransform_, so a kit's transform callback runs only when the transform changes.
 */
#pragma once
// The walks over lit materials' pending calls that the kits' light passes
// share.
#include <cstdint>
#include <vector>

#include "engine/render/gl_table.h"
#include "engine/kits/kit_gl.h"
#include "engine/render/material.h"
#include "engine/scene/render_queue.h"
#include "engine/scene/shader_call.h"
#include "engine/scene/shader_call_list.h"

template <class Each>
void r_GLRenderKit::forEachLitCall(s_Material* material, bool tangentsOnly, Each each) {
    for (ShaderCallRecord* record = renderqueue::pendingRecords(material); record; record = record->nextOfMaterial) {
        // A negative tangentOffset passes over the record with its whole chain of calls; a call
        // that clipToLight turns down is skipped alone.
        if (tangentsOnly && record->tangentOffset < 0) continue;
        for (auto* call = static_cast<ShaderCallInstance*>(record->pendingCalls); call; call = call->nextOfRecord)
            if (clipToLight(call->screenRect())) each(call);
    }
}

template <class EachMaterial, class NewTransform>
void r_GLRenderKit::drawLitClass(const std::vector<s_Material*>& materials, LitClass litClass, s_MaterialLayer* cube,
                                 EachMaterial eachMaterial, NewTransform newTransform) {
    const bool specular = specularClass(litClass), bump = bumpClass(litClass);
    if (specular) {
        selectTextureUnit(0);
        bindLayerTexture(cube);
    }
    selectTextureUnit(1);
    bindLayerTexture(cube);
    vgl->glColor4fv(lightColour_);
    if (bump) clientTexcoords(2, true);
    clientTexcoords(3, true);
    // Unit 3 takes the material's first layer and unit 2 its normal map, so a plain class needs
    // coordinates on unit 3 only.
    const int32_t bumpUnits[2] = {2, 3}, plainUnits[1] = {3};
    for (s_Material* material : materials) {
        eachMaterial(material);
        if (bump) {
            selectTextureUnit(2);
            bindLayer(material->bumpLayer);
        }
        selectTextureUnit(3);
        bindLayer(material->layers.empty() ? nullptr : material->layers.front());
        forEachLitCall(material, true, [&](ShaderCallInstance* call) {
            setShadingTime(call);
            currentTransform_ = call->transform();
            // The transform is loaded before the streams are checked, so a call dropped by a
            // return below still leaves it loaded for the next one.
            if (reinterpret_cast<intptr_t>(currentTransform_) != loadedTransform_) {
                loadTransform(currentTransform_);
                newTransform(currentTransform_);
            }
            if (!readStreams(call) || !positionsFromCache()) return;
            if (!texcoordsFromCache(bump ? bumpUnits : plainUnits, bump ? 2 : 1)) return;
            if (normalsFromCache()) drawCounted(call);
        });
    }
    if (bump) clientTexcoords(2, false);
    clientTexcoords(3, false);
}

template <class NewTransform>
void r_GLRenderKit::drawFilterCalls(s_Material** materials, bool cachedPositions, NewTransform newTransform) {
    vgl->glColorMask(0, 0, 0, 1);
    vgl->glBlendFunc(GL_ONE, GL_ZERO);
    tangentArrays(false);
    // The array ends at a null entry, not at a count.
    for (s_Material** m = materials; *m; ++m)
        forEachLitCall(*m, false, [&](ShaderCallInstance* call) {
            const float* transform = call->transform();
            if (reinterpret_cast<intptr_t>(transform) != loadedTransform_) {
                loadTransform(transform);
                newTransform(transform);
            }
            if (readStreams(call) && (cachedPositions ? positionsFromCache() : setPositionArray())) drawCounted(call);
        });
    tangentArrays(true);
    // From here light is added in proportion to the stored filter: a fragment of 0.8 over a
    // destination alpha of 0.5 adds 0.4. Alpha is masked off so that the lit passes cannot
    // overwrite the filter.
    vgl->glColorMask(1, 1, 1, 0);
    vgl->glBlendFunc(GL_DST_ALPHA, GL_ONE);
}

template <class DrawFilter, class DrawClass>
void r_GLRenderKit::drawLitClasses(s_Material** materials, std::vector<s_Material*> (&classes)[kLitClassCount],
                                   DrawFilter drawFilter, DrawClass drawClass) {
    dropTransforms();
    if (!materials) return;
    if (lightFilter_) drawFilter();
    sortLitClasses(materials, classes);
    clearArrayCache();
    dropTransforms();
    for (int c = 0; c < kLitClassCount; ++c) {
        // This reset happens even when the class itself is empty, so it also covers the class
        // after it.
        if (c == kDiffuseBump) {
            clearArrayCache();
            dropTransforms();
        }
        if (!classes[c].empty()) drawClass(classes[c], LitClass(c));
    }
    unlinkLitSet(materials);
}
