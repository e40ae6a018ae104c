#pragma once
// The sky: a cube of six textured faces around the eye, of which only the
// parts seen through the level's sky openings are drawn. While the camera's
// portal traversal runs, each sky opening it reports is split among the
// faces and marks the cells of an 8 x 8 grid per face it covers; the draw
// after the depth pass makes only the marked cells.
#include <cstdint>

#include "vorn2/god.h"

class s_Material;

class r_SkyBox final : public v_GODFileObject {
public:
    static constexpr int kFaces = 6;  // front +x, left -x, back +y, right -y, up +z, down -z
    static constexpr int kGrid = 8;

    r_SkyBox() = default;
    // Drops the reference of every face material.
    ~r_SkyBox();
    r_SkyBox(const r_SkyBox&) = delete;
    r_SkyBox& operator=(const r_SkyBox&) = delete;

    // "front", "left", "back", "right", "up" and "down" with a text value
    // name the face's material (made from a texture of that name when no
    // material has it); other names and kinds are ignored.
    void setProperty(const char* name, const v_GODValue* value, int32_t kind) override;

    // Before the camera's traversal of a frame.
    void clearMarks();
    // Marks the cells an opening covers: its polygon in eye-relative world
    // coordinates, `count` points of three floats. Each face's part marks
    // the rectangle of cells that bounds it.
    void markOpening(const float* points, int32_t count);
    // Draws the marked cells of every face with a material, turned by the
    // rotation of the camera's reverse transform (the cube stays centred on
    // the eye), through the renderer core's immediate-mode triangles. The
    // projection alone must be loaded.
    void draw(const float* cameraReverse);

    s_Material* materials[kFaces] = {};
    uint8_t faceVisible[kFaces] = {};
    uint8_t cells[kFaces][kGrid * kGrid] = {};

private:
    void markPart(int node, const float* points, int32_t count);
    void markFace(int face, const float* points, int32_t count);
};

// The process's one sky box, null when there is none.
extern r_SkyBox* skyBox;
// The sky box for a scene description's "Skybox" block: a new one when the
// process has none, else null (the block is skipped).
r_SkyBox* createSkyBox();
// Destroys the process's sky box, when there is one.
void destroySkyBox();
// The render queue's sky step (renderqueue::flushQueue): draws the
// process's sky box, if any, with the view's culling copy of the camera.
void drawSkyBox();
