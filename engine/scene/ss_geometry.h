#pragma once
// A submesh of a level's static scene: its rest transforms from
// "S_MESHES.BIN", the BSP tree it owns, and per frame the view's culling
// planes in its own space and its transforms to and from the camera.
#include <cstdint>

#include "engine/scene/triangle_mesh.h"

class MultiFile;

class r_SSGeometry final : public RMeshGeometry {
public:
    r_SSGeometry();
    // Destroys the tree.
    ~r_SSGeometry() override;
    r_SSGeometry(const r_SSGeometry&) = delete;
    r_SSGeometry& operator=(const r_SSGeometry&) = delete;

    // objectToCamera = cameraReverse ∘ forward; cameraToObject = reverse ∘
    // cameraForward.
    void updateView(const float* cameraForward, const float* cameraReverse);

    float cullPlanes[6][4];
    float objectToCamera[12];
    float cameraToObject[12];
};

// Reads "S_MESHES.BIN" into `data`'s submesh list as r_SSGeometry objects,
// each with its transform pair and its view transforms for an identity
// camera, then each submesh's tree from "%03d.BSP" and "%03d.VIS". A missing
// entry leaves the list empty and is no failure; a damaged one fails with a
// log line and an empty list.
bool readStaticGeometry(MultiFile& archive, MeshInstanceData& data);
