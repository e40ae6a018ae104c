/*
 * Connects the window to the tree of interface items. Mouse positions come in as client pixels,
 * are scaled to virtual units and go to the capturing item or else the one under the pointer; keys
 * go to the focused item. Drawing takes the opposite way, from virtual units to pixels counted
 * from the centre of the view. Capture and focus are weak references, checked before events are
 * routed, because an item may die or leave the tree between events.
 */
#include "tvx/interface/desktop.h"

#include "tvx/interface/aw_window.h"
#include "tvx/interface/bitmap_font.h"
#include "tvx/interface/font_object.h"

qx_Desktop::qx_Desktop(qx_InterfaceHost* owner) : qx_InterfaceGroup(owner, "") { hidden_ = false; }

void qx_Desktop::finalize() {
    captured_.reset();
    focus_.reset();
    qx_InterfaceGroup::finalize();
}

// Both sizes are zeroed first, so a caller that ignores the result, such as toScreen(), still
// works with defined values when there is no owner.
bool qx_Desktop::viewSize(int32_t& width, int32_t& height) {
    width = height = 0;
    return owner_ && owner_->interfaceViewSize(width, height) && width > 0 && height > 0;
}

bool qx_Desktop::toVirtual(int32_t& x, int32_t& y) {
    int32_t width, height;
    if (!viewSize(width, height)) {
        // A minimised window has no area to map from.
        x = y = 0;
        return false;
    }
    // The product is formed in 64 bits before dividing. With a view 1280 wide and a virtual width
    // of 640, x = 321 gives 205440 / 1280 = 160, the fraction dropped.
    x = int32_t(int64_t(x) * kVirtualWidth / width);
    y = int32_t(int64_t(y) * kVirtualHeight / height);
    return true;
}

void qx_Desktop::toScreen(float rect[4], float* scale) {
    int32_t width, height;
    viewSize(width, height);
    const float sx = float(width) / float(kVirtualWidth), sy = float(height) / float(kVirtualHeight);
    // Each axis stretches on its own, then the origin moves to the view's centre. The halving is
    // in whole pixels, as in getPointerInView(), so both agree for odd sizes too.
    rect[0] = rect[0] * sx - float(width / 2);
    rect[2] = rect[2] * sx - float(width / 2);
    rect[1] = rect[1] * sy - float(height / 2);
    rect[3] = rect[3] * sy - float(height / 2);
    if (scale) {
        scale[0] = sx;
        scale[1] = sy;
    }
}

void qx_Desktop::validateCapture() {
    qx_InterfaceItem* item = captured_.held();
    if (item && (item->isDead() || item->root() != this)) captured_.reset();
}

// Drops a focus that is dead or outside this tree, then lets the tree propose a new one. The
// reference is set before onFocusGained(), so the handler already finds itself focused. Clearing
// the focus thus lasts only until the next key or pointer event, if a target exists.
void qx_Desktop::validateFocus() {
    qx_InterfaceItem* item = focus_.held();
    if (item && (item->isDead() || item->root() != this)) focus_.reset();
    if (focus_.get()) return;
    qx_InterfaceItem* target = getFocusTarget();
    if (!target) return;
    focus_.set(target);
    target->onFocusGained();
}

void qx_Desktop::routeMouse(MouseOperation operation, int32_t x, int32_t y) {
    validateCapture();
    if (!toVirtual(x, y)) return;
    qx_InterfaceItem* target = captured_.get();
    if (!target) target = itemAt(x, y);
    if (!target) return;
    // In the target's own coordinates: every ancestor's offset removed.
    int32_t ox, oy;
    target->offsetFromRoot(ox, oy);
    // The handler may remove its own item from the tree; the reference keeps the item alive until
    // the call returns.
    refItem(target);
    (target->*operation)(x - ox, y - oy);
    derefItem(target);
}

void qx_Desktop::onMouseMove(int32_t x, int32_t y) { routeMouse(&qx_InterfaceItem::onMouseMove, x, y); }
void qx_Desktop::onLeftDown(int32_t x, int32_t y) { routeMouse(&qx_InterfaceItem::onLeftDown, x, y); }
void qx_Desktop::onLeftUp(int32_t x, int32_t y) { routeMouse(&qx_InterfaceItem::onLeftUp, x, y); }
void qx_Desktop::onRightDown(int32_t x, int32_t y) { routeMouse(&qx_InterfaceItem::onRightDown, x, y); }
void qx_Desktop::onRightUp(int32_t x, int32_t y) { routeMouse(&qx_InterfaceItem::onRightUp, x, y); }
void qx_Desktop::onMiddleDown(int32_t x, int32_t y) { routeMouse(&qx_InterfaceItem::onMiddleDown, x, y); }
void qx_Desktop::onMiddleUp(int32_t x, int32_t y) { routeMouse(&qx_InterfaceItem::onMiddleUp, x, y); }

void qx_Desktop::onKey(uint32_t character, int32_t code) {
    validateFocus();
    qx_InterfaceItem* item = focus_.get();
    if (!item) return;
    refItem(item);
    item->onKey(character, code);
    derefItem(item);
}

void qx_Desktop::onPointer(int32_t x, int32_t y) {
    // Position and movement are kept in client pixels, before x and y are converted below, and are
    // updated even when the view has no area. Going from 100 to 130 gives dx_ = 30.
    previousX_ = currentX_;
    previousY_ = currentY_;
    currentX_ = x;
    currentY_ = y;
    dx_ = currentX_ - previousX_;
    dy_ = currentY_ - previousY_;
    validateFocus();
    validateCapture();
    if (!toVirtual(x, y)) return;
    qx_InterfaceItem* focused = focus_.get();
    qx_InterfaceItem* captured = captured_.get();
    // Either may let the other go while it handles the pointer.
    refItem(focused);
    refItem(captured);
    if (focused) focused->onPointer(x, y);
    // An item both focused and capturing is told once, and one that died during the first call is
    // skipped.
    if (captured && captured != focused && !captured->isDead()) captured->onPointer(x, y);
    derefItem(captured);
    derefItem(focused);
}

// The old item hears of the loss while it still has the focus, the new one of the gain after it
// has it. A null item just clears the focus.
qx_InterfaceItem* qx_Desktop::setFocus(qx_InterfaceItem* item) {
    validateFocus();
    qx_InterfaceItem* old = focus_.get();
    if (old) old->onFocusLost();
    focus_.set(item);
    if (item) item->onFocusGained();
    return old;
}

void qx_Desktop::removeChild(qx_InterfaceItem* child) {
    // This matches only the child itself. A focused item deeper inside it is dropped by
    // validateFocus() once its root is no longer this desktop.
    if (child && focus_.get() == child) {
        child->onFocusLost();
        focus_.reset();
    }
    qx_InterfaceGroup::removeChild(child);
}

void qx_Desktop::addChild(v_GODFileObject* child) {
    if (!child) return;
    auto* item = static_cast<qx_InterfaceItem*>(child);
    // With an owner, the owner decides where the item goes; without one it becomes the topmost
    // child here. The cast is unchecked, so the child must be an interface item.
    if (owner_) {
        owner_->registerInterfaceItem(item);
    } else {
        item->setParent(this, kTop);
    }
}

bool qx_Desktop::setPointerPos(int32_t x, int32_t y) {
    if (!owner_ || !owner_->moveWindowPointer(x, y)) return false;
    ScreenPoint p;
    // The position is read back from the window. As the current position moves along with the
    // pointer, the next onPointer() measures from the new place and doesn't count this jump as
    // movement.
    if (owner_->windowPointer(p)) {
        currentX_ = p.x;
        currentY_ = p.y;
    }
    return true;
}

bool qx_Desktop::centrePointer() {
    if (!owner_ || !owner_->centreWindowPointer()) return false;
    ScreenPoint p;
    if (owner_->windowPointer(p)) {
        currentX_ = p.x;
        currentY_ = p.y;
    }
    return true;
}

void qx_Desktop::getPointerInView(float& x, float& y) {
    int32_t width, height;
    viewSize(width, height);
    // Only the origin moves, with no scaling: in a view of 800 by 600, the pointer at (500, 100)
    // gives (100, -200).
    x = float(currentX_ - width / 2);
    y = float(currentY_ - height / 2);
}

void qx_Desktop::draw() {
    if (!isShown()) return;
    // Children come first so that the pointer lies on top of them.
    drawChildren();
    if (!drawPointer_ || !owner_) return;
    qx_FontObject* font = owner_->findFont("font");
    BitmapFont* bitmap = font ? font->bitmap() : nullptr;
    ScreenPoint p;
    if (!bitmap || !owner_->windowPointer(p)) return;
    int32_t width, height;
    viewSize(width, height);
    // Centres the glyph on the pointer: in a view 800 wide, with p.x = 500 and a cell 16 wide, 500
    // - 400 - 8 - 1 = 91.
    const int32_t x = p.x - width / 2 - bitmap->characterWidth() / 2 - 1;
    const int32_t y = p.y - height / 2 - bitmap->characterHeight() / 2;
    bitmap->setColor(uint8_t(colour_[0] * 255), uint8_t(colour_[1] * 255), uint8_t(colour_[2] * 255),
                     uint8_t(colour_[3] * 255));
    bitmap->drawString("+", x, y);
    bitmap->setColor(255, 255, 255, 255);
}
