#pragma once
// The heads-up displays: health and armour, the current weapon and its
// ammunition, the icons of picked-up items sliding in and out, and the
// scoreboard. Each finds its parts among its children by name.
#include <cstdint>
#include <string>

#include "tvx/interface/game_widgets.h"

class tvx_PlayerHUD : public tvx_InterfaceGroup {
public:
    using tvx_InterfaceGroup::tvx_InterfaceGroup;
    // The value's text; its bar ("..._level") grows 0.94 units a point, its
    // warning shows at 40 and below.
    void setHealth(const char* text);
    void setArmor(const char* text);

private:
    void setValue(const char* value, const char* level, const char* warning, const char* text);
};

class tvx_WeaponHUD : public tvx_InterfaceGroup {
public:
    using tvx_InterfaceGroup::tvx_InterfaceGroup;
    // Shows the picture of that weapon kind and its ammunition texts.
    void selectWeapon(int32_t kind);
    void setAmmo(int32_t total, int32_t inMagazine);
    int32_t magazineSize() const { return magazineSize_; }

private:
    int32_t magazineSize_ = 0;
};

class tvx_PickupHUD : public tvx_InterfaceGroup {
public:
    static constexpr int kSlots = 6;
    enum State : int32_t { kFree = 0, kHolding = 1, kSlidingIn = 2, kSlidingOut = -1 };

    using tvx_InterfaceGroup::tvx_InterfaceGroup;
    // The icon of material "pickup" KIND NUMBER (or KIND TEXT) in the first
    // free slot.
    void showPickup(const char* kind, int32_t number);
    void showPickup(const char* kind, const char* text);
    void draw() override;

    int32_t slotState(int i) const { return slots_[i].state; }

private:
    void show(const std::string& material);

    struct Slot {
        int32_t state = kFree;
        double timeout = 0;
    };
    Slot slots_[kSlots];
    double lastTime_ = 0;
};

class tvx_Scoreboard : public tvx_InterfaceGroup {
public:
    static constexpr size_t kLineLength = 40;

    using tvx_InterfaceGroup::tvx_InterfaceGroup;
    bool isShown() override;
    // One child a player, best first.
    void draw() override;

    // The player's line: the name, "^0", blanks, and the score ending in the
    // last column; a name too long for it is cut.
    static std::string line(const std::string& name, int32_t score);
};
