#pragma once
// The items of the game screen that stand for the 3-D view: the view
// itself, which holds the mouse for mouse-look and hands the game its
// per-frame input, and the crosshair drawn over it.
#include <cstdint>

#include "tvx/interface/game_host.h"
#include "tvx/interface/interface_item.h"

class tvx_Viewport : public qx_InterfaceItem {
public:
    tvx_Viewport(tvx_GameHost* game, const char* name) : qx_InterfaceItem(game, name), game_(game) {}

    // Called by the game when the view should hold or give back the mouse.
    void grabInput();
    void releaseInput();

    qx_InterfaceItem* getFocusTarget() override { return this; }
    void onPointer(int32_t x, int32_t y) override;

    bool grabbed() const { return grabbed_; }

private:
    tvx_GameHost* game_;
    int32_t savedX_ = 0, savedY_ = 0;
    bool grabbed_ = false;
};

class tvx_Crosshair : public qx_InterfaceItem {
public:
    using qx_InterfaceItem::qx_InterfaceItem;
    // Two one-unit bars of the material through the item's centre.
    void draw() override;
};
