#pragma once
// The loading screen with its bar.
#include "tvx/interface/game_widgets.h"

class tvx_LoadScreen : public tvx_InterfaceGroup {
public:
    using tvx_InterfaceGroup::tvx_InterfaceGroup;
    void setVisible(bool visible, bool recursive) override;
    // Percent: 100 makes the bar 54 units wide.
    void setProgress(int percent);
};
