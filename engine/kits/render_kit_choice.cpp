/*
 * Walks the kits from the most to the least preferred and returns the first that is supported and
 * complete, falling back to the GL kit. A forced name only moves the starting point of that walk.
 */
#include "engine/kits/render_kit_choice.h"

#include <new>

#include "engine/kits/kit_arbfp.h"
#include "engine/kits/kit_gl.h"
#include "engine/kits/kit_nv.h"
#include "engine/kits/kit_r250.h"
#include "engine/runtime/shared/text_compare.h"
#include "vorn2/runtime.h"

namespace {

// In order of preference.
enum class Kit { kR300, kR250, kNV20, kGL };

struct KitName {
    const char* name;
    Kit kit;
};
// Names are matched without regard to case.
const KitName kKitNames[] = {{"r300", Kit::kR300}, {"r250", Kit::kR250}, {"nv20", Kit::kNV20}, {"gl", Kit::kGL}};

// The kit when its requirement test passes and it builds completely.
template <class K>
r_RenderKit* tryKit(const char* name) {
    if (!K::isSupported()) return nullptr;
    auto* kit = new (std::nothrow) K;
    // An incomplete kit is deleted here, so the caller moves on to the next one with nothing left
    // over.
    if (kit && !kit->complete()) {
        slog("%s failed - its programs did not load", name);
        delete kit;
        return nullptr;
    }
    if (kit) slog("%s render-kit installed.", name);
    return kit;
}

r_RenderKit* glKit() {
    slog("Default gl renderer installed.");
    return new (std::nothrow) r_GLRenderKit;
}

}  // namespace

r_RenderKit* chooseRenderKit(const char* forced) {
    Kit first = Kit::kR300;
    if (forced && *forced) {
        bool known = false;
        for (const KitName& k : kKitNames) {
            if (textCompareNoCase(forced, k.name) == 0) {
                first = k.kit;
                known = true;
            }
        }
        if (known)
            slog("Render kit \"%.16s\" forced by %s.", forced, kRenderKitVariable);
        else
            slog("Unknown render kit \"%.16s\" in %s; choosing by the driver.", forced, kRenderKitVariable);
    }
    r_RenderKit* kit = nullptr;
    // The comparisons rely on the order of the enum: forcing "nv20" skips the first two tries, and
    // forcing "gl" skips all three.
    if (first <= Kit::kR300) kit = tryKit<r_R300RenderKit>("R300");
    if (!kit && first <= Kit::kR250) kit = tryKit<r_R250RenderKit>("R250");
    if (!kit && first <= Kit::kNV20) kit = tryKit<r_NVRenderKit>("NV20");
    return kit ? kit : glKit();
}
