#include "tvx/interface/static_widgets.h"

#include "engine/runtime/shared/text_compare.h"
#include "tvx/interface/bitmap_font.h"

void qx_StaticGraphic::draw() {
    if (!material_) return;
    float rect[4], scale[2];
    screenRect(rect, scale);
    fillRect(material_, rect);
}

void qx_StaticText::draw() { drawTitle(); }

void qx_StaticText::drawTitle() {
    BitmapFont* font = effectiveBitmap();
    if (!font || text_.empty()) return;
    float rect[4], scale[2];
    screenRect(rect, scale);
    float c[4];
    getEffectiveColor(c);
    font->setColor(uint8_t(c[0] * 255), uint8_t(c[1] * 255), uint8_t(c[2] * 255), uint8_t(c[3] * 255));
    const float textWidth = float(font->textWidth(text_.c_str())) * scale[0];
    const float textHeight = float(font->characterHeight()) * scale[1];
    float x = rect[0], y = rect[1];
    if (alignX_ == kCentre)
        x = rect[0] + (rect[2] - rect[0] - textWidth) / 2;
    else if (alignX_ == kRight)
        x = rect[2] - textWidth;
    if (alignY_ == kCentre)
        y = rect[1] + (rect[3] - rect[1] - textHeight) / 2;
    else if (alignY_ == kBottom)
        y = rect[3] - textHeight;
    font->drawString(scale[0], scale[1], text_.c_str(), int32_t(x), int32_t(y));
    font->setColor(255, 255, 255, 255);
}

void qx_StaticText::setProperty(const char* name, const v_GODValue* value, int32_t kind) {
    if (name && value && kind == kGodNumber) {
        const int32_t v = value->number == -1.0f ? -1 : value->number == 0.0f ? 0 : 1;
        if (textCompareNoCase(name, "text_align_x") == 0) {
            alignX_ = v == -1 ? kLeft : v == 0 ? kCentre : kRight;
            return;
        }
        if (textCompareNoCase(name, "text_align_y") == 0) {
            alignY_ = v == -1 ? kTop : v == 0 ? kCentre : kBottom;
            return;
        }
    }
    qx_InterfaceItem::setProperty(name, value, kind);
}
