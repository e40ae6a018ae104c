// The GL kit's light passes: each light adds its materials' first textures
// within its rectangle. The GL kit draws no shadow volumes and no
// self-illumination.
#include "engine/render/buffer_manager.h"
#include "engine/render/gl_table.h"
#include "engine/kits/kit_gl.h"
#include "engine/kits/kit_lit_calls.h"
#include "engine/render/material.h"
#include "engine/scene/light_data.h"
#include "engine/scene/render_queue.h"
#include "engine/scene/shader_call.h"
#include "engine/scene/shader_call_list.h"

// Adds each light's contribution to the frame and holds the array caching that lit draws share.
// beginLightState stores the light's rectangle, filter, colour and position and sets up additive
// blending, drawLit then draws the pending calls of a material list, and endLightState undoes the
// mask and the scissor. They must run in that order for each light, because the filter is cleared
// only at the end and would otherwise carry over to a light without one. The array caches count
// only within one lit draw, which clears them before and after. That draw also uses up the pending
// chains.
bool r_GLRenderKit::beginLightState(r_LightData* light) {
    light_ = light;
    if (!light) return false;
    if (light->material && !light->material->layers.empty()) lightFilter_ = light->material->layers.front();
    if (scissorInUse()) {
        lightRect_[0] = light->scissorRect.x0;
        lightRect_[1] = light->scissorRect.y0;
        lightRect_[2] = light->scissorRect.x1;
        lightRect_[3] = light->scissorRect.y1;
        vgl->glEnable(GL_SCISSOR_TEST);
    }
    // Counting down leaves client unit 0 selected.
    for (int32_t unit = 3; unit >= 0; --unit) {
        if (vgl->glClientActiveTextureARB) vgl->glClientActiveTextureARB(GLenum(GL_TEXTURE0_ARB + unit));
        vgl->glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    const Light* l = light->light;
    // Without a light object the colour is black, so the pass has nothing to add. Otherwise
    // intensity scales each channel: red 0.5 at intensity 2 gives 1.0.
    const float intensity = l ? l->intensity : 0.0f;
    lightColour_[0] = l ? l->red * intensity : 0.0f;
    lightColour_[1] = l ? l->green * intensity : 0.0f;
    lightColour_[2] = l ? l->blue * intensity : 0.0f;
    lightColour_[3] = 1.0f;
    if (l) {
        const float* p = l->position();
        lightPosition_[0] = p[0], lightPosition_[1] = p[1], lightPosition_[2] = p[2];
    }
    lightPosition_[3] = 1.0f;
    vgl->glEnable(GL_BLEND);
    // Where a kit has written the filter into destination alpha, the source is scaled by it: an
    // alpha of 0.25 lets a quarter of the light through.
    if (lightFilter_ && filtersLights())
        vgl->glBlendFunc(GL_DST_ALPHA, GL_ONE);
    else
        vgl->glBlendFunc(GL_ONE, GL_ONE);
    // Alpha stays closed so that the lit draws cannot overwrite the filter value that the blending
    // reads.
    vgl->glColorMask(1, 1, 1, 0);
    dropTransforms();
    return true;
}

// The GL kit writes no filter into destination alpha, so scaling by it
// would scale by whatever the frame holds there (nothing, where the
// frame was cleared): its lights go unfiltered.
bool r_GLRenderKit::filtersLights() const { return false; }

void r_GLRenderKit::beginLight(r_LightData* light) { beginLightState(light); }

void r_GLRenderKit::endLightState() {
    vgl->glColorMask(1, 1, 1, 1);
    // Turned off whether or not this light turned it on, so no rectangle reaches the next pass.
    vgl->glDisable(GL_SCISSOR_TEST);
    dropTransforms();
    light_ = nullptr;
    lightFilter_ = nullptr;
}

void r_GLRenderKit::endLight() { endLightState(); }

bool r_GLRenderKit::positionsFromCache() {
    if (streams_.positionBuffer == arrayCache_[kPositions] && streams_.positionOffset == offsetCache_[kPositions])
        return true;
    // Forgotten before the attempt, so a refused array leaves no entry for a later call to match.
    arrayCache_[kPositions] = offsetCache_[kPositions] = 0;
    if (!setPositionArray()) return false;
    arrayCache_[kPositions] = streams_.positionBuffer;
    offsetCache_[kPositions] = streams_.positionOffset;
    return true;
}

// One cache entry stands for all the units listed, so every call between two clearArrayCache calls
// must pass the same units. If one unit is refused the entry stays empty, and the next call sets
// them all again.
bool r_GLRenderKit::texcoordsFromCache(const int32_t* units, int32_t count) {
    if (streams_.texcoordBuffer == arrayCache_[kTexcoords] && streams_.texcoordOffset == offsetCache_[kTexcoords])
        return true;
    arrayCache_[kTexcoords] = offsetCache_[kTexcoords] = 0;
    for (int32_t i = 0; i < count; ++i)
        if (!setTexcoordArray(units[i])) return false;
    arrayCache_[kTexcoords] = streams_.texcoordBuffer;
    offsetCache_[kTexcoords] = streams_.texcoordOffset;
    return true;
}

bool r_GLRenderKit::normalsFromCache() {
    if (streams_.normalBuffer == arrayCache_[kNormals] && streams_.normalOffset == offsetCache_[kNormals]) return true;
    arrayCache_[kNormals] = offsetCache_[kNormals] = 0;
    const uint32_t n = streams_.vertexCount, at = streams_.normalOffset, buffer = streams_.normalBuffer;
    // The sum is made in 64 bits because the last offset must fit in 32: offset 4294967000 with
    // 100 vertices would need 4294967404 and is refused.
    if (!bufferManager || uint64_t(at) + 4ull * n + 4 > 0xFFFFFFFFull) return false;
    // Normals come first at 4 bytes each, then tangent and binormal alternate, 8 bytes per vertex.
    // With 100 vertices at offset 1000, normals start at 1000, tangents at 1400 and binormals at
    // 1404.
    if (!bufferManager->setAttribPointer(2, 4, GL_UNSIGNED_BYTE, true, 4, buffer, at) ||
        !bufferManager->setAttribPointer(6, 4, GL_UNSIGNED_BYTE, true, 8, buffer, at + 4 * n) ||
        !bufferManager->setAttribPointer(7, 4, GL_UNSIGNED_BYTE, true, 8, buffer, at + 4 * n + 4))
        return false;
    arrayCache_[kNormals] = buffer;
    offsetCache_[kNormals] = at;
    return true;
}

void r_GLRenderKit::tangentArrays(bool on) {
    // Without both entry points nothing changes.
    if (!vgl->glEnableVertexAttribArrayARB || !vgl->glDisableVertexAttribArrayARB) return;
    for (GLuint index : {2u, 6u, 7u}) {
        if (on)
            vgl->glEnableVertexAttribArrayARB(index);
        else
            vgl->glDisableVertexAttribArrayARB(index);
    }
}

void r_GLRenderKit::unlinkLitSet(s_Material** materials) {
    for (s_Material** m = materials; m && *m; ++m) {
        ShaderCallRecord* record = renderqueue::pendingRecords(*m);
        while (record) {
            auto* call = static_cast<ShaderCallInstance*>(record->pendingCalls);
            while (call) {
                // Read before the link is cleared, or the walk would stop after the first call.
                // The record chain below follows the same rule.
                ShaderCallInstance* next = call->nextOfRecord;
                call->nextOfRecord = nullptr;
                call = next;
            }
            record->pendingCalls = nullptr;
            ShaderCallRecord* next = record->nextOfMaterial;
            record->nextOfMaterial = nullptr;
            record = next;
        }
    }
}

void r_GLRenderKit::drawLit(s_Material** materials) {
    // The depth pass and the layered draws set arrays without recording them, so entries from
    // earlier cannot be relied on.
    clearArrayCache();
    dropTransforms();
    if (!materials) return;
    selectTextureUnit(0);
    vgl->glEnable(GL_TEXTURE_2D);
    vgl->glDisable(GL_TEXTURE_CUBE_MAP_ARB);
    vgl->glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    vgl->glColor4fv(lightColour_);
    if (vgl->glClientActiveTextureARB) vgl->glClientActiveTextureARB(GL_TEXTURE0_ARB);
    vgl->glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    const int32_t unit0 = 0;
    for (s_Material** m = materials; *m; ++m) {
        selectTextureUnit(0);
        bindLayer((*m)->layers.empty() ? nullptr : (*m)->layers.front());
        forEachLitCall(*m, true, [&](ShaderCallInstance* call) {
            setShadingTime(call);
            currentTransform_ = call->transform();
            loadTransform(currentTransform_);
            // streams_ must be filled first, since the cache tests compare against it. Returning
            // here skips this call only, and the material's others go on.
            if (!readStreams(call) || !positionsFromCache()) return;
            if (texcoordsFromCache(&unit0, 1)) drawCounted(call);
        });
    }
    if (vgl->glClientActiveTextureARB) vgl->glClientActiveTextureARB(GL_TEXTURE0_ARB);
    vgl->glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    clearArrayCache();
    dropTransforms();
    // Last, because the loop above still walks these chains.
    unlinkLitSet(materials);
}

void r_GLRenderKit::drawSelfIllumination(ShaderCallInstance*) {}

// Touches no GL state, so the set-up made by beginLightState stays in force.
bool r_GLRenderKit::beginShadows(r_LightData*) { return false; }

void r_GLRenderKit::drawShadowVolume(RenderShadowParams*) {}

void r_GLRenderKit::endShadows() {}
