#pragma once
// A push button with normal, down, highlight and highlight-down looks, and
// the button that steps a scroll pane.
#include <string>

#include "tvx/interface/static_widgets.h"

class qx_Button : public qx_StaticText {
public:
    enum State : int32_t { kNormal = 0, kPressed = 1, kFocused = 2 };

    using qx_StaticText::qx_StaticText;
    void finalize() override;
    void draw() override;
    void onLeftDown(int32_t x, int32_t y) override;
    void onLeftUp(int32_t x, int32_t y) override;
    void onFocusGained() override;
    void onFocusLost() override;
    qx_InterfaceItem* getFocusTarget() override { return this; }
    void setProperty(const char* name, const v_GODValue* value, int32_t kind) override;

    // Each material whose name is not empty.
    void setMaterials(const char* normal, const char* down, const char* highlight, const char* highlightDown);
    void setSelected(bool on) { selected_ = on; }
    bool selected() const { return selected_; }
    int32_t state() const { return state_; }

protected:
    // Whether the pointer lies within the rectangle, the bottom edge out.
    bool hovered(const float rect[4]);

    bool selected_ = false;
    int32_t state_ = kNormal;
    MaterialRef* highlight_ = nullptr;
    MaterialRef* highlightDown_ = nullptr;
    MaterialRef* down_ = nullptr;
};

class qx_ScrollButton : public qx_Button {
public:
    using qx_Button::qx_Button;
    void onLeftUp(int32_t x, int32_t y) override;
    void setProperty(const char* name, const v_GODValue* value, int32_t kind) override;

    const std::string& paneName() const { return paneName_; }
    bool vertical() const { return vertical_; }
    bool back() const { return back_; }

private:
    std::string paneName_;
    bool vertical_ = true;
    bool back_ = true;
};
