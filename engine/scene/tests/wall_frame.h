#pragma once
// The frame the shadow pixel tests and benchmark draw around a kit's shadow
// slots, in plain GL: the eye at the origin looking along +z at a wall
// facing it, boxes in between. Wall and boxes go into the depth buffer in a
// dim grey (0.2); after the volumes the wall is added once more in a
// lighter grey (0.6) where the stencil count is back at 128.
#include <vector>

#include "engine/render/gl_table.h"
#include "engine/scene/render_view.h"
#include "engine/scene/tests/box_caster.h"
#include "vorn2/engine.h"

namespace wallframe {

// A square view `size` units across, one unit a pixel at `viewDistance`.
inline void setCamera(int size, float viewDistance) {
    static const float transforms[24] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    EngineCamera camera{};
    camera.left = float(-size / 2);
    camera.right = float(size / 2);
    camera.top = float(-size / 2);
    camera.bottom = float(size / 2);
    camera.nearClip = 1;
    camera.farClip = 1000;
    camera.viewDistance = viewDistance;
    camera.transforms = transforms;
    renderView.setCamera(camera);
}

inline void wall(float z) {
    vgl->glBegin(GL_QUADS);
    vgl->glVertex3f(-300, -300, z);
    vgl->glVertex3f(300, -300, z);
    vgl->glVertex3f(300, 300, z);
    vgl->glVertex3f(-300, 300, z);
    vgl->glEnd();
}

// Everything cleared (the stencil to 128), then wall and boxes laid into
// the depth buffer with fixed-function state.
inline void depthPass(float wallZ, const std::vector<const BoxCaster*>& boxes) {
    vgl->glClearColor(0, 0, 0, 0);
    vgl->glClearStencil(0x80);
    vgl->glStencilMask(~0u);
    vgl->glDepthMask(GL_TRUE);
    vgl->glColorMask(1, 1, 1, 1);
    vgl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    vgl->glMatrixMode(GL_MODELVIEW);
    vgl->glLoadIdentity();
    renderView.loadProjection(true, nullptr);
    for (int unit = 3; unit >= 0; --unit) {
        vgl->glActiveTextureARB(GLenum(GL_TEXTURE0_ARB + unit));
        vgl->glDisable(GL_TEXTURE_2D);
        vgl->glDisable(GL_TEXTURE_CUBE_MAP_ARB);
    }
    vgl->glDisable(GL_FRAGMENT_PROGRAM_ARB);
    vgl->glDisable(GL_VERTEX_PROGRAM_ARB);
    vgl->glDisable(GL_BLEND);
    vgl->glDisable(GL_FOG);
    vgl->glDisable(GL_CULL_FACE);
    vgl->glDisable(GL_STENCIL_TEST);
    vgl->glEnable(GL_DEPTH_TEST);
    vgl->glDepthFunc(GL_LEQUAL);
    vgl->glDisableClientState(GL_VERTEX_ARRAY);
    vgl->glColor3f(0.2f, 0.2f, 0.2f);
    wall(wallZ);
    vgl->glBegin(GL_TRIANGLES);
    for (const BoxCaster* b : boxes)
        for (uint32_t i : b->indices) vgl->glVertex3fv(b->vertices[i]);
    vgl->glEnd();
    vgl->glEnable(GL_CULL_FACE);
}

// The light's pass as the render queue sets it up (with `stencil`, only
// where the count is 128), then the depth-pass state again.
inline void litPass(float wallZ, bool stencil) {
    vgl->glDisableClientState(GL_VERTEX_ARRAY);
    vgl->glDisable(GL_SCISSOR_TEST);
    vgl->glColorMask(1, 1, 1, 1);
    vgl->glDepthMask(GL_FALSE);
    vgl->glDepthFunc(GL_EQUAL);
    if (stencil) {
        vgl->glEnable(GL_STENCIL_TEST);
        vgl->glStencilFunc(GL_EQUAL, 0x80, ~0u);
        vgl->glStencilMask(0);
    }
    vgl->glEnable(GL_BLEND);
    vgl->glBlendFunc(GL_ONE, GL_ONE);
    vgl->glColor3f(0.6f, 0.6f, 0.6f);
    vgl->glDisable(GL_CULL_FACE);
    wall(wallZ);
    vgl->glDisable(GL_BLEND);
    vgl->glDisable(GL_STENCIL_TEST);
    vgl->glDepthFunc(GL_LEQUAL);
    vgl->glDepthMask(GL_TRUE);
    vgl->glEnable(GL_CULL_FACE);
}

}  // namespace wallframe
