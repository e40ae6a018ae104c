/*
 * Draws a titled button whose backing material follows its state and the pointer, and gives the
 * scrolling kind an action on release. Mouse and focus events only change state_ and the capture;
 * draw() reads that state afresh each time and picks one of four materials. The materials and
 * title arrive by name through setProperty(), and names a class doesn't take go on to its base.
 */
#include "tvx/interface/button.h"

#include "engine/runtime/shared/text_compare.h"
#include "tvx/interface/desktop.h"
#include "tvx/interface/scroll_pane.h"

namespace {

bool is(const char* name, const char* key) { return textCompareNoCase(name, key) == 0; }

}  // namespace

void qx_Button::finalize() {
    releaseMaterial(highlight_);
    releaseMaterial(highlightDown_);
    releaseMaterial(down_);
    qx_StaticText::finalize();
}

// The pointer and the rectangle both count pixels from the centre of the view, so they compare
// directly. Without a desktop there is no pointer, and the button counts as not hovered.
bool qx_Button::hovered(const float rect[4]) {
    qx_Desktop* desktop = getDesktop();
    if (!desktop) return false;
    float x, y;
    desktop->getPointerInView(x, y);
    return x >= rect[0] && x <= rect[2] && y >= rect[1] && y < rect[3];
}

void qx_Button::draw() {
    MaterialRef* material = nullptr;
    // Selection is tested before state_, so a selected button has the down look as its base even
    // when it isn't pressed.
    if (selected_)
        material = down_;
    else if (state_ == kNormal)
        material = material_;
    else if (state_ == kPressed)
        material = down_;
    float rect[4], scale[2];
    screenRect(rect, scale);
    if (hovered(rect)) {
        // A highlight that isn't set leaves the material chosen above in place.
        if (state_ == kNormal && highlight_)
            material = highlight_;
        else if ((state_ == kPressed || selected_) && highlightDown_)
            material = highlightDown_;
    }
    fillRect(material, rect);
    drawTitle();
}

void qx_Button::onLeftDown(int32_t, int32_t) {
    state_ = kPressed;
    // The desktop prefers the capturing item to the one under the pointer, so the release arrives
    // here even after the pointer has left the button.
    captureMouse();
}

void qx_Button::onLeftUp(int32_t, int32_t) {
    state_ = kNormal;
    releaseMouse();
}

void qx_Button::onFocusGained() {
    // A press outlasts focus changes: while the button is held, gaining or losing focus leaves
    // kPressed for onLeftUp() to clear.
    if (state_ != kPressed) state_ = kFocused;
}

void qx_Button::onFocusLost() {
    if (state_ != kPressed) state_ = kNormal;
}

void qx_Button::setMaterials(const char* normal, const char* down, const char* highlight,
                             const char* highlightDown) {
    if (normal && *normal) setMaterial(material_, normal);
    if (down && *down) setMaterial(down_, down);
    if (highlight && *highlight) setMaterial(highlight_, highlight);
    if (highlightDown && *highlightDown) setMaterial(highlightDown_, highlightDown);
}

void qx_Button::setProperty(const char* name, const v_GODValue* value, int32_t kind) {
    // A known name with a value that isn't a string falls through to the base as well.
    if (name && value && kind == kGodString) {
        if (is(name, "title")) {
            setText(value->text);
            return;
        }
        if (is(name, "down_material")) {
            setMaterial(down_, value->text);
            return;
        }
        if (is(name, "highlight_material")) {
            setMaterial(highlight_, value->text);
            return;
        }
        if (is(name, "highlight_down_material")) {
            setMaterial(highlightDown_, value->text);
            return;
        }
    }
    qx_StaticText::setProperty(name, value, kind);
}

void qx_ScrollButton::onLeftUp(int32_t x, int32_t y) {
    qx_Button::onLeftUp(x, y);
    // The local hides the method of the same name, hence the explicit this.
    qx_InterfaceGroup* parent = this->parent();
    // The pane is looked up among the parent's children at each release, so it may be created
    // after the button; a missing pane or an item of another type gives null and no scrolling.
    auto* pane = parent ? dynamic_cast<qx_ScrollPane*>(parent->findChild(paneName_.c_str())) : nullptr;
    if (!pane) return;
    if (back_)
        pane->scrollBack(!vertical_, vertical_);
    else
        pane->scrollForward(!vertical_, vertical_);
}

void qx_ScrollButton::setProperty(const char* name, const v_GODValue* value, int32_t kind) {
    if (name && value) {
        if (is(name, "scroll_pane")) {
            if (kind == kGodString) paneName_ = value->text ? value->text : "";
            return;
        }
        // This setting and "reverse" work one way: nonzero clears the flag, zero changes nothing.
        // With "reverse" 1, back_ turns false and a release scrolls forward.
        if (is(name, "horizontal")) {
            if (kind == kGodNumber && value->number != 0) vertical_ = false;
            return;
        }
        if (is(name, "reverse")) {
            if (kind == kGodNumber && value->number != 0) back_ = false;
            return;
        }
    }
    qx_Button::setProperty(name, value, kind);
}
