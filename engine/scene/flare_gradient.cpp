// The fringe's gradient: a 1 x 64 alpha image falling from opaque at the
// polygon's edge to clear, as a stock texture with a one-layer material.
#include <vector>

#include "engine/render/renderer.h"
#include "engine/render/shared/pixmap.h"
#include "engine/render/texture_slots.h"
#include "engine/scene/flare.h"

namespace {

constexpr uint32_t kTextureSet = 0x100 | 0x400;
constexpr uint32_t kTextureCleared = 0x80 | 0x200;
const char kGradientName[] = "#poly_flare_grad";
const char kGradientMaterial[] =
    "@Material \"#poly_flare_grad\" { @Layer { function=0 @Map { filename=\"#poly_flare_grad\" } } }\r\n";

s_Material* gGradient = nullptr;

}  // namespace

// The falloff is quadratic: with 64 rows, row 0 gives 255 and row 32 gives 0.5 * 0.5 * 255, cut to
// 63. The last row is forced to 0, and so is a row outside the image.
uint8_t flareGradientRow(int32_t row) {
    if (row < 0 || row >= kFlareGradientRows - 1) return 0;
    const float f = 1.0f - float(row) / float(kFlareGradientRows);
    return uint8_t(f * f * 255.0f);
}

// Returns at once when the material exists. A failure leaves gGradient null, so a later call tries
// again.
void createFlareGradient() {
    if (gGradient) return;
    auto* image = new Pixmap;
    if (!image->create(Alpha8, 1, kFlareGradientRows, 1, false)) {
        delete image;
        return;
    }
    image->setFlags((image->flags() | kTextureSet) & ~kTextureCleared);
    for (int32_t row = 0; row < kFlareGradientRows; ++row) *image->pixelPointer(0, row, 0) = flareGradientRow(row);
    if (!rcore::createStockTexture(image, kGradientName)) {
        delete image;  // a refused image stays ours
        return;
    }
    std::vector<s_Material*> materials;
    // The material's map refers to the texture by name, which is why the stock texture is
    // registered first.
    if (rcore::loadMATMem(materials, kGradientMaterial, false) && !materials.empty()) {
        gGradient = materials.front();
        // This reference keeps the material for gGradient until releaseFlareGradient drops it.
        rcore::refMaterial(gGradient);
    }
}

void releaseFlareGradient() {
    rcore::derefMaterial(gGradient);
    // Cleared so that createFlareGradient can build the material again.
    gGradient = nullptr;
}

// Null until createFlareGradient has succeeded and again after the release. No reference is added
// for the caller.
s_Material* flareGradientMaterial() { return gGradient; }
