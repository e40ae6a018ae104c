/*
 * Shows the console's text through a bitmap font, either as an open panel or as a strip of recent
 * lines. setClosed() switches between the two, saving or restoring the open rectangle and moving
 * the keyboard focus. While closed, draw() also runs the strip's timing: it compares the console's
 * count of printed lines with the last one seen, then grows or shrinks the height. The strip
 * therefore ages only when it is drawn.
 */
#include "tvx/interface/console_panel.h"

#include <algorithm>
#include <cstring>

#include "engine/runtime/shared/text_compare.h"
#include "tvx/interface/bitmap_font.h"
#include "tvx/interface/interface_group.h"
#include "tvx/interface/material_rect.h"
#include "tvx/interface/v_console.h"

namespace {

// The keys the console edits and browses with, as the window's key events
// give them (backspace, tab, enter, page up and down, up and down).
bool isConsoleKey(int32_t code) {
    switch (code) {
        case 8: case 9: case 13: case 33: case 34: case 38: case 40: return true;
        default: return false;
    }
}

}  // namespace

tvx_Console::tvx_Console(tvx_GameHost* game, const char* name)
    : qx_InterfaceItem(game, name), game_(game), console_(game->console()), lastTime_(game->clockGame().sample()) {}

// Records the current geometry as the open rectangle, so that opening the panel before it was ever
// closed restores this size and not the initial zeros.
void tvx_Console::end() {
    openRect_[0] = x_, openRect_[1] = y_, openRect_[2] = width_, openRect_[3] = height_;
}

void tvx_Console::setProperty(const char* name, const v_GODValue* value, int32_t kind) {
    if (textCompareNoCase(name, "show_lines") == 0) {
        if (kind == kGodNumber) maxLines_ = toInterfaceUnits(value->number);
        // The strip starts again at its full number of lines, whatever kind of value came.
        shownLines_ = maxLines_;
        return;
    }
    qx_InterfaceItem::setProperty(name, value, kind);
}

bool tvx_Console::ready() {
    BitmapFont* font = effectiveBitmap();
    return console_ && font;
}

void tvx_Console::setClosed(bool closed) {
    // Without a console or a loaded font nothing changes, closed_ included; the strip's height
    // below needs the font.
    if (!ready()) return;
    if (closed) {
        openRect_[0] = x_, openRect_[1] = y_, openRect_[2] = width_, openRect_[3] = height_;
        // Lines printed up to now count as seen, so only later ones make the strip grow again; the
        // first line's hold starts at this moment.
        seenLines_ = console_->printedLines();
        lastTime_ = game_->clockGame().sample();
        shownLines_ = maxLines_;
        setPosition(0, 0);
        // One character height per line: a font 16 high with 4 lines gives a strip 64 high.
        setSize(float(kVirtualWidth), float(effectiveBitmap()->characterHeight()) * float(maxLines_));
        console_->setOpen(false);
        releaseFocus();
        reorder(0);
        closed_ = true;
    } else {
        setPosition(float(openRect_[0]), float(openRect_[1]));
        setSize(float(openRect_[2]), float(openRect_[3]));
        console_->setOpen(true);
        // A hidden panel opens without taking the keyboard.
        if (isShown()) takeFocus();
        reorder(0);
        closed_ = false;
    }
    game_->updateInputGrab();
}

void tvx_Console::setVisible(bool visible, bool recursive) {
    reorder(0);
    qx_InterfaceItem::setVisible(visible, recursive);
    game_->updateInputGrab();
}

// Only an open console offers itself for focus, so a closed strip isn't chosen to receive keys.
qx_InterfaceItem* tvx_Console::getFocusTarget() { return console_ && console_->isOpen() ? this : nullptr; }

void tvx_Console::onKey(uint32_t character, int32_t code) {
    if (!console_) return;
    // Control characters such as 8 or 13 match neither branch, as those keys act through their
    // codes here; otherwise one press could act twice.
    if (character == 0) {
        if (isConsoleKey(code)) console_->onKey(v_ConsoleKey{code, true});
    } else if (character >= 32 && character < 256 && character != 127) {
        console_->typeCharacter(char(character));
    }
}

void tvx_Console::draw() {
    if (isDead() || !isShown() || !ready()) return;
    BitmapFont& font = *effectiveBitmap();
    const int32_t lineHeight = font.characterHeight();
    if (closed_) {
        const uint32_t printed = console_->printedLines();
        u_APIClock<kClockGame>& clock = game_->clockGame();
        const u_Time now = clock.sample();
        if (printed > seenLines_) {
            // The sum is taken in 64 bits so that a burst of output can't overflow it. With 1 line
            // shown, a limit of 4 and 10 new lines, min(11, 4) shows 4.
            shownLines_ = int32_t(std::min<int64_t>(int64_t(shownLines_) + (printed - seenLines_), maxLines_));
            seenLines_ = printed;
            height_ = toInterfaceUnits(float(lineHeight) * float(shownLines_));
            lastTime_ = now;
        } else if (shownLines_ > 0) {
            const double hold = shownLines_ > 1 ? 1.0 : 2.0;
            if (secondsBetween(clock, lastTime_, now) > hold) {
                // Time advances by the hold and not to now, so a late frame doesn't slow the
                // fading. After 3.5 seconds without a draw, 4 lines become 3, 2 and 1 over three
                // draws, and the 0.5 seconds left count towards the last line's two.
                lastTime_ = u_Time(lastTime_ + u_Time(hold * clock.ticksPerSecond));
                shownLines_ = std::max(shownLines_ - 1, 0);
                height_ = toInterfaceUnits(float(lineHeight) * float(shownLines_));
            }
        }
    }
    // A strip that has faded to no lines has height 0 at y 0 and stops here.
    if (y_ + height_ <= 0) return;
    float rect[4] = {float(x_), float(y_), float(x_ + width_), float(y_ + height_)};
    if (qx_InterfaceGroup* group = parent()) group->toScreen(rect, nullptr);
    // Only the open panel gets a backing; the strip's text lies directly over the picture.
    if (!closed_ && material_) {
        drawMaterialRect(true, material_, int32_t(rect[0]), int32_t(rect[1]), int32_t(rect[2] - rect[0]),
                         int32_t(rect[3] - rect[1]), 20.0f, 255, 255, 255, 192, 0, 0, 1, 1);
    }
    float c[4];
    getEffectiveColor(c);
    font.setColor(uint8_t(c[0] * 255), uint8_t(c[1] * 255), uint8_t(c[2] * 255), uint8_t(c[3] * 255));
    console_->drawFont(font, int32_t(rect[0]), int32_t(rect[1]), int32_t(rect[2]), int32_t(rect[3]));
    // The font keeps its colour between uses, so it goes back to white for whoever draws with it
    // next.
    font.setColor(255, 255, 255, 255);
}
