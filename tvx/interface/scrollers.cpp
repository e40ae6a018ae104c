#include "tvx/interface/scrollers.h"

#include <algorithm>

#include "engine/runtime/shared/text_compare.h"
#include "tvx/interface/desktop.h"
#include "tvx/interface/scroll_pane.h"

namespace {

bool is(const char* name, const char* key) { return textCompareNoCase(name, key) == 0; }

}  // namespace

qx_Scroller::qx_Scroller(qx_InterfaceHost* owner, const char* name, bool vertical)
    : qx_InterfaceItem(owner, name), vertical_(vertical) {}

void qx_Scroller::finalize() {
    releaseMaterial(highlight_);
    releaseMaterial(thumb_);
    qx_InterfaceItem::finalize();
}

qx_ScrollPane* qx_Scroller::pane() {
    qx_InterfaceGroup* parent = this->parent();
    return parent ? dynamic_cast<qx_ScrollPane*>(parent->findChild(paneName_.c_str())) : nullptr;
}

float qx_Scroller::fraction(qx_ScrollPane& pane) const {
    return vertical_ ? pane.getVerticalFraction() : pane.getHorizontalFraction();
}

float qx_Scroller::visible(qx_ScrollPane& pane) const {
    return vertical_ ? pane.getVisibleFraction() : pane.getHorizontalVisibleFraction();
}

bool qx_Scroller::holdsCapture() {
    qx_Desktop* desktop = getDesktop();
    return desktop && desktop->captured() == this;
}

void qx_Scroller::onLeftDown(int32_t x, int32_t y) {
    qx_ScrollPane* p = pane();
    if (!p) return;
    const float track = float(vertical_ ? height_ : width_);
    const float thumb = visible(*p) * track;
    const float top = fraction(*p) * (track - thumb);
    const int32_t along = vertical_ ? y : x;
    if (along < int32_t(top)) {
        p->pageBack(!vertical_);
    } else if (along > int32_t(top) + int32_t(thumb)) {
        p->pageForward(!vertical_);
    } else {
        grabOffset_ = float(along) - top;
        captureMouse();
    }
}

void qx_Scroller::drag(qx_ScrollPane& pane, int32_t along, bool clamp) {
    const float track = float(vertical_ ? height_ : width_);
    const float free = track - visible(pane) * track;
    // A thumb that fills its track has nowhere to go.
    float f = free > 0 ? (float(along) - grabOffset_) / free : 0.0f;
    if (clamp) f = std::clamp(f, 0.0f, 1.0f);
    if (vertical_)
        pane.setScrollFraction(pane.getHorizontalFraction(), f);
    else
        pane.setScrollFraction(f, pane.getVerticalFraction());
}

void qx_Scroller::onMouseMove(int32_t x, int32_t y) {
    qx_ScrollPane* p = pane();
    if (p && holdsCapture()) drag(*p, vertical_ ? y : x, false);
}

void qx_Scroller::onLeftUp(int32_t x, int32_t y) {
    qx_ScrollPane* p = pane();
    if (!p || !holdsCapture()) return;
    drag(*p, vertical_ ? y : x, true);
    releaseMouse();
}

void qx_Scroller::draw() {
    float rect[4], scale[2];
    screenRect(rect, scale);
    MaterialRef* track = material_;
    if (qx_Desktop* desktop = getDesktop()) {
        float x, y;
        desktop->getPointerInView(x, y);
        if (highlight_ && x >= rect[0] && x <= rect[2] && y >= rect[1] && y <= rect[3]) track = highlight_;
    }
    fillRect(track, rect);
    qx_ScrollPane* p = pane();
    if (!p || !thumb_) return;
    const float f = fraction(*p), v = visible(*p);
    if (vertical_) {
        const float h = rect[3] - rect[1];
        const float top = rect[1] + f * (h - v * h);
        const float thumb[4] = {rect[0], top, rect[2], top + v * h};
        fillRect(thumb_, thumb);
    } else {
        const float w = rect[2] - rect[0];
        const float left = rect[0] + f * (w - v * w);
        const float thumb[4] = {left, rect[1], left + v * w, rect[3]};
        fillRect(thumb_, thumb);
    }
}

void qx_Scroller::setProperty(const char* name, const v_GODValue* value, int32_t kind) {
    if (name && value && kind == kGodString) {
        if (is(name, "highlight_material")) {
            setMaterial(highlight_, value->text);
            return;
        }
        if (is(name, "scroller_material")) {
            setMaterial(thumb_, value->text);
            return;
        }
        if (is(name, "scroll_pane")) {
            paneName_ = value->text ? value->text : "";
            return;
        }
    }
    qx_InterfaceItem::setProperty(name, value, kind);
}
