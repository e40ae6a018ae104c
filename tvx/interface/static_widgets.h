#pragma once
// A picture and a line of text.
#include "tvx/interface/interface_item.h"

class qx_StaticGraphic : public qx_InterfaceItem {
public:
    using qx_InterfaceItem::qx_InterfaceItem;
    void draw() override;
};

class qx_StaticText : public qx_InterfaceItem {
public:
    enum Align : int32_t { kLeft = 0, kCentre = 1, kRight = 2, kTop = 3, kBottom = 4 };

    using qx_InterfaceItem::qx_InterfaceItem;
    void draw() override;
    void setProperty(const char* name, const v_GODValue* value, int32_t kind) override;

    int32_t alignX() const { return alignX_; }
    int32_t alignY() const { return alignY_; }

protected:
    void drawTitle();

    int32_t alignX_ = kLeft;
    int32_t alignY_ = kTop;
};
