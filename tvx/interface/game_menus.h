#pragma once
// The game's menu pages: a page opened comes to the top with the focus and
// keeps the console panel above it; the main menu, the credits that scroll,
// the play menu that greys the levels not yet unlocked, the load menu and
// the video settings with their lists.
#include <string>
#include <vector>

#include "tvx/interface/game_widgets.h"

class tvx_SubMenu : public tvx_InterfaceGroup {
public:
    using tvx_InterfaceGroup::tvx_InterfaceGroup;
    void setVisible(bool visible, bool recursive) override;
};

class tvx_MainMenu : public tvx_InterfaceGroup {
public:
    using tvx_InterfaceGroup::tvx_InterfaceGroup;
    void setVisible(bool visible, bool recursive) override;

private:
    // "Back" only while a game runs that can be gone back to.
    bool canGoBack();
};

class tvx_CreditsMenu : public tvx_SubMenu {
public:
    tvx_CreditsMenu(tvx_GameHost* game, const char* name);
    void setVisible(bool visible, bool recursive) override;
    void draw() override;

private:
    double elapsed();

    u_Time start_;
    double restart_ = 0;
};

class tvx_PlayMenu : public tvx_SubMenu {
public:
    using tvx_SubMenu::tvx_SubMenu;
    void setVisible(bool visible, bool recursive) override;

    const std::vector<std::string>& unlocked() const { return unlocked_; }

private:
    void markLocked();

    std::vector<std::string> unlocked_;
};

class tvx_LoadMenu : public tvx_SubMenu {
public:
    using tvx_SubMenu::tvx_SubMenu;
    void setVisible(bool visible, bool recursive) override;
};

class tvx_VideoSettingsMenu : public tvx_SubMenu {
public:
    using tvx_SubMenu::tvx_SubMenu;
    // Fills the lists once the description block is read.
    void end() override;
};
