#pragma once
// The part of a drawable surface of static geometry that lives with the
// material code: its pass plan, its shade map of one texel per 16 x 16
// surface texels, and its texture mapping (u and v as a 2 x 3 matrix of x, y).
#include <cstdint>
#include <vector>

class s_MaterialPasses;

struct s_SurfaceRecord {
    static constexpr uint32_t kHasShadeMap = 0x2;
    static constexpr uint32_t kShadeMapChanged = 0x8;

    s_SurfaceRecord() = default;
    ~s_SurfaceRecord();
    s_SurfaceRecord(const s_SurfaceRecord&) = delete;
    s_SurfaceRecord& operator=(const s_SurfaceRecord&) = delete;

    // The shade map's grid: one texel per 16 surface texels, plus one.
    int32_t shadeColumns() const { return (width >> 4) + 1; }
    int32_t shadeRows() const { return (height >> 4) + 1; }

    s_MaterialPasses* passes = nullptr;
    uint32_t flags = 0;
    int32_t width = 0, height = 0;
    std::vector<uint8_t> shadePixels;  // three bytes a texel, empty until set
};

void setPassesOf(s_SurfaceRecord& surface, s_MaterialPasses* plan);
// Light values per texel, scaled down to keep the hue when one exceeds 1.
// False unless the surface has a shade map of exactly that grid.
bool setShadeMapFloat(s_SurfaceRecord& surface, int32_t columns, int32_t rows, const float* c0,
                      const float* c1, const float* c2);
// Three bytes a texel for the surface's whole grid; false without a shade map.
bool setShadeMapBytes(s_SurfaceRecord& surface, const uint8_t* texels);

void setIdentityMapping(float mapping[6]);
// Equal when no entry differs by 0.01 or more.
bool mappingsEqual(const float a[6], const float b[6]);
