/*
 * Creates the render kit to use, preferring the R300 kit and falling back to the plain GL one.
 * chooseRenderKit turns an optional forced name into the kit to try first, tryR300 answers null
 * when that kit cannot be used, and glKit ends the chain. The caller gets a newly allocated
 * object, or null when memory runs out.
 */
#include "engine/render/render_kit_choice.h"

#include <new>

#include "engine/render/kit_arbfp.h"
#include "engine/render/kit_gl.h"
#include "engine/runtime/shared/text_compare.h"
#include "vorn2/runtime.h"

namespace {

enum class Kit { kR300, kGL };

struct KitName {
    const char* name;
    Kit kit;
};
const KitName kKitNames[] = {{"r300", Kit::kR300}, {"gl", Kit::kGL}};

r_RenderKit* tryR300() {
    if (!r_R300RenderKit::isSupported()) return nullptr;
    auto* kit = new (std::nothrow) r_R300RenderKit;
    // Support by the driver is not enough: the kit's programs must have loaded too, or it is
    // deleted and the GL kit takes over.
    if (kit && !kit->complete()) {
        slog("R300 failed - its programs did not load");
        delete kit;
        return nullptr;
    }
    if (kit) slog("R300 render-kit installed.");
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
    if (first == Kit::kR300)
        if (r_RenderKit* kit = tryR300()) return kit;
    // Reached for "gl", and also when a forced "r300" could not be set up.
    return glKit();
}
