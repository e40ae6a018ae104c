/*
 * Runs a timed sequence of three child cards and then hands the screen to the main menu. start
 * fixes the end time, and onPointer, which samples the clock, picks the card and ends the
 * sequence. A key, a lost focus or the end of the time all lead to finish, which does its work
 * once. The intro has to be in a desktop's tree before start, or it gets no focus and cannot
 * finish.
 */
#include "tvx/interface/intro.h"

#include <cmath>
#include <numbers>

#include "tvx/interface/desktop.h"

tvx_Intro::tvx_Intro(tvx_GameHost* game, const char* name)
    : qx_InterfaceGroup(game, name), game_(game), end_(game ? game->clockApplication().sample() : 0) {}

void tvx_Intro::start() {
    if (game_) {
        game_->hideInterfaceItem("console");
        game_->hideInterfaceItem("mainmenu");
        game_->hideInterfaceItem("fps");
    }
    setVisible(true, false);
    if (game_) {
        auto& clock = game_->clockApplication();
        // Three cards of three seconds each.
        end_ = clock.sample() + u_Time(9 * clock.ticksPerSecond);
    }
    takeFocus();
    if (qx_Desktop* desktop = getDesktop()) desktop->setDrawPointer(false);
}

void tvx_Intro::showCards(double remaining) {
    const double spans[3][2] = {{6, 1e300}, {3, 6}, {0, 3}};
    for (size_t i = 0; i < 3 && i < children_.size(); ++i) {
        qx_InterfaceItem* card = children_[i];
        if (remaining > spans[i][0] && remaining <= spans[i][1]) {
            // t falls from 3 to 0 while a card is up, so the sine rises from black and returns to
            // it. With 8 seconds left the first card has t = 2 and grey int(0.866 * 255) = 220.
            const double t = remaining - spans[i][0];
            const int s = int(std::trunc(std::sin(t * std::numbers::pi / 3) * 255));
            card->setVisible(true, true);
            card->setColor(s, s, s, 255);
        } else {
            card->setVisible(false, true);
        }
    }
}

void tvx_Intro::onPointer(int32_t x, int32_t y) {
    if (game_) {
        auto& clock = game_->clockApplication();
        const double remaining = secondsBetween(clock, clock.sample(), end_);
        if (remaining <= 0) {
            finish();
            // finish may have released the last reference, so no member may be touched after it.
            return;
        }
        showCards(remaining);
    }
    qx_InterfaceGroup::onPointer(x, y);
}

void tvx_Intro::onKey(uint32_t character, int32_t) {
    if (character != 0 && isShown()) finish();
}

void tvx_Intro::onFocusLost() {
    if (isShown()) finish();
}

void tvx_Intro::finish() {
    qx_Desktop* desktop = getDesktop();
    // Without a desktop finished_ stays false, so a later call can still do the work.
    if (!desktop || finished_) return;
    finished_ = true;
    // Leaving the tree may drop the last reference but this one.
    ref();
    if (game_) {
        game_->showInterfaceItem("mainmenu");
        game_->showInterfaceItem("fps");
    }
    // Hidden first, so that losing the focus does not finish it again.
    setVisible(false, false);
    // Has to come before setParent, because the desktop is found through the parents.
    releaseFocus();
    desktop->ref();
    setParent(nullptr, 0);
    if (game_) game_->printBanner();
    desktop->setDrawPointer(true);
    desktop->deref();
    deref();
}
