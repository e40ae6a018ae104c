/*
 * Keeps one list of gradients that is searched from the front: a request close enough to an entry
 * gets that entry, with its values and not the caller's, and the release of the last reference
 * takes it out.
 */
#include "engine/render/surface_gradients.h"

#include <algorithm>

namespace rcore {

namespace {

std::vector<s_TextureGradient*> gGradients;

}  // namespace

const std::vector<s_TextureGradient*>& liveGradients() { return gGradients; }

s_TextureGradient* shareGradient(const float values[6]) {
    for (s_TextureGradient* g : gGradients)
        if (mappingsEqual(g->values, values)) {
            ++g->refCount;
            return g;
        }
    auto* gradient = new s_TextureGradient;
    std::copy(values, values + 6, gradient->values);
    gradient->refCount = 1;
    gGradients.push_back(gradient);
    return gradient;
}

void releaseGradient(s_TextureGradient* gradient) {
    // Null returns before any count is touched; of two references, the first release stops here at
    // 1.
    if (!gradient || --gradient->refCount > 0) return;
    auto at = std::find(gGradients.begin(), gGradients.end(), gradient);
    if (at != gGradients.end()) gGradients.erase(at);
    delete gradient;
}

void adoptGradient(s_TextureGradient* gradient) { gGradients.push_back(gradient); }

}  // namespace rcore
