/*
 * Looks after a surface's counted hold on its pass plan and fills its shade map from floats or
 * from ready bytes. Both fillers check everything before they write, so a refused call leaves
 * pixels and flags as they were.
 */
#include "engine/render/surface_record.h"

#include <cmath>
#include <cstring>

#include "engine/render/pass_plan.h"

s_SurfaceRecord::~s_SurfaceRecord() { setPassesOf(*this, nullptr); }

void setPassesOf(s_SurfaceRecord& surface, s_MaterialPasses* plan) {
    // The new plan is counted before the old one is dropped, so setting the same plan again goes
    // 1, 2, 1 and never frees it.
    if (plan) ++plan->refCount;
    if (surface.passes && --surface.passes->refCount <= 0) delete surface.passes;
    surface.passes = plan;
}

namespace {

size_t shadeBytes(const s_SurfaceRecord& s) {
    return size_t(s.shadeColumns()) * size_t(s.shadeRows()) * 3;
}

uint8_t toByte(float v) {
    // The negated test also sends NaN to 0.
    if (!(v >= 0.0f)) return 0;
    if (v > 1.0f) return 255;
    return uint8_t(v * 255.0f);
}

}  // namespace

bool setShadeMapFloat(s_SurfaceRecord& surface, int32_t columns, int32_t rows, const float* c0,
                      const float* c1, const float* c2) {
    if (!(surface.flags & s_SurfaceRecord::kHasShadeMap) || !c0 || !c1 || !c2) return false;
    // Checked first because a negative grid would turn into a huge size_t in shadeBytes.
    if (surface.width < 0 || surface.height < 0) return false;
    if (columns != surface.shadeColumns() || rows != surface.shadeRows()) return false;
    surface.shadePixels.resize(shadeBytes(surface));
    size_t texels = size_t(columns) * size_t(rows);
    for (size_t i = 0; i < texels; ++i) {
        float a = c0[i], b = c1[i], c = c2[i];
        float m = a >= b && a >= c ? a : b >= c ? b : c;
        // Values 2, 1, 0.5 give s = 0.5, then 1, 0.5, 0.25, stored as 255, 127, 63.
        float s = m > 1.0f ? 1.0f / m : 1.0f;
        uint8_t* p = surface.shadePixels.data() + i * 3;
        p[0] = toByte(s * a);
        p[1] = toByte(s * b);
        p[2] = toByte(s * c);
    }
    surface.flags |= s_SurfaceRecord::kShadeMapChanged;
    return true;
}

bool setShadeMapBytes(s_SurfaceRecord& surface, const uint8_t* texels) {
    if (!(surface.flags & s_SurfaceRecord::kHasShadeMap) || !texels) return false;
    if (surface.width < 0 || surface.height < 0) return false;
    surface.shadePixels.assign(texels, texels + shadeBytes(surface));
    surface.flags |= s_SurfaceRecord::kShadeMapChanged;
    return true;
}

void setIdentityMapping(float mapping[6]) {
    const float identity[6] = {1, 0, 0, 0, 1, 0};
    std::memcpy(mapping, identity, sizeof identity);
}

bool mappingsEqual(const float a[6], const float b[6]) {
    // A NaN entry fails the test, so it equals nothing.
    for (int i = 0; i < 6; ++i)
        if (!(std::fabs(a[i] - b[i]) < 0.01f)) return false;
    return true;
}
