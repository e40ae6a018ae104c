#include "tvx/interface/slider.h"

#include <algorithm>
#include <cmath>

#include "engine/runtime/shared/text_compare.h"
#include "tvx/interface/desktop.h"

namespace {

bool is(const char* name, const char* key) { return textCompareNoCase(name, key) == 0; }

}  // namespace

void qx_Slider::finalize() {
    releaseMaterial(highlight_);
    releaseMaterial(border_);
    qx_InterfaceItem::finalize();
}

void qx_Slider::onLeftDown(int32_t x, int32_t) {
    float rect[4], scale[2];
    screenRect(rect, scale);
    if (rect[2] - rect[0] > 0 && width_ > 0) value_ = float(x) / float(width_) * maximum_;
}

void qx_Slider::draw() {
    float rect[4], scale[2];
    screenRect(rect, scale);
    MaterialRef* fill = material_;
    if (qx_Desktop* desktop = getDesktop()) {
        float x, y;
        desktop->getPointerInView(x, y);
        if (highlight_ && x >= rect[0] && x <= rect[2] && y >= rect[1] && y <= rect[3]) fill = highlight_;
    }
    if (border_) {
        const float bx = float(borderWidth_) * scale[0], by = float(borderWidth_) * scale[1];
        const float grown[4] = {rect[0] - bx, rect[1] - by, rect[2] + bx, rect[3] + by};
        fillRect(border_, grown);
    }
    if (!fill || maximum_ == 0) return;
    // Cut toward zero as a float: a value far above the maximum gives more
    // than 32 bits hold, and its bar is held to a length far past any screen.
    const float width = std::min(std::trunc(value_ / maximum_ * (rect[2] - rect[0])), 16777216.0f);
    if (!(width > 0)) return;
    const float bar[4] = {rect[0], rect[1], rect[0] + width, rect[3]};
    fillRect(fill, bar);
}

void qx_Slider::setProperty(const char* name, const v_GODValue* value, int32_t kind) {
    if (name && value) {
        if (kind == kGodString && is(name, "highlight_material")) {
            setMaterial(highlight_, value->text);
            return;
        }
        if (kind == kGodString && is(name, "border_material")) {
            setMaterial(border_, value->text);
            return;
        }
        if (kind == kGodNumber && is(name, "min_value")) {
            minimum_ = value->number;
            return;
        }
        if (kind == kGodNumber && is(name, "max_value")) {
            maximum_ = value->number;
            return;
        }
    }
    qx_InterfaceItem::setProperty(name, value, kind);
}
