#include "tvx/interface/view_items.h"

#include "tvx/interface/desktop.h"
#include "tvx/interface/interface_group.h"

namespace {

constexpr int32_t kVertexColours = 0;
constexpr int32_t kCulling = 2;

struct BarVertex {
    float xyz[3];
    float uv[2];
    uint8_t rgba[4];
};

}  // namespace

void tvx_Viewport::onPointer(int32_t, int32_t) {
    qx_Desktop* desktop = getDesktop();
    if (!desktop || !grabbed_) return;
    game_->handleViewportInput(desktop->pointerDx(), desktop->pointerDy());
    desktop->centrePointer();
}

void tvx_Viewport::grabInput() {
    qx_Desktop* desktop = getDesktop();
    if (grabbed_ || !desktop) return;
    savedX_ = desktop->pointerX();
    savedY_ = desktop->pointerY();
    desktop->setDrawPointer(false);
    captureMouse();
    game_->setWindowGrab(true);
    grabbed_ = true;
}

void tvx_Viewport::releaseInput() {
    qx_Desktop* desktop = getDesktop();
    if (!grabbed_ || !desktop) return;
    desktop->setDrawPointer(true);
    desktop->setPointerPos(savedX_, savedY_);
    releaseMouse();
    game_->setWindowGrab(false);
    grabbed_ = false;
}

void tvx_Crosshair::draw() {
    if (!material_) return;
    EngineRef* engine = Engine_GetEngine();
    Engine_enable(engine, kVertexColours);
    Engine_disable(engine, kCulling);
    if (Engine_selectMaterial(engine, material_, true)) {
        float r[4] = {float(x_), float(y_), float(x_ + width_), float(y_ + height_)};
        if (qx_InterfaceGroup* group = parent()) group->toScreen(r, nullptr);
        const float left = r[0], top = r[1], right = r[2], bottom = r[3];
        int32_t size[2] = {0, 0};
        Engine_getMaterialDimensions(engine, size, material_);
        const float w = float(size[0]), h = float(size[1]);
        const float cx = float(int32_t((left + right) * 0.5f)), cy = float(int32_t((top + bottom) * 0.5f));
        auto quad = [&](const float corners[4][4]) {
            int32_t v[4];
            for (int i = 0; i < 4; ++i) {
                const BarVertex vertex{{corners[i][0], corners[i][1], 20.0f}, {corners[i][2], corners[i][3]}, {255, 255, 255, 255}};
                v[i] = Engine_allocVertex(engine, &vertex);
            }
            const int32_t indices[6] = {v[0], v[1], v[2], v[2], v[1], v[3]};
            Engine_drawPrimitives(engine, indices, 6);
        };
        const float vertical[4][4] = {{cx, top, 0, 0}, {cx, bottom + 1, 0, h}, {cx + 1, top, w, h}, {cx + 1, bottom + 1, w, h}};
        const float horizontal[4][4] = {{left, cy, 0, 0}, {right + 1, cy, 0, h}, {left, cy + 1, w, h}, {right + 1, cy + 1, w, h}};
        quad(vertical);
        quad(horizontal);
        Engine_freeAllVertices(engine);
    }
    Engine_enable(engine, kCulling);
}
