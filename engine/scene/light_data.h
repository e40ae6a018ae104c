#pragma once
// The renderer's record of one light for the frame: the region it lights
// and its scissor rectangle with the planes along its edges. The static
// scene creates it and attaches it to the light; the light never destroys
// it (its release function stays null).
#include <cstdint>
#include <map>
#include <vector>

#include "engine/scene/render_view.h"
#include "engine/scene/shared/light.h"

class s_Material;
struct SSGroup;

struct r_LightData {
    enum Kind : uint8_t { kFixed = 0, kMapObject = 1, kAdded = 2 };

    r_LightData() = default;
    // Numbered from the process-wide sequence and attached to the light.
    r_LightData(Light* light, Kind kind);
    // Drops the material reference.
    ~r_LightData();
    r_LightData(const r_LightData&) = delete;
    r_LightData& operator=(const r_LightData&) = delete;
    // The sequence starts again at 0 once the fixed scene is dropped.
    static void resetIds();

    // Takes the material named as the light (a texture-only one is made
    // when no library has it; none for an empty name), then becomes the
    // light's attachment, releasing the previous one.
    void attach();
    // One reference is held on the material while it is set.
    void setMaterial(s_Material* m);
    void releaseMaterial();
    // After the materials were reloaded.
    void reloadMaterial();

    LightAttachment attachment{nullptr};
    int32_t roomIndex = -1;  // -1: the light's traversal starts where it stands
    int32_t id = -1;
    Kind kind = kAdded;
    // The static groups collected for the light this frame, by the room's
    // place in the camera's visible list; emptied after use, kept between
    // frames for their storage.
    std::map<int32_t, std::vector<SSGroup*>> roomGroups;
    float regionBox[6] = {3.37e38f, 3.37e38f, 3.37e38f, -3.37e38f, -3.37e38f, -3.37e38f};
    ScreenRect scissorRect = kEmptyRect;
    float scissorPlanes[16] = {};
    Light* light = nullptr;
    // The light's filter (the material named like the light), or null.
    s_Material* material = nullptr;

    // The scissor rectangle and planes for this frame from the region box,
    // the rooms' limit (null or an empty union: none), the light's sphere
    // and the window. r_vislock keeps the previous frame's.
    void computeScissor(const ScreenRect* limit);
};
