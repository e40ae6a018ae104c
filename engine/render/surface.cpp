/*
 * Keeps surfaces alive by reference count, edits their material, texture mapping and lightmap
 * region, and picks the one the renderer draws with. A set holds each surface from allocSurface or
 * adoptSurface until derefSurface deletes it; the set itself takes no count. The material, mapping
 * and region setters keep the flag bits in step with the data, and the mapping and region getters
 * test those bits before they answer. selectSurface writes the renderer's shared state, which
 * derefSurface clears when the selected surface goes.
 */
#include "engine/render/surface.h"

#include <algorithm>

#include "engine/render/material.h"
#include "engine/render/material_library.h"
#include "engine/render/renderer.h"
#include "engine/render/renderer_state.h"
#include "engine/render/surface_gradients.h"

namespace rcore {

namespace {

std::set<s_Surface*> gSurfaces;

}  // namespace

const std::set<s_Surface*>& liveSurfaces() { return gSurfaces; }

s_Surface* allocSurface() {
    auto* surface = new s_Surface;
    gSurfaces.insert(surface);
    return surface;
}

void adoptSurface(s_Surface* surface) { gSurfaces.insert(surface); }

int32_t refSurface(s_Surface* surface) { return surface ? ++surface->refCount : 0; }

// A new surface has count 0, so one call frees it just as it frees a surface at count 1: the count
// drops to -1 or 0, and only a positive rest keeps it.
int32_t derefSurface(s_Surface* surface) {
    if (!surface) return 0;
    int32_t left = --surface->refCount;
    if (left > 0) return left;
    // What is pending with the selected surface draws while its plan lives.
    if (state().surface == surface) {
        freeAllVertices();
        state().surface = nullptr;
    }
    gSurfaces.erase(surface);
    if (surface->material) derefMaterial(surface->material);
    releaseGradient(surface->gradient);
    delete surface;
    return left;
}

// Each freeSurface erases its surface from the set, so the loop takes begin() afresh instead of
// holding an iterator.
void releaseAllSurfaces() {
    while (!gSurfaces.empty()) freeSurface(*gSurfaces.begin());
}

bool freeSurface(s_Surface* surface) {
    if (!surface) return false;
    // Lifts an unreferenced surface to 1 so that the loop's single deref ends at 0; a count of 3
    // takes three derefs.
    if (surface->refCount <= 0) surface->refCount = 1;
    while (derefSurface(surface) > 0) {
    }
    return true;
}

uint32_t getSurfaceComponents(const s_Surface* surface) { return surface ? surface->flags : 0; }

s_Material* getSurfaceMaterial(const s_Surface* surface) { return surface ? surface->material : nullptr; }

void setSurfaceMaterial(s_Surface* surface, s_Material* material) {
    if (!surface) return;
    // The new material is referenced before the old one is let go, so setting the same material
    // again cannot drop its last reference.
    if (material) refMaterial(material);
    if (surface->material) derefMaterial(surface->material);
    surface->material = material;
    if (material)
        surface->flags |= s_Surface::kMaterialSet;
    else
        surface->flags &= ~s_Surface::kMaterialSet;
}

bool getSurfaceMapping(s_SurfaceMapping* out, const s_Surface* surface) {
    if (!out || !surface || !(surface->flags & s_Surface::kMappingSet) || !surface->gradient) return false;
    std::copy(surface->gradient->values, surface->gradient->values + 6, out->gradient);
    out->values[0] = surface->mappingValues[0];
    out->values[1] = surface->mappingValues[1];
    return true;
}

bool setSurfaceMapping(s_Surface* surface, const s_SurfaceMapping* mapping) {
    // A surface with a region takes no mapping; setSurfaceRegion makes no matching check for an
    // existing mapping.
    if (!surface || !mapping || (surface->flags & s_Surface::kRegionSet)) return false;
    // When the mappings count as equal the surface keeps its old six values, so getSurfaceMapping
    // may return numbers slightly different from those set here.
    if (!surface->gradient || !mappingsEqual(surface->gradient->values, mapping->gradient)) {
        s_TextureGradient* shared = shareGradient(mapping->gradient);
        releaseGradient(surface->gradient);
        surface->gradient = shared;
    }
    surface->mappingValues[0] = mapping->values[0];
    surface->mappingValues[1] = mapping->values[1];
    surface->flags |= s_Surface::kMappingSet;
    return true;
}

bool deleteSurfaceMapping(s_Surface* surface) {
    if (!surface) return false;
    releaseGradient(surface->gradient);
    surface->gradient = nullptr;
    surface->flags &= ~s_Surface::kMappingSet;
    return true;
}

bool setSurfaceRegion(s_Surface* surface, const int32_t origin[2], const int32_t size[2]) {
    if (!surface || !origin || !size) return false;
    surface->originX = origin[0];
    surface->originY = origin[1];
    // A new size makes the old cells the wrong grid.
    if (size[0] != surface->width || size[1] != surface->height) {
        surface->shadePixels.clear();
        surface->flags &= ~s_Surface::kShadeMapSet;
    }
    surface->width = size[0];
    surface->height = size[1];
    surface->flags |= s_Surface::kRegionSet;
    return true;
}

bool getSurfaceOrigin(int32_t out[2], const s_Surface* surface) {
    if (!out || !surface || !(surface->flags & s_Surface::kRegionSet)) return false;
    out[0] = surface->originX;
    out[1] = surface->originY;
    return true;
}

bool getSurfaceDimensions(int32_t out[2], const s_Surface* surface) {
    if (!out || !surface || !(surface->flags & s_Surface::kRegionSet)) return false;
    out[0] = surface->width;
    out[1] = surface->height;
    return true;
}

// The pointer leads into the surface's own vector and goes stale once the cells are replaced or
// cleared.
const uint8_t* getSurfaceShadeMap(const s_Surface* surface) {
    if (!surface || surface->shadePixels.empty()) return nullptr;
    return surface->shadePixels.data();
}

bool setSurfaceShadeMap(s_Surface* surface, int32_t columns, int32_t rows, const float* red, const float* green,
                        const float* blue) {
    return surface && setShadeMapFloat(*surface, columns, rows, red, green, blue);
}

bool selectSurface(s_Surface* surface) {
    if (!surface) return false;
    r_MaterialLibrary& library = materialLibrary();
    // The surface's own passes win over its material's record; with neither, the call fails and
    // leaves the selection as it was.
    const void* record = surface->passes;
    if (!record && surface->material) record = library.shadingRecord(surface->material);
    if (!record) return false;
    // Like selectMaterial with emptied streams: another shading record
    // draws what is pending first.
    RendererState& s = state();
    const void* current = s.surfacePlan ? s.surfacePlan : s.material ? library.shadingRecord(s.material) : nullptr;
    if (record != current) {
        freeAllVertices();
        s.material = surface->material;
        s.surfacePlan = surface->passes;
        computeVertexFormat();
    }
    // Set even when the record is unchanged, since derefSurface compares this pointer to know
    // whether pending vertices must be drawn first.
    s.surface = surface;
    return true;
}

// order[i] is the draw position of surfaces[i], not the reverse. With passes P, Q, null entry, P
// and no flagged material, the result is 0, 2, -1, 1.
void getOrderOptimizingMap(int32_t* order, s_Surface* const* surfaces, int32_t count) {
    if (!order || !surfaces || count <= 0) return;
    std::fill(order, order + count, -1);
    auto flagged = [&](int32_t i) {
        const s_Material* m = surfaces[i]->material;
        return m && (m->flags & s_Material::kNoOpaqueLayer);
    };
    int32_t next = 0;
    for (bool pass : {false, true}) {
        auto member = [&](int32_t i) { return surfaces[i] && order[i] < 0 && flagged(i) == pass; };
        // The first pass starts from the first entry's record (the first
        // surface when that entry is null), the second from its first member.
        int32_t key = -1;
        if (!pass) {
            for (int32_t i = 0; i < count && key < 0; ++i)
                if (surfaces[i]) key = i;
        } else {
            for (int32_t i = 0; i < count && key < 0; ++i)
                if (member(i)) key = i;
        }
        while (key >= 0) {
            const s_MaterialPasses* value = surfaces[key]->passes;
            int32_t following = -1;
            // Entries before key are null, numbered or left to the other pass, so the scan can
            // start at key. The first member with other passes becomes the next key, which
            // therefore moves forward until none is left.
            for (int32_t i = key; i < count; ++i) {
                if (!member(i)) continue;
                if (surfaces[i]->passes == value)
                    order[i] = next++;
                else if (following < 0)
                    following = i;
            }
            key = following;
        }
    }
}

}  // namespace rcore
