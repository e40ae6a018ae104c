#pragma once
// The intro: three title cards, each fading in from black and out again
// over three seconds, ended by a key or when the cards are done; it then
// brings up the main menu and leaves the interface tree.
#include "tvx/interface/game_host.h"
#include "tvx/interface/interface_group.h"

class tvx_Intro : public qx_InterfaceGroup {
public:
    tvx_Intro(tvx_GameHost* game, const char* name);
    void start();
    void finish();
    void onPointer(int32_t x, int32_t y) override;
    void onKey(uint32_t character, int32_t code) override;
    void onFocusLost() override;
    // Shows the card due at that many seconds before the end.
    void showCards(double remaining);

private:
    tvx_GameHost* game_;
    u_Time end_;
    // The main menu shown at the end takes the focus from the intro.
    bool finished_ = false;
};
