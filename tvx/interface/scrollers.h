#pragma once
// Scroll bars: a track with a thumb that drives the scroll pane among the
// scroller's siblings named by "scroll_pane".
#include <string>

#include "tvx/interface/interface_item.h"

class qx_ScrollPane;

class qx_Scroller : public qx_InterfaceItem {
public:
    qx_Scroller(qx_InterfaceHost* owner, const char* name, bool vertical);
    void finalize() override;
    void draw() override;
    void onLeftDown(int32_t x, int32_t y) override;
    void onLeftUp(int32_t x, int32_t y) override;
    void onMouseMove(int32_t x, int32_t y) override;
    qx_InterfaceItem* getFocusTarget() override { return this; }
    void setProperty(const char* name, const v_GODValue* value, int32_t kind) override;

    // The sibling pane, null when there is none of that name.
    qx_ScrollPane* pane();
    const std::string& paneName() const { return paneName_; }
    float grabOffset() const { return grabOffset_; }

private:
    // Along the scroller's axis: the pane's fraction and the thumb's share.
    float fraction(qx_ScrollPane& pane) const;
    float visible(qx_ScrollPane& pane) const;
    void drag(qx_ScrollPane& pane, int32_t along, bool clamp);
    bool holdsCapture();

    bool vertical_;
    std::string paneName_;
    MaterialRef* highlight_ = nullptr;
    MaterialRef* thumb_ = nullptr;
    float grabOffset_ = 0;
};

class qx_VerticalScroller : public qx_Scroller {
public:
    qx_VerticalScroller(qx_InterfaceHost* owner, const char* name) : qx_Scroller(owner, name, true) {}
};

class qx_HorizontalScroller : public qx_Scroller {
public:
    qx_HorizontalScroller(qx_InterfaceHost* owner, const char* name) : qx_Scroller(owner, name, false) {}
};
