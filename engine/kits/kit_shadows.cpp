/*
 * Counts the shadow volumes of one light into the stencil buffer, or draws them in colour when
 * kShowShadows is set. begin() stores the light and sets the GL state, draw() handles one volume
 * at a time, and end() drops the light. Within draw() the scissor, the transform with the light's
 * position, the back-face marks, the program and the vertex array are settled before the near cap,
 * far cap and sides go out. The loaded transform, bound program and vertex array are cached
 * between volumes, so other code must not change them between begin() and end().
 */
#include "engine/kits/kit_shadows.h"

#include <cstring>

#include "engine/render/buffer_manager.h"
#include "engine/render/frame_arena.h"
#include "engine/render/gl_table.h"
#include "engine/render/silhouette.h"
#include "engine/scene/light_data.h"
#include "engine/scene/plane_transforms.h"
#include "engine/scene/render_view.h"
#include "engine/render/scene_params.h"
#include "engine/scene/transform.h"
#include "vorn2/runtime.h"

namespace {

bool on(uint32_t flag) { return (SceneParams::instance().flags & flag) != 0; }

bool showing() { return on(SceneParams::kShowShadows); }

bool scissorInUse() { return !on(SceneParams::kVisLock) && !on(SceneParams::kNoScissor); }

// Screen rectangles count y downwards while GL counts it upwards from the bottom edge. With left
// -32 and bottom 32, the rectangle {0, 0, 20, 20} becomes x 32, y 12, 20 wide and 20 high.
void scissor(const ScreenRect& r) {
    vgl->glScissor(r.x0 - int32_t(renderView.left), int32_t(renderView.bottom) - r.y1, r.x1 - r.x0, r.y1 - r.y0);
}

void setExtrusion(float amount) { vgl->glProgramLocalParameter4fARB(GL_VERTEX_PROGRAM_ARB, 0, amount, 0, 0, 0); }

}  // namespace

r_KitShadows& kitShadows() {
    static r_KitShadows shadows;
    return shadows;
}

bool r_KitShadows::onePass() { return vgl->glStencilOpSeparateATI != nullptr; }

bool r_KitShadows::begin(const KitShadowSetup& setup, r_LightData* light) {
    setup_ = setup;
    light_ = light;
    if (light && scissorInUse()) {
        vgl->glEnable(GL_SCISSOR_TEST);
        scissor(light->scissorRect);
    }
    if (!showing()) {
        // glClear obeys the stencil mask, so all bits are opened first.
        vgl->glStencilMask(~0u);
        vgl->glClear(GL_STENCIL_BUFFER_BIT);
        vgl->glEnable(GL_STENCIL_TEST);
        vgl->glStencilFunc(GL_ALWAYS, 0, ~0u);
        if (onePass()) {
            // The third argument acts when the depth test fails. A surface inside a volume hides
            // only the back face and ends one up; one in front of the volume hides both faces,
            // which cancel; one behind it hides neither.
            vgl->glStencilOpSeparateATI(GL_FRONT, GL_KEEP, GL_DECR, GL_KEEP);
            vgl->glStencilOpSeparateATI(GL_BACK, GL_KEEP, GL_INCR, GL_KEEP);
            vgl->glDisable(GL_CULL_FACE);
        }
        vgl->glColorMask(0, 0, 0, 0);
        vgl->glDepthMask(GL_FALSE);
    } else {
        vgl->glColorMask(1, 1, 1, 1);
        vgl->glDepthMask(GL_TRUE);
    }
    vgl->glDepthFunc(GL_LEQUAL);
    if (vgl->glActiveTextureARB) {
        // Counting down leaves unit 0 current.
        for (int32_t unit = setup.textureUnits - 1; unit >= 0; --unit) {
            vgl->glActiveTextureARB(GLenum(GL_TEXTURE0_ARB + unit));
            vgl->glDisable(GL_TEXTURE_2D);
            if (setup.cubeMaps) vgl->glDisable(GL_TEXTURE_CUBE_MAP_ARB);
        }
    }
    for (int unit = 1; unit >= 0; --unit) {
        if (vgl->glClientActiveTextureARB) vgl->glClientActiveTextureARB(GLenum(GL_TEXTURE0_ARB + unit));
        vgl->glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    vgl->glDisableClientState(GL_NORMAL_ARRAY);
    vgl->glDisableClientState(GL_COLOR_ARRAY);
    vgl->glEnableClientState(GL_VERTEX_ARRAY);
    vgl->glDisable(GL_BLEND);
    vgl->glDisable(GL_FOG);
    if (setup.fragmentStage) vgl->glDisable(GLenum(setup.fragmentStage));
    vgl->glEnable(GL_VERTEX_PROGRAM_ARB);
    dropCaches();
    return true;
}

void r_KitShadows::dropCaches() {
    transformLoaded_ = false;
    loaded_ = nullptr;
    boundProgram_ = 0;
    cachedBuffer_ = cachedOffset_ = 0;
}

bool r_KitShadows::scissorTo(const RenderShadowParams& params) {
    if (!scissorInUse()) return true;
    const ScreenRect& l = light_->scissorRect;
    ScreenRect r = l;
    if (params.screenRect) {
        // Overlap of the two rectangles: light {0, 0, 20, 20} and volume {10, -5, 30, 15} give
        // {10, 0, 20, 15}.
        const int32_t* s = params.screenRect;
        r = {s[0] > l.x0 ? s[0] : l.x0, s[1] > l.y0 ? s[1] : l.y0, s[2] < l.x1 ? s[2] : l.x1,
             s[3] < l.y1 ? s[3] : l.y1};
    }
    if (r.x1 <= r.x0 || r.y1 <= r.y0) return false;
    scissor(r);
    return true;
}

// Null is a valid transform (world space), hence the separate transformLoaded_ flag. The cache
// compares pointers only, so a matrix must not change in place between begin() and end().
void r_KitShadows::loadTransform(const float* transform) {
    loaded_ = transform;
    transformLoaded_ = true;
    renderView.loadProjection(true, transform);
    const float* world = light_->light->position();
    if (transform)
        transformPoint(transform + 12, world, lightPosition_);
    else
        std::memcpy(lightPosition_, world, sizeof lightPosition_);
    vgl->glProgramEnvParameter4fARB(GL_VERTEX_PROGRAM_ARB, 1, lightPosition_[0], lightPosition_[1],
                                    lightPosition_[2], 1.0f);
}

void r_KitShadows::bindProgram(uint32_t program) {
    if (program == boundProgram_) return;
    boundProgram_ = program;
    vgl->glBindProgramARB(GL_VERTEX_PROGRAM_ARB, program);
}

void r_KitShadows::drawCaps(uint32_t mode, float red, float green, float blue) {
    const DynArray<const uint32_t*>& starts = shadowCapStarts();
    const DynArray<int32_t>& lengths = shadowCapLengths();
    for (size_t i = 0; i < starts.size(); ++i) {
        const int32_t n = lengths[i];
        // A strip of 7 indices holds 5 triangles, a list of 9 holds 3; runs without a whole
        // triangle are skipped.
        const int32_t primitives = mode == GL_TRIANGLE_STRIP ? n - 2 : n / 3;
        if (primitives <= 0) continue;
        drawStencilPasses(uint32_t(primitives),
                          [&] { vgl->glDrawElements(GLenum(mode), n, GL_UNSIGNED_INT, starts[i]); });
    }
    if (!showing() || on(SceneParams::kNoShadows)) return;
    // The cap's outline in front of everything.
    vgl->glPolygonMode(GL_FRONT, GL_LINE);
    vgl->glPolygonMode(GL_BACK, GL_LINE);
    vgl->glDisable(GL_CULL_FACE);
    // A depth range of 0 to 0 puts the outline at the nearest depth, so it passes GL_LEQUAL over
    // everything.
    vgl->glDepthRange(0.0, 0.0);
    vgl->glColor3f(red, green, blue);
    for (size_t i = 0; i < starts.size(); ++i)
        if (lengths[i] >= 3) vgl->glDrawElements(GLenum(mode), lengths[i], GL_UNSIGNED_INT, starts[i]);
    vgl->glDepthRange(0.0, 1.0);
    vgl->glEnable(GL_CULL_FACE);
    vgl->glPolygonMode(GL_FRONT, GL_FILL);
    vgl->glPolygonMode(GL_BACK, GL_FILL);
}

void r_KitShadows::draw(RenderShadowParams& params) {
    if (!light_ || !light_->light) return;
    // Scratch memory taken from here on is given back by restore() on the later exits.
    uint8_t* const saved = frameArena.cursor();
    if (!scissorTo(params)) return;
    if (!transformLoaded_ || params.transform != loaded_) loadTransform(params.transform);
    float plane[4];
    const bool capped = params.clipPlane != nullptr;
    if (capped) {
        // Worked on as a copy, because the move into object space writes over its input and the
        // caller's plane must stay in world space.
        std::memcpy(plane, params.clipPlane, sizeof plane);
        if (params.transform) transformPlanes(params.transform, params.transform + 12, plane, plane, 1);
    }
    const uint8_t* backFaces = markBackFaces(params, lightPosition_);
    if (!backFaces) {
        frameArena.restore(saved);
        return;
    }
    // A volume without its sides would not be closed: skip it whole.
    const bool streamed = !params.extruded && params.positions;
    // Checked before the caps go out, since a cap already counted could not be taken back. The log
    // line appears once per unbroken run of skips, while skipped_ counts each one.
    if ((params.extruded || streamed) && frameArena.remaining() < silhouetteScratchBytes(params, streamed)) {
        ++skipped_;
        if (!skipping_) slog("^1Shadow volume skipped: the frame's memory is used up (%u so far)", skipped_);
        skipping_ = true;
        frameArena.restore(saved);
        return;
    }
    skipping_ = false;
    // Local parameters belong to the bound program, so the bind must come before the plane and the
    // extrusion are set.
    bindProgram(capped ? setup_.planeProgram : setup_.scaleProgram);
    if (capped) vgl->glProgramLocalParameter4fvARB(GL_VERTEX_PROGRAM_ARB, 1, plane);
    // Streamed sides bring their own vertices, so a volume with nothing but those needs no array
    // here.
    if ((params.nearCap || params.farCap || params.extruded) &&
        (params.vertexBuffer != cachedBuffer_ || params.positionOffset != cachedOffset_)) {
        if (!bufferManager || !bufferManager->setArrayPointer(GL_VERTEX_ARRAY, 4, GL_FLOAT, 16, params.vertexBuffer,
                                                              params.positionOffset)) {
            // The state of the array is unknown after a refusal, so the cache must not claim it.
            cachedBuffer_ = 0;
            frameArena.restore(saved);
            return;
        }
        cachedBuffer_ = params.vertexBuffer;
        cachedOffset_ = params.positionOffset;
    }
    // The low four bits are the GL primitive mode, 4 for triangles and 5 for strips.
    const uint32_t mode = uint32_t(params.primitiveKind) & 0xF;
    if (params.nearCap) {
        setExtrusion(0.0f);
        // Both caps draw the same index lists, so the near cap needs the opposite winding to close
        // the volume; GL_CW is put back for the other parts.
        vgl->glFrontFace(GL_CCW);
        drawCaps(mode, 1.0f, 1.0f, 0.0f);
        vgl->glFrontFace(GL_CW);
    }
    if (params.farCap) {
        setExtrusion(capped ? kPlaneExtrusion : kScaleExtrusion);
        drawCaps(mode, 1.0f, 0.5f, 0.0f);
    }
    // The sides run from the caster (w = 1, left in place) to the far end
    // (w = 0, always pushed the whole way).
    setExtrusion(0.0f);
    if (params.extruded) {
        drawSilhouetteIndexed(params, backFaces);
    } else if (params.positions) {
        drawSilhouetteStreamed(params, backFaces);
        cachedBuffer_ = 0;  // the vertex array now points into stream memory
    }
    frameArena.restore(saved);
}

void r_KitShadows::end() {
    vgl->glDisable(GL_VERTEX_PROGRAM_ARB);
    vgl->glCullFace(GL_BACK);
    if (onePass()) vgl->glEnable(GL_CULL_FACE);
    dropCaches();
    // Without a light, draw() returns at once until the next begin().
    light_ = nullptr;
}
