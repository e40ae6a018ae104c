#pragma once
// The root of the interface: it maps the virtual screen onto the window,
// routes the window's mouse and key events to the right item, keeps the
// keyboard focus and the mouse capture, and draws the pointer.
#include "tvx/interface/interface_group.h"

class qx_Desktop : public qx_InterfaceGroup {
public:
    explicit qx_Desktop(qx_InterfaceHost* owner);

    void finalize() override;
    void draw() override;
    void toScreen(float rect[4], float* scale) override;
    bool isShown() override { return !hidden_; }
    // Window client pixels.
    void onMouseMove(int32_t x, int32_t y) override;
    void onLeftDown(int32_t x, int32_t y) override;
    void onLeftUp(int32_t x, int32_t y) override;
    void onRightDown(int32_t x, int32_t y) override;
    void onRightUp(int32_t x, int32_t y) override;
    void onMiddleDown(int32_t x, int32_t y) override;
    void onMiddleUp(int32_t x, int32_t y) override;
    void onKey(uint32_t character, int32_t code) override;
    void onPointer(int32_t x, int32_t y) override;
    void removeChild(qx_InterfaceItem* child) override;
    using qx_InterfaceGroup::addChild;
    // Top-level items of the description go to the game.
    void addChild(v_GODFileObject* child) override;

    // The previous focus.
    qx_InterfaceItem* setFocus(qx_InterfaceItem* item);
    qx_InterfaceItem* focus() const { return focus_.get(); }
    qx_InterfaceItem* captured() const { return captured_.get(); }
    void setCaptured(qx_InterfaceItem* item) { captured_.set(item); }
    bool centrePointer();
    bool setPointerPos(int32_t x, int32_t y);
    // The current pointer in drawing coordinates.
    void getPointerInView(float& x, float& y);
    void setDrawPointer(bool on) { drawPointer_ = on; }
    int32_t pointerDx() const { return dx_; }
    // The current pointer in client pixels.
    int32_t pointerX() const { return currentX_; }
    int32_t pointerY() const { return currentY_; }
    int32_t pointerDy() const { return dy_; }

    // Client pixels to virtual units; false for a view without area.
    bool toVirtual(int32_t& x, int32_t& y);

private:
    using MouseOperation = void (qx_InterfaceItem::*)(int32_t, int32_t);
    void routeMouse(MouseOperation operation, int32_t x, int32_t y);
    void validateCapture();
    void validateFocus();
    bool viewSize(int32_t& width, int32_t& height);

    WeakRef<qx_InterfaceItem> captured_;
    WeakRef<qx_InterfaceItem> focus_;
    int32_t previousX_ = 0, previousY_ = 0;
    int32_t currentX_ = 0, currentY_ = 0;
    int32_t dx_ = 0, dy_ = 0;
    bool drawPointer_ = true;
};
