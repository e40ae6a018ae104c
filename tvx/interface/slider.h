#pragma once
// A value bar: a click sets the value from where it lands.
#include "tvx/interface/interface_item.h"

class qx_Slider : public qx_InterfaceItem {
public:
    using qx_InterfaceItem::qx_InterfaceItem;
    void finalize() override;
    void draw() override;
    void onLeftDown(int32_t x, int32_t y) override;
    qx_InterfaceItem* getFocusTarget() override { return this; }
    void setProperty(const char* name, const v_GODValue* value, int32_t kind) override;

    float value() const { return value_; }
    void setValue(float value) { value_ = value; }
    float maximum() const { return maximum_; }
    float minimum() const { return minimum_; }

protected:
    float value_ = 50;
    float maximum_ = 100;
    float minimum_ = 0;
    int32_t borderWidth_ = 2;
    MaterialRef* highlight_ = nullptr;
    MaterialRef* border_ = nullptr;
};
