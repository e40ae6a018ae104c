#pragma once
// Surfaces: how a face of the level geometry is shaded. A surface holds a
// material, optionally a texture-mapping gradient shared between surfaces,
// a region of the lightmap layout and a shade map of RGB cells over it. The
// renderer keeps every surface it made; a level archive stores them in
// "MATNAMES.SRT", "TGRADS.BIN", "SMAPS.BIN", "SURFACES.BIN" and the link
// file "SURFACES.LNK".
#include <cstdint>
#include <set>
#include <vector>

#include "engine/render/surface_record.h"

class MultiFile;
class RefStringTable;
class s_Material;

// A 2 x 3 affine texture mapping shared by the surfaces whose mappings agree
// within 0.01 per value.
struct s_TextureGradient {
    s_TextureGradient() { setIdentityMapping(values); }
    float values[6];
    int32_t saveIndex = 0;
    int32_t refCount = 0;
};

// The record's flag word holds the components: the region bit is the
// record's shade-map permission, the shade-map bit its changed mark.
class s_Surface : public s_SurfaceRecord {
public:
    static constexpr uint32_t kMaterialSet = 0x1;
    static constexpr uint32_t kRegionSet = kHasShadeMap;
    static constexpr uint32_t kMappingSet = 0x4;
    static constexpr uint32_t kShadeMapSet = kShadeMapChanged;

    int32_t refCount = 0;
    s_TextureGradient* gradient = nullptr;
    uint32_t mappingValues[2] = {0, 0};
    s_Material* material = nullptr;
    int32_t originX = 0, originY = 0;  // the region's size is the record's
    int32_t saveIndex = 0;
};

// What getSurfaceMapping and setSurfaceMapping exchange.
struct s_SurfaceMapping {
    float gradient[6];
    uint32_t values[2];
};

// Replaces a material name read from a surface file; null keeps the name.
using SurfaceNameTranslation = const char* (*)(const char* name);

namespace rcore {

// The surface file of an archive. Every count and index is checked: a
// damaged file fails the load (logged) and leaves no surface behind.
bool loadSurfaceFile(std::vector<s_Surface*>& faces, MultiFile& archive, SurfaceNameTranslation translate);
bool loadSurfaceFileMatList(RefStringTable& names, MultiFile& archive);
// Indices instead of objects: the stored string-table index per surface (-1
// names the default material) and a surface index per face; -1 where the
// file links none.
bool loadSurfaceFileMatLinks(std::vector<int32_t>& faceSurfaces, std::vector<int32_t>& surfaceNames,
                             MultiFile& archive);
bool saveSurfaceFile(const std::vector<s_Surface*>& faces, MultiFile& archive);

s_Surface* allocSurface();
int32_t refSurface(s_Surface* surface);
int32_t derefSurface(s_Surface* surface);
bool freeSurface(s_Surface* surface);
uint32_t getSurfaceComponents(const s_Surface* surface);
s_Material* getSurfaceMaterial(const s_Surface* surface);
void setSurfaceMaterial(s_Surface* surface, s_Material* material);
bool getSurfaceMapping(s_SurfaceMapping* out, const s_Surface* surface);
bool setSurfaceMapping(s_Surface* surface, const s_SurfaceMapping* mapping);
bool deleteSurfaceMapping(s_Surface* surface);
bool setSurfaceRegion(s_Surface* surface, const int32_t origin[2], const int32_t size[2]);
bool getSurfaceOrigin(int32_t out[2], const s_Surface* surface);
bool getSurfaceDimensions(int32_t out[2], const s_Surface* surface);
const uint8_t* getSurfaceShadeMap(const s_Surface* surface);
bool setSurfaceShadeMap(s_Surface* surface, int32_t columns, int32_t rows, const float* red, const float* green,
                        const float* blue);
bool selectSurface(s_Surface* surface);
// Draw positions that keep equal shading records together and the surfaces
// of materials with flag 0x8 after all others; -1 for null entries.
void getOrderOptimizingMap(int32_t* order, s_Surface* const* surfaces, int32_t count);

// The renderer's surfaces and live gradients.
const std::set<s_Surface*>& liveSurfaces();
// Frees every surface whatever its count (the renderer's stop).
void releaseAllSurfaces();
const std::vector<s_TextureGradient*>& liveGradients();

}  // namespace rcore
