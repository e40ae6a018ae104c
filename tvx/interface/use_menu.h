#pragma once
// The in-game menu of orders: asking it to show or hide sends the standing
// order to the players, keys 1 and 2 give "follow" and "stay"; shown, it
// closes by itself once five seconds have passed since it was made.
#include "tvx/interface/game_widgets.h"

class tvx_UseMenu : public tvx_InterfaceGroup {
public:
    static constexpr int32_t kOrderCommand = 30;

    tvx_UseMenu(tvx_GameHost* game, const char* name);
    // Sends the order instead of changing the menu's visibility.
    void setVisible(bool visible, bool recursive) override;
    void draw() override;
    void onFocusLost() override;
    void onKey(uint32_t character, int32_t code) override;

private:
    void sendOrder(uint8_t order);
    void playSound(const char* name);

    u_Time created_;
};
