#pragma once
// The renderer's record of one light for the frame: the region it lights
// and its scissor rectangle with the planes along its edges. The static
// scene creates it and attaches it to the light; the light never destroys
// it (its release function stays null).
#include "engine/scene/render_view.h"
#include "engine/scene/shared/light.h"

struct r_LightData {
    LightAttachment attachment{nullptr};
    float regionBox[6] = {3.37e38f, 3.37e38f, 3.37e38f, -3.37e38f, -3.37e38f, -3.37e38f};
    ScreenRect scissorRect = kEmptyRect;
    float scissorPlanes[16] = {};
    Light* light = nullptr;

    // The scissor rectangle and planes for this frame from the region box,
    // the rooms' limit (null or an empty union: none), the light's sphere
    // and the window. r_vislock keeps the previous frame's.
    void computeScissor(const ScreenRect* limit);
};
