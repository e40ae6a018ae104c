/*
 * Feeds game values into child widgets that are looked up by name on every call, so a description
 * may leave most parts out and they are skipped. Health, armour and ammunition are pushed in by
 * setters that write texts, bar widths and visibility at once. Pickups instead run through a small
 * state machine: show claims a slot, and draw moves its icon in, holds it and moves it out by the
 * application clock. The scoreboard keeps nothing between frames and refills its rows from the
 * game host at each draw.
 */
#include "tvx/interface/game_huds.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <tuple>
#include <vector>

#include "vorn2/runtime.h"

namespace {

// The longest value, -2147483648, takes 11 characters and the end mark, so 16 always suffice.
std::string number(int32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", v);
    return text;
}

}  // namespace

void tvx_PlayerHUD::setHealth(const char* text) { setValue("health", "health_level", "health_warning", text); }
void tvx_PlayerHUD::setArmor(const char* text) { setValue("armor", "armor_level", "armor_warning", text); }

void tvx_PlayerHUD::setValue(const char* value, const char* level, const char* warning, const char* text) {
    // A null text counts as empty, which atof reads as 0: the bar shrinks to nothing and the
    // warning shows.
    if (!text) text = "";
    if (qx_InterfaceItem* child = findChild(value)) child->setText(text);
    qx_InterfaceItem* bar = findChild(level);
    if (!bar) return;
    const double amount = std::atof(text);
    // 100 points make a bar 94 units wide, 40 points one of 37.6; the height stays as it was.
    bar->setSize(float(amount * 0.94), float(bar->height()));
    if (qx_InterfaceItem* sign = findChild(warning)) sign->setVisible(amount <= 40.0, false);
}

void tvx_WeaponHUD::selectWeapon(int32_t kind) {
    // Hiding with recursion and then showing only the group itself leaves the former weapon's
    // picture and texts hidden. Both calls go through tvx_InterfaceGroup::setVisible, so the
    // group's hide and show commands can run at each change of weapon.
    setVisible(false, true);
    setVisible(true, false);
    qx_InterfaceItem* picture = findChild(number(kind).c_str());
    if (!picture) return;
    picture->setVisible(true, false);
    qx_InterfaceItem* rounds = findChild("rounds");
    qx_InterfaceItem* maxRounds = findChild("maxrounds");
    qx_InterfaceItem* magazines = findChild("magazines");
    if (!rounds || !maxRounds || !magazines) return;
    magazineSize_ = 0;
    rounds->setVisible(true, false);
    int32_t size = 0;
    // Three outcomes: kinds with a magazine size show all the texts, kinds 6, 7 and 9 show only
    // the rounds, and other kinds show none.
    switch (kind) {
        case 2: case 8: size = 15; break;
        case 3: case 5: size = 30; break;
        case 4: size = 8; break;
        case 6: case 7: case 9: break;
        default: rounds->setVisible(false, false); break;
    }
    if (size > 0) maxRounds->setText(number(size).c_str());
    // setAmmo divides by this size; 0 stands for a weapon without magazines.
    magazineSize_ = size;
    maxRounds->setVisible(size > 0, false);
    magazines->setVisible(size > 0, false);
}

void tvx_WeaponHUD::setAmmo(int32_t total, int32_t inMagazine) {
    if (qx_InterfaceItem* rounds = findChild("rounds")) rounds->setText(number(inMagazine).c_str());
    if (magazineSize_ == 0) return;
    // Rounds outside the magazine, divided by its size and rounded up. With size 15, 40 in total
    // and 10 loaded, (30 + 14) / 15 gives 2; with 41 in total, 45 / 15 gives 3. The 64-bit step
    // keeps the subtraction from overflowing.
    const int64_t more =
        total == inMagazine ? 0 : (int64_t(total) - inMagazine + magazineSize_ - 1) / magazineSize_;
    if (qx_InterfaceItem* magazines = findChild("magazines")) magazines->setText(number(int32_t(more)).c_str());
}

// Kind "health" with 25 asks for the material "pickuphealth25".
void tvx_PickupHUD::showPickup(const char* kind, int32_t n) { show(std::string("pickup") + (kind ? kind : "") + number(n)); }

void tvx_PickupHUD::showPickup(const char* kind, const char* text) {
    show(std::string("pickup") + (kind ? kind : "") + (text ? text : ""));
}

void tvx_PickupHUD::show(const std::string& material) {
    for (int i = 0; i < kSlots; ++i) {
        // Slots are tried in order and the first free one is used; while all six are busy a new
        // pickup is dropped. Slot i belongs to the child named i + 1, so the children are "1" to
        // "6".
        if (slots_[i].state != kFree) continue;
        auto* icon = dynamic_cast<qx_StaticGraphic*>(findChild(number(i + 1).c_str()));
        if (!icon) return;
        slog("*pickup*: using material %s", material.c_str());
        v_GODValue value;
        value.text = material.c_str();
        icon->setProperty("material", &value, kGodString);
        // Starts at -52, the same position at which draw frees a slot that slides out.
        icon->setPosition(-52, float(icon->y()));
        icon->setVisible(true, false);
        slots_[i].state = kSlidingIn;
        return;
    }
}

void tvx_PickupHUD::draw() {
    u_APIClock<kClockApplication>& clock = game_->clockApplication();
    const double now = double(clock.sample()) * clock.secondsPerTick;
    // 0 marks the first draw, which then counts as no time passed.
    if (lastTime_ == 0) lastTime_ = now;
    double dt = now - lastTime_;
    lastTime_ = now;
    // A step counts as at least 1, so draws less than a second apart move an icon by its state's
    // value: 2 units in, 1 unit out.
    if (dt < 1.0) dt = 1.0;
    for (int i = 0; i < kSlots; ++i) {
        Slot& slot = slots_[i];
        if (slot.state == kFree) continue;
        // Handled before the move below, where the state serves as speed; kHolding is 1 and would
        // otherwise push the icon on.
        if (slot.state == kHolding) {
            if (slot.timeout < now) {
                slot.state = kSlidingOut;
                slot.timeout = 0;
            }
            continue;
        }
        qx_InterfaceItem* icon = findChild(number(i + 1).c_str());
        if (!icon) continue;
        // With steps of 1 an icon goes from -52 to 0 in 26 draws, and the 27th takes it past 0 and
        // starts the hold of 0.8 seconds.
        const double x = double(icon->x()) + double(slot.state) * dt;
        if (x < -52) {
            icon->setPosition(-52, float(icon->y()));
            icon->setVisible(false, false);
            slot.state = kFree;
        } else if (x > 0) {
            icon->setPosition(0, float(icon->y()));
            slot.state = kHolding;
            slot.timeout = now + 0.8;
        } else {
            icon->setPosition(float(x), float(icon->y()));
        }
    }
    tvx_InterfaceGroup::draw();
}

// tvx_InterfaceGroup::setVisible also asks this to choose its commands, so the game's scoreboard
// flag counts there too.
bool tvx_Scoreboard::isShown() { return tvx_InterfaceGroup::isShown() && game_->scoreboardShown(); }

std::string tvx_Scoreboard::line(const std::string& name, int32_t score) {
    const std::string value = number(score);
    // A score has at most 11 characters, so this cannot fall below zero. "Bob" with 12 gives
    // "Bob^0", 33 blanks and "12", 40 characters in all.
    const size_t room = kLineLength - 2 - value.size();
    std::string out = name.substr(0, room) + "^0";
    out.append(kLineLength - out.size() - value.size(), ' ');
    return out + value;
}

void tvx_Scoreboard::draw() {
    std::vector<ScoreboardEntry> players;
    game_->scoreboardPlayers(players);
    std::sort(players.begin(), players.end(), [](const ScoreboardEntry& a, const ScoreboardEntry& b) {
        // Higher scores first, then the lower second score, then the name. Negating in 64 bits
        // keeps the lowest 32-bit score from overflowing.
        return std::make_tuple(-int64_t(a.score), a.second, a.name) < std::make_tuple(-int64_t(b.score), b.second, b.name);
    });
    // Needs the sort above, since unique only drops equal neighbours. Entries alike in score,
    // second score and name take one row.
    players.erase(std::unique(players.begin(), players.end(),
                              [](const ScoreboardEntry& a, const ScoreboardEntry& b) {
                                  return a.score == b.score && a.second == b.second && a.name == b.name;
                              }),
                  players.end());
    size_t next = 0;
    // Rows are filled in child order; players beyond the last child are not listed, and spare
    // children are hidden and emptied.
    for (qx_InterfaceItem* child : children_) {
        if (next < players.size()) {
            child->setVisible(true, false);
            child->setText(line(players[next].name, players[next].score).c_str());
            ++next;
        } else {
            child->setVisible(false, false);
            child->setText("");
        }
    }
    tvx_InterfaceGroup::draw();
}
