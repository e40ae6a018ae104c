#pragma once
// The renderer's list of live texture gradients: equal mappings (within 0.01
// per value) share one gradient, counted by the surfaces that hold it.
#include "engine/render/surface.h"

namespace rcore {

// An equal gradient of the list with one more reference, or a new one.
s_TextureGradient* shareGradient(const float values[6]);
// Drops one reference; at 0 the gradient leaves the list and is freed.
void releaseGradient(s_TextureGradient* gradient);
// Puts a gradient made by a loader into the list as it is.
void adoptGradient(s_TextureGradient* gradient);
// Puts a surface made by a loader into the renderer's set.
void adoptSurface(s_Surface* surface);

}  // namespace rcore
