#include "tvx/interface/scroll_pane.h"

#include <algorithm>

#include "engine/runtime/shared/text_compare.h"

namespace {

bool is(const char* name, const char* key) { return textCompareNoCase(name, key) == 0; }

}  // namespace

void qx_ScrollPane::setScrollFraction(float fx, float fy) {
    fx = std::clamp(fx, 0.0f, 1.0f);
    fy = std::clamp(fy, 0.0f, 1.0f);
    unscroll();
    horizontalOffset_ = toInterfaceUnits(float(horizontalRange_) * fx);
    verticalOffset_ = toInterfaceUnits(float(verticalRange_) * fy);
    if (step_ > 0) {
        horizontalOffset_ -= horizontalOffset_ % step_;
        verticalOffset_ -= verticalOffset_ % step_;
    }
    rescroll();
}

void qx_ScrollPane::stepForward(int32_t& offset, int32_t range) const {
    if (offset <= range - step_) offset += step_;
}

void qx_ScrollPane::stepBack(int32_t& offset) const {
    if (offset - step_ >= 0) offset -= step_;
}

void qx_ScrollPane::scrollForward(bool horizontal, bool vertical) {
    unscroll();
    if (horizontal) stepForward(horizontalOffset_, horizontalRange_);
    if (vertical) stepForward(verticalOffset_, verticalRange_);
    rescroll();
}

void qx_ScrollPane::scrollBack(bool horizontal, bool vertical) {
    unscroll();
    if (horizontal) stepBack(horizontalOffset_);
    if (vertical) stepBack(verticalOffset_);
    rescroll();
}

void qx_ScrollPane::pageForward(bool horizontal) {
    if (step_ <= 0) return;
    const int32_t steps = (horizontal ? width_ : height_) / step_ - 1;
    for (int32_t i = 0; i < steps; ++i) scrollForward(horizontal, !horizontal);
}

void qx_ScrollPane::pageBack(bool horizontal) {
    if (step_ <= 0) return;
    const int32_t steps = (horizontal ? width_ : height_) / step_ - 1;
    for (int32_t i = 0; i < steps; ++i) scrollBack(horizontal, !horizontal);
}

float qx_ScrollPane::getHorizontalFraction() const {
    return horizontalRange_ > 0 ? float(horizontalOffset_) / float(horizontalRange_) : 0.0f;
}

float qx_ScrollPane::getVerticalFraction() const {
    return verticalRange_ > 0 ? float(verticalOffset_) / float(verticalRange_) : 0.0f;
}

float qx_ScrollPane::getVisibleFraction() const {
    const float whole = float(height_) + float(verticalRange_);
    return whole < 1.0f ? 0.0f : std::min(float(height_) / whole, 1.0f);
}

float qx_ScrollPane::getHorizontalVisibleFraction() const {
    const float whole = float(width_) + float(horizontalRange_);
    return whole < 1.0f ? 0.0f : std::min(float(width_) / whole, 1.0f);
}

void qx_ScrollPane::draw() {
    dropDead();
    for (qx_InterfaceItem* child : children_) {
        const int32_t cx = child->x(), cy = child->y();
        const bool inside = cx >= horizontalOffset_ && cx <= horizontalOffset_ + width_ && cy >= verticalOffset_ &&
                            cy <= verticalOffset_ + height_ && cy + step_ <= verticalOffset_ + height_ + 1;
        child->setVisible(inside, inside);
    }
    if (material_) {
        float rect[4], scale[2];
        screenRect(rect, scale);
        const float dx = float(horizontalOffset_) * scale[0], dy = float(verticalOffset_) * scale[1];
        const float unscrolled[4] = {rect[0] + dx, rect[1] + dy, rect[2] + dx, rect[3] + dy};
        fillRect(material_, unscrolled);
    }
    drawChildren();
}

void qx_ScrollPane::setProperty(const char* name, const v_GODValue* value, int32_t kind) {
    if (name && value && kind == kGodNumber) {
        if (is(name, "scroll_step")) {
            step_ = toInterfaceUnits(value->number);
            return;
        }
        if (is(name, "scroll_horz")) {
            horizontalRange_ = toInterfaceUnits(value->number);
            return;
        }
        if (is(name, "scroll_vert")) {
            verticalRange_ = toInterfaceUnits(value->number);
            return;
        }
    }
    qx_InterfaceGroup::setProperty(name, value, kind);
}
