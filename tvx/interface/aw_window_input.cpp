// The window's input: the key-event ring, the held keys, the wheel and the
// pointer, each answer the game reads passing through the journal.
#include "tvx/interface/aw_window.h"

#include <cstring>

#include "tvx/interface/key_names.h"
#include "tvx/interface/window_journal.h"

namespace {

// Shared by every window, cleared only by the questions that read them.
bool gWheelUp = false;
bool gWheelDown = false;

}  // namespace

void AWWindow::push(uint32_t character, int32_t code) {
    if (!inputEnabled_ || journal::playing()) return;
    const int next = (write_ + 1) % kRingSize;
    if (next == read_) return;
    ring_[write_] = KeyEvent{character, code};
    write_ = next;
}

void AWWindow::keyState(uint32_t scanCode, bool down) {
    uint8_t& state = keyStates_[scanCodeKey(scanCode)];
    state = down ? uint8_t(state | 0x80) : uint8_t(state & 0x7F);
}

void AWWindow::onWheel(int32_t delta) {
    wheel_ += 120 * delta;
    if (wheel_ > int32_t(wheelThreshold_) || wheel_ < -int32_t(wheelThreshold_)) {
        if (wheel_ > 0) {
            gWheelUp = true;
            push(0, kKeyWheelUp);
        } else {
            gWheelDown = true;
            push(0, kKeyWheelDown);
        }
        wheel_ = 0;
    }
}

void AWWindow::clearKeyStates() { std::memset(keyStates_, 0, sizeof keyStates_); }

KeyEvent AWWindow::popKeyEvent() {
    WindowRecord record(kJournalTagKeyInput);
    KeyEvent event;
    if (!record.playing() && read_ != write_) {
        event = ring_[read_];
        read_ = (read_ + 1) % kRingSize;
    }
    record.u32(event.character).i32(event.code);
    return event;
}

bool AWWindow::isKeyDown(int32_t code) {
    WindowRecord record(kJournalTagKeyInput);
    bool down = false;
    if (!record.playing()) {
        if (code >= 1 && code <= 255) {
            down = (keyStates_[code] & 0x80) != 0;
        } else if (code == kKeyWheelUp) {
            down = gWheelUp;
            gWheelUp = false;
        } else if (code == kKeyWheelDown) {
            down = gWheelDown;
            gWheelDown = false;
        }
    }
    record.flag(down);
    return down;
}

void AWWindow::setInputEnabled(bool on) {
    if (!on)
        clearKeyStates();
    else
        read_ = write_;
    inputEnabled_ = on;
}

void AWWindow::resetMouseLook() {
    int x = 0, y = 0;
    plat::windowSystem().cursorPosition(x, y);
    mouseLook_ = ScreenPoint{x, y, 0};
}

void AWWindow::sampleMouse() {
    int x = 0, y = 0;
    plat::windowSystem().cursorPosition(x, y);
    if (!absolutePointer_ && active_) {
        dx_ += x - mouseLook_.x;
        dy_ += y - mouseLook_.y;
        const plat::ScreenRect rect = windowRectOnScreen();
        mouseLook_ = ScreenPoint{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2, 0};
        if (x != mouseLook_.x || y != mouseLook_.y) plat::windowSystem().moveCursor(mouseLook_.x, mouseLook_.y);
        return;
    }
    const plat::ScreenRect client = getClientRectOnScreen();
    pointer_ = ScreenPoint{x - client.left, y - client.top, 0};
    dx_ = dy_ = wheel_ = 0;
}

bool AWWindow::getPointerPosition(ScreenPoint& point) {
    WindowRecord record(kJournalTagPointerPosition);
    bool absolute = absolutePointer_;
    ScreenPoint p = pointer_;
    record.flag(absolute);
    if (!absolute) return false;
    record.i32(p.x).i32(p.y);
    point = ScreenPoint{p.x, p.y, 0};
    return true;
}

void AWWindow::setAbsolutePointer(bool on) {
    if (on == absolutePointer_) return;
    plat::WindowSystem& system = plat::windowSystem();
    int x = 0, y = 0;
    system.cursorPosition(x, y);
    if (on) {
        if (savedCursor_.x == -1) savedCursor_ = ScreenPoint{x, y, 0};
        system.moveCursor(savedCursor_.x, savedCursor_.y);
        resetMouseLook();
    } else {
        savedCursor_ = ScreenPoint{x, y, 0};
        const plat::ScreenRect client = getClientRectOnScreen();
        system.moveCursor(client.left + pointer_.x, client.top + pointer_.y);
    }
    absolutePointer_ = on;
    clipCursor();
}

void AWWindow::setShowSystemCursor(bool on) { showSystemCursor_ = on; }

bool AWWindow::setPointerPos(int x, int y) {
    if (!window_) return false;
    const plat::ScreenRect client = getClientRectOnScreen();
    if (!plat::windowSystem().moveCursor(client.left + x, client.top + y)) return false;
    pointer_.x = x;
    pointer_.y = y;
    return true;
}

bool AWWindow::centrePointer() {
    int width = 0, height = 0;
    if (!getClientSize(width, height)) return false;
    return setPointerPos(width / 2, height / 2);
}

void AWWindow::clipCursor() {
    if (!window_) return;
    const bool confine = !window_->isMinimized() && grabbed_ && active_ && !fullscreen_ && !journal::playing();
    if (!confine) {
        window_->confineCursor(nullptr);
        return;
    }
    plat::ScreenRect f;
    int border = 1, caption = 18;
    if (window_->frameSize(f)) {
        border = f.left;
        caption = f.top - f.left;
    }
    plat::ScreenRect rect = windowRectOnScreen();
    rect.left += border + 3;
    rect.right -= border + 3;
    rect.bottom -= border + 3;
    rect.top += caption + border + 4;
    window_->confineCursor(&rect);
}
