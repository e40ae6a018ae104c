// The frame's render queue and its flush order.
#include "engine/scene/render_queue.h"

#include <map>
#include <vector>

#include "engine/render/gl_table.h"
#include "engine/render/render_kit.h"
#include "engine/render/renderer.h"
#include "engine/scene/light_data.h"
#include "engine/render/scene_params.h"
#include "engine/scene/shader_call_list.h"

namespace renderqueue {
namespace {

// Must stay a power of two: queueAmbient masks the class with kClasses - 1, so 33 would land in
// class 1.
constexpr int kClasses = 32;
constexpr int kOpaqueClasses = 8;

struct LightEntry {
    std::vector<ShadowVolumeInstance*> volumes;
    std::vector<ShaderCallInstance*> lit;
};

// Holds pointers only and frees no call. Ambient lists run through the calls' own next field, so a
// call can wait in just one of them at a time. The lights are ordered by pointer, not by when they
// were queued.
struct Queue {
    ShaderCallInstance* ambient[kClasses] = {};
    std::map<r_LightData*, LightEntry> lights;
    std::vector<s_Material*> materials;
    std::vector<ShaderCallRecord*> materialRecords;  // beside materials
    bool stencilShadows = false;
    bool overdraw = false;
};

Queue& queue() {
    static Queue q;
    return q;
}

bool on(uint32_t flag) { return (SceneParams::instance().flags & flag) != 0; }

bool scissorOff() { return on(SceneParams::kVisLock) || on(SceneParams::kNoScissor); }

// Sets the scissor for a call's rectangle; false when nothing of it shows.
bool applyScissor(const ScreenRect* rect) {
    // Without a rectangle, or with scissoring switched off, the call is drawn over the whole view.
    if (!rect || scissorOff()) {
        vgl->glDisable(GL_SCISSOR_TEST);
        return true;
    }
    const int32_t left = int32_t(renderView.left), right = int32_t(renderView.right);
    const int32_t top = int32_t(renderView.top), bottom = int32_t(renderView.bottom);
    const int32_t x0 = rect->x0 > left ? rect->x0 : left;
    const int32_t y0 = rect->y0 > top ? rect->y0 : top;
    const int32_t x1 = rect->x1 < right ? rect->x1 : right;
    const int32_t y1 = rect->y1 < bottom ? rect->y1 : bottom;
    if (x1 <= x0 || y1 <= y0) return false;
    vgl->glEnable(GL_SCISSOR_TEST);
    // GL counts the scissor from the bottom left, while the rectangle has y growing downwards. In
    // a view from -320 to 320 and -240 to 240, the rectangle (-100, -50, 60, 40) becomes x 220, y
    // 200, width 160, height 90.
    vgl->glScissor(x0 - left, bottom - y1, x1 - x0, y1 - y0);
    return true;
}

// Prepares drawing over depth that is already laid down: only fragments at exactly the stored
// depth pass, and depth is not written again. With stencil on, a pixel is lit only where the
// stencil still holds 0x80, the clear value chosen in beginQueueFrame. The early return leaves the
// stencil alone, which also keeps the counts showOverdraw reads later.
void litState(bool stencil) {
    vgl->glColorMask(1, 1, 1, 1);
    vgl->glDepthMask(0);
    vgl->glDepthFunc(GL_EQUAL);
    if (!queue().stencilShadows || on(SceneParams::kShowShadows)) return;
    if (stencil) {
        vgl->glEnable(GL_STENCIL_TEST);
        vgl->glStencilFunc(GL_EQUAL, 0x80, ~0u);
    } else {
        vgl->glDisable(GL_STENCIL_TEST);
    }
    vgl->glStencilMask(0);
}

void resetState() {
    vgl->glColorMask(1, 1, 1, 1);
    for (int unit = 0; unit < 4; ++unit) {
        if (vgl->glActiveTextureARB) vgl->glActiveTextureARB(GLenum(GL_TEXTURE0_ARB + unit));
        if (unit == 0) vgl->glEnable(GL_TEXTURE_2D);
        else vgl->glDisable(GL_TEXTURE_2D);
        vgl->glDisable(GL_TEXTURE_3D);
        vgl->glDisable(GL_TEXTURE_CUBE_MAP_ARB);
        if (vgl->glClientActiveTextureARB) vgl->glClientActiveTextureARB(GLenum(GL_TEXTURE0_ARB + unit));
        if (unit == 0) vgl->glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        else vgl->glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    // The loop ends on unit 3; later texture calls expect unit 0 to be selected.
    if (vgl->glActiveTextureARB) vgl->glActiveTextureARB(GL_TEXTURE0_ARB);
    if (vgl->glClientActiveTextureARB) vgl->glClientActiveTextureARB(GL_TEXTURE0_ARB);
    vgl->glDepthMask(1);
    vgl->glDepthFunc(GL_LEQUAL);
    vgl->glDisable(GL_STENCIL_TEST);
    vgl->glStencilMask(0);
    rcore::shader_enable(0);
    rcore::shader_set(rcore::kParamTexcoordScale, 1.0);
}

// Draws one class: calls of the first call's material together, until the
// list is empty.
void drawClass(int c) {
    // A reference to the list head, so that unlinking the first call moves the head itself. Each
    // outer round removes at least that call, which ends the loop. A list A1, B1, A2 is drawn as
    // A1, A2, then B1.
    ShaderCallInstance*& list = queue().ambient[c];
    while (list) {
        s_Material* material = list->material();
        ShaderCallInstance** link = &list;
        while (*link) {
            ShaderCallInstance* call = *link;
            if (call->material() != material) {
                link = &call->next;
                continue;
            }
            *link = call->next;
            call->next = nullptr;
            // A call whose rectangle shows nothing is already unlinked here, so it is dropped and
            // not tried again.
            if (applyScissor(call->screenRect())) {
                call->draw();
                vgl->glDisable(GL_SCISSOR_TEST);
            }
        }
    }
}

// Draws from `from` up to, but not including, `to`.
void drawClasses(int from, int to) {
    for (int c = from; c < to; ++c) drawClass(c);
}

// Groups the light's lit calls by material, then by record, each chain
// newest first, and hands the materials to the kit.
void drawLit(std::vector<ShaderCallInstance*>& calls) {
    Queue& q = queue();
    q.materials.clear();
    q.materialRecords.clear();
    std::vector<ShaderCallRecord*> touched;
    for (ShaderCallInstance* call : calls) {
        ShaderCallRecord* record = call->record;
        // Calls without a record or material, or with the lowest material flag set, are left out
        // of the light's pass.
        if (!record || !record->material || (record->materialFlags & 0x1)) continue;
        size_t m = 0;
        while (m < q.materials.size() && q.materials[m] != record->material) ++m;
        if (m == q.materials.size()) {
            q.materials.push_back(record->material);
            q.materialRecords.push_back(nullptr);
        }
        // An empty pendingCalls marks a record not yet met for this light, so it is chained to its
        // material just once. For calls a1 and a2 of record R and then b1 of record S, all of one
        // material, the material's chain is S, R and R's calls are a2, a1.
        if (!record->pendingCalls) {
            record->nextOfMaterial = q.materialRecords[m];
            q.materialRecords[m] = record;
            touched.push_back(record);
        }
        call->nextOfRecord = static_cast<ShaderCallInstance*>(record->pendingCalls);
        record->pendingCalls = call;
    }
    // The closing null makes materials one longer than materialRecords, which is why
    // pendingRecords counts by the latter.
    q.materials.push_back(nullptr);
    renderKit->drawLit(q.materials.data());
    // The chains live in the records themselves and must be cut before the next light; a leftover
    // pendingCalls would keep the record from being chained again.
    for (ShaderCallRecord* r : touched) {
        r->pendingCalls = nullptr;
        r->nextOfMaterial = nullptr;
    }
    q.materials.clear();
    q.materialRecords.clear();
}

// How often each pixel was drawn in the depth pass, shown from the stencil
// counts in 16 colours from blue through green to red.
void showOverdraw() {
    // Counts down so that unit 0 is the one left selected.
    for (int unit = 3; unit >= 0; --unit) {
        if (vgl->glActiveTextureARB) vgl->glActiveTextureARB(GLenum(GL_TEXTURE0_ARB + unit));
        vgl->glDisable(GL_TEXTURE_2D);
        if (vgl->glClientActiveTextureARB) vgl->glClientActiveTextureARB(GLenum(GL_TEXTURE0_ARB + unit));
        vgl->glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    vgl->glEnable(GL_STENCIL_TEST);
    // The counts are only read: a zero write mask and KEEP operations hold them steady while the
    // quads are drawn.
    vgl->glStencilMask(0);
    vgl->glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    vgl->glColorMask(1, 1, 1, 1);
    vgl->glDisable(GL_CULL_FACE);
    vgl->glDepthMask(0);
    vgl->glDisable(GL_DEPTH_TEST);
    vgl->glEnable(GL_BLEND);
    vgl->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    vgl->glMatrixMode(GL_PROJECTION);
    // With both matrices at identity the quad's corners are clip coordinates and cover the whole
    // viewport.
    vgl->glLoadIdentity();
    vgl->glMatrixMode(GL_MODELVIEW);
    vgl->glLoadIdentity();
    auto quad = [](float r, float g, float b) {
        vgl->glColor4f(r, g, b, 0.25f);
        vgl->glBegin(GL_QUADS);
        vgl->glVertex3f(-1, -1, 0.5f);
        vgl->glVertex3f(-1, 1, 0.5f);
        vgl->glVertex3f(1, 1, 0.5f);
        vgl->glVertex3f(1, -1, 0.5f);
        vgl->glEnd();
    };
    // Each pass tints the pixels whose count is exactly i. For i = 6, t is 0.375 and the colour
    // (0, 1, 0.5); for i = 10, t is 0.625 and the colour (0.5, 1, 0).
    for (int i = 0; i < 16; ++i) {
        const float t = float(i) / 16.0f;
        vgl->glStencilFunc(GL_EQUAL, i, ~0u);
        if (t < 0.25f) quad(0, 4 * t, 1);
        else if (t < 0.5f) quad(0, 1, 4 * (0.5f - t));
        else if (t < 0.75f) quad(4 * (t - 0.5f), 1, 0);
        else quad(1, 4 * (1 - t), 0);
    }
    // GL compares the reference with the stored value, so this passes counts of 16 and more.
    vgl->glStencilFunc(GL_LEQUAL, 16, ~0u);
    quad(1, 0, 0);
    vgl->glDisable(GL_BLEND);
    vgl->glEnable(GL_CULL_FACE);
    vgl->glEnable(GL_DEPTH_TEST);
}

}  // namespace

// Gives an answer only while drawLit runs, as both lists are emptied after it; otherwise, or for a
// material not in the current light, the result is null.
ShaderCallRecord* pendingRecords(const s_Material* material) {
    const Queue& q = queue();
    for (size_t m = 0; m < q.materialRecords.size(); ++m)
        if (q.materials[m] == material) return q.materialRecords[m];
    return nullptr;
}

// Forgets the ambient lists only; the per-light entries are cleared by flushQueue.
void clearQueue() {
    for (ShaderCallInstance*& list : queue().ambient) list = nullptr;
}

void beginQueueFrame() {
    Queue& q = queue();
    vgl->glClear(GL_COLOR_BUFFER_BIT);
    q.stencilShadows = q.overdraw = false;
    // Overdraw counting and stencil shadows both need the stencil buffer, so counting rules the
    // shadows out for the frame.
    if (on(SceneParams::kShowOverdraw)) {
        q.overdraw = true;
        vgl->glClearStencil(0);
        // glClear obeys the stencil write mask, which resetState leaves at 0; without this line
        // the old counts would stay.
        vgl->glStencilMask(~0u);
        vgl->glClear(GL_STENCIL_BUFFER_BIT);
    } else if (!on(SceneParams::kNoShadows)) {
        q.stencilShadows = true;
        vgl->glClearStencil(0x80);
    }
    rcore::shader_set(rcore::kParamTexcoordScale, 0.5);
    rcore::shader_disable(0);
}

// Opaque calls write their depth right here, so the frame must have begun. A call that is
// scissored away skips the depth pass but is still queued. New calls go in front, so a class is
// drawn newest first.
void queueAmbient(ShaderCallInstance* call) {
    if (!call || on(SceneParams::kShowShadows)) return;
    const int32_t c = call->passClass() & (kClasses - 1);
    if (c < kOpaqueClasses && renderKit && applyScissor(call->screenRect())) {
        renderKit->drawDepth(call);
        vgl->glDisable(GL_SCISSOR_TEST);
    }
    call->next = queue().ambient[c];
    queue().ambient[c] = call;
}

void queueLit(ShaderCallInstance* call, r_LightData* light) {
    if (!call || !light || on(SceneParams::kShowShadows)) return;
    queue().lights[light].lit.push_back(call);
}

void queueShadowVolume(ShadowVolumeInstance* volume, r_LightData* light) {
    if (!volume || !light) return;
    queue().lights[light].volumes.push_back(volume);
}

void flushQueue(void (*drawSky)()) {
    Queue& q = queue();
    // The queue is emptied even with nothing to draw with, so that no pointer from this frame is
    // left for the next.
    if (!renderKit) {
        q.lights.clear();
        clearQueue();
        return;
    }
    for (auto& [light, entry] : q.lights) {
        const ScreenRect& r = light->scissorRect;
        if (!scissorOff() && (r.x1 <= r.x0 || r.y1 <= r.y0)) continue;
        // The volumes must be drawn before litState, which then blocks stencil writes and tests
        // the result. If the kit declines to begin shadows, the light is drawn unshadowed.
        if (!entry.volumes.empty() && q.stencilShadows && renderKit->beginShadows(light)) {
            for (ShadowVolumeInstance* v : entry.volumes) v->draw(light);
            renderKit->endShadows();
            litState(true);
        } else {
            litState(false);
        }
        renderKit->beginLight(light);
        drawLit(entry.lit);
        renderKit->endLight();
    }
    q.lights.clear();
    // Needed with kShowShadows, where litState returns before it touches the stencil.
    if (q.stencilShadows) vgl->glDisable(GL_STENCIL_TEST);
    litState(false);
    drawClasses(0, kOpaqueClasses);
    renderKit->endScene();
    // Back to the normal depth test: the sky and the classes from 8 up laid no depth when queued
    // and would fail an equal test.
    resetState();
    if (drawSky && !on(SceneParams::kNoSky)) {
        renderView.loadProjection(false, nullptr);
        drawSky();
    }
    // resetState has set the scale to 1; the remaining classes need the frame's 0.5 again.
    rcore::shader_set(rcore::kParamTexcoordScale, 0.5);
    drawClasses(8, 16);
    // Presses these classes towards the viewer: a depth of 1.0 is stored as 0.9 and 0.5 as 0.45.
    // The full range is restored afterwards.
    vgl->glDepthRange(0.0, 0.9);
    drawClasses(16, kClasses);
    vgl->glDepthRange(0.0, 1.0);
    if (q.overdraw) showOverdraw();
    resetState();
}

}  // namespace renderqueue
