#pragma once
// A scrolling container: it moves its own position by its offsets, so its
// children keep fixed coordinates inside it, and shows only the children
// that lie in its window.
#include "tvx/interface/interface_group.h"

class qx_ScrollPane : public qx_InterfaceGroup {
public:
    using qx_InterfaceGroup::qx_InterfaceGroup;
    void draw() override;
    void setProperty(const char* name, const v_GODValue* value, int32_t kind) override;

    void setScrollFraction(float fx, float fy);
    void scrollForward(bool horizontal, bool vertical);
    void scrollBack(bool horizontal, bool vertical);
    void pageForward(bool horizontal);
    void pageBack(bool horizontal);
    float getHorizontalFraction() const;
    float getVerticalFraction() const;
    // The shown part of the whole height, and of the whole width.
    float getVisibleFraction() const;
    float getHorizontalVisibleFraction() const;

    int32_t step() const { return step_; }
    int32_t horizontalOffset() const { return horizontalOffset_; }
    int32_t verticalOffset() const { return verticalOffset_; }
    int32_t horizontalRange() const { return horizontalRange_; }
    int32_t verticalRange() const { return verticalRange_; }
    void setRanges(int32_t horizontal, int32_t vertical) {
        horizontalRange_ = horizontal;
        verticalRange_ = vertical;
    }

private:
    // Adds the offsets back to the position, or takes them off again.
    void unscroll() {
        x_ += horizontalOffset_;
        y_ += verticalOffset_;
    }
    void rescroll() {
        x_ -= horizontalOffset_;
        y_ -= verticalOffset_;
    }
    void stepForward(int32_t& offset, int32_t range) const;
    void stepBack(int32_t& offset) const;

    int32_t step_ = 20;
    int32_t horizontalRange_ = 0;
    int32_t verticalRange_ = 0;
    int32_t horizontalOffset_ = 0;
    int32_t verticalOffset_ = 0;
};
