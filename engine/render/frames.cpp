// Frames, the camera's projection and screenshots.
#include "engine/render/display.h"
#include "engine/render/frame_arena.h"
#include "engine/render/gl_table.h"
#include "engine/render/renderer.h"
#include "engine/render/renderer_state.h"
#include "vorn2/engine.h"
#include "vorn2/runtime.h"

namespace rcore {

// Refuses to nest: endFrame has to clear insideFrame before the next call succeeds. With no
// display ready the frame still opens and only the clearing is skipped.
bool beginFrame(double time, bool clearColour) {
    RendererState& s = state();
    if (!s.running || s.insideFrame) return false;
    for (uint32_t& counter : s.statistics) counter = 0;
    // Memory taken from the arena during the last frame is handed out again from here on, so no
    // pointer into it may be kept across frames.
    frameArena.reset();
    s.material = nullptr;
    s.surface = nullptr;
    s.surfacePlan = nullptr;
    if (displayReady()) {
        vgl->glClearDepth(1.0);
        // glClear obeys the depth mask, so with depth writes left off the depth buffer would keep
        // its old contents.
        vgl->glDepthMask(GL_TRUE);
        vgl->glClear(GL_DEPTH_BUFFER_BIT | (clearColour ? GL_COLOR_BUFFER_BIT : 0));
    }
    computeVertexFormat();
    s.block.frameTime = float(time);
    s.insideFrame = true;
    return true;
}

bool endFrame() {
    RendererState& s = state();
    if (!s.insideFrame) return false;
    freeAllVertices();
    if (s.current) plat::glDriver().swapBuffers(s.current->window);
    s.insideFrame = false;
    return true;
}

void selectCamera(const EngineCamera* camera) {
    RendererState& s = state();
    if (!s.running || !s.insideFrame || !camera || !displayReady()) return;
    vgl->glMatrixMode(GL_PROJECTION);
    vgl->glLoadIdentity();
    if (camera->kind != 0) {
        vgl->glOrtho(camera->left, camera->right, camera->bottom, camera->top, camera->nearClip,
                     camera->farClip);
    } else {
        // The extents are given at the view distance; GL wants them at near.
        if (!(camera->viewDistance > 0.0f)) {
            slog("^1selectCamera: view distance %g refused", double(camera->viewDistance));
            vgl->glMatrixMode(GL_MODELVIEW);
            return;
        }
        // With near 1, view distance 4 and left -2, k is 0.25 and the left edge at near becomes
        // -0.5.
        double k = double(camera->nearClip) / camera->viewDistance;
        vgl->glFrustum(camera->left * k, camera->right * k, camera->bottom * k, camera->top * k,
                       camera->nearClip, camera->farClip);
    }
    // GL looks down negative z; this flip, applied to vertices before the projection, puts
    // positive z in front of the camera.
    vgl->glScalef(1.0f, 1.0f, -1.0f);
    s.block.cameraForward = camera->transforms;
    s.block.cameraReverse = camera->transforms ? camera->transforms + 12 : nullptr;
    vgl->glMatrixMode(GL_MODELVIEW);
    vgl->glLoadIdentity();
}

}  // namespace rcore
