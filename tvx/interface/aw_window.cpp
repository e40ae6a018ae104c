#include "tvx/interface/aw_window.h"

#include <algorithm>

#include "platform/process_priority.h"
#include "tvx/interface/display_modes.h"
#include "tvx/interface/key_names.h"
#include "tvx/interface/window_journal.h"

bool applyPriorityClass(uint32_t priorityClass) {
    switch (priorityClass) {
        case kPriorityIdle: return plat::setProcessPriority(plat::ProcessPriority::idle);
        case kPriorityBelowNormal: return plat::setProcessPriority(plat::ProcessPriority::belowNormal);
        case kPriorityNormal: return plat::setProcessPriority(plat::ProcessPriority::normal);
        case kPriorityAboveNormal: return plat::setProcessPriority(plat::ProcessPriority::aboveNormal);
        case kPriorityHigh:
        case kPriorityRealtime: return plat::setProcessPriority(plat::ProcessPriority::high);
        default: return false;
    }
}

AWWindow::AWWindow() {
    if (fullscreen_) {
        style_ = kStylePopup;
        exStyle_ = kExStyleTopmostApp;
    } else {
        style_ = kStyleOverlapped;
        exStyle_ = 0;
    }
    mouseSaved_ = plat::windowSystem().mouseParameters(savedMouse_);
}

AWWindow::~AWWindow() {
    clearKeyNames();
    clearDisplayModes();
    if (mouseSaved_) plat::windowSystem().setMouseParameters(savedMouse_);
}

bool AWWindow::create(int width, int height, uint32_t flags) {
    plat::ScreenRect rect{0, 0, width, height};
    snapClientRect(rect);
    return AWindow::create(rect.right - rect.left, rect.bottom - rect.top, flags);
}

void AWWindow::snapClientRect(plat::ScreenRect& rect) {
    const int width = std::max(rect.right - rect.left, 64);
    rect.right = rect.left + ((width + 2) & ~3);
    const int height = std::max(rect.bottom - rect.top, 64);
    rect.bottom = rect.top + ((height + 2) & ~3);
}

void AWWindow::onResize(int, int) {}

bool AWWindow::handleMessage(const WindowMessage& message, int64_t& result) {
    using K = WindowMessageKind;
    switch (message.kind) {
        case K::create: {
            AWindow::handleMessage(message, result);
            plat::ScreenRect rect = message.rect;
            windowToClient(rect);
            if (fullscreen_) {
                windowedRect_ = plat::ScreenRect{64, 64, 64 + rect.right - rect.left, 64 + rect.bottom - rect.top};
            } else {
                windowedRect_ = rect;
            }
            result = 0;
            return true;
        }
        case K::move: return true;
        case K::size:
            AWindow::handleMessage(message, result);
            if (!message.on && !(window_ && window_->isMinimized()) && !fullscreen_) onResize(message.x, message.y);
            result = 0;
            return true;
        case K::activate:
            if (message.on)
                onActivate(message.minimised);
            else
                onDeactivate();
            result = 0;
            return true;
        case K::activateApp:
            AWindow::handleMessage(message, result);
            if (message.on)
                onAppActivate();
            else
                onAppDeactivate();
            result = 0;
            return true;
        case K::sizing: {
            // The platform reports a drag once it is done: the snapped size
            // is put back when it differs.
            plat::ScreenRect rect = message.rect;
            snapClientRect(rect);
            if (rect.right - rect.left != message.rect.right - message.rect.left ||
                rect.bottom - rect.top != message.rect.bottom - message.rect.top)
                setClientRect(rect);
            result = 0;
            return true;
        }
        case K::displayChanged:
            displayChanged_ = true;
            return AWindow::handleMessage(message, result);
        case K::hitTest:
            result = 0;
            applyCursorRule(message.on);
            return true;
        case K::systemCommand: {
            const bool handled = AWindow::handleMessage(message, result);
            switch (message.key & 0xFFF0) {
                case kCommandMaximize: toggleFullscreen(true); break;
                case kCommandClose:
                    if (canClose()) closeRequested_ = true;
                    break;
                case kCommandKeyMenu: break;
                default: return handled;
            }
            result = 0;
            return true;
        }
        case K::keyDown:
            keyState(message.scanCode, true);
            if (!inputEnabled_) break;
            push(0, useScanCodes_ ? scanCodeKey(message.scanCode) : int32_t(message.key));
            return AWindow::handleMessage(message, result);
        case K::keyUp:
            keyState(message.scanCode, false);
            if (!inputEnabled_) break;
            return AWindow::handleMessage(message, result);
        case K::character:
            if (!inputEnabled_) break;
            push(message.character, plat::keyOfCharacter(char(message.character)));
            return AWindow::handleMessage(message, result);
        case K::systemKeyDown: {
            keyState(message.scanCode, true);
            if (!inputEnabled_) break;
            if (message.key == 13 && !message.repeat) {
                toggleFullscreen(!fullscreen_);
                result = 0;
                return true;
            }
            if (message.key == 18) {
                if (useScanCodes_) push(0, scanCodeKey(message.scanCode));
                result = 0;
                return true;
            }
            return false;
        }
        case K::systemKeyUp:
            keyState(message.scanCode, false);
            if (!inputEnabled_) break;
            return false;
        case K::systemCharacter:
            if (!inputEnabled_) break;
            return AWindow::handleMessage(message, result);
        case K::mouseMove:
            push(0, kKeyMouseMoved);
            return AWindow::handleMessage(message, result);
        case K::buttonDown:
            push(0, int32_t(message.key));
            if (message.key < 256) keyStates_[message.key] |= 0x80;
            return AWindow::handleMessage(message, result);
        case K::buttonUp: {
            const int32_t code = message.key == 1   ? kKeyLeftReleased
                                 : message.key == 4 ? kKeyMiddleReleased
                                                    : kKeyRightReleased;
            push(0, code);
            if (message.key < 256) keyStates_[message.key] &= 0x7F;
            return AWindow::handleMessage(message, result);
        }
        case K::wheel:
            onWheel(message.y);
            result = 0;
            return true;
        default: return AWindow::handleMessage(message, result);
    }
    // Input while disabled is swallowed.
    result = 0;
    return true;
}

void AWWindow::onActivate(bool minimised) {
    if (minimised) {
        if (activePriority_ != inactivePriority_) applyPriorityClass(inactivePriority_);
        return;
    }
    if (activePriority_ != inactivePriority_) applyPriorityClass(activePriority_);
    if (!absolutePointer_) resetMouseLook();
    active_ = true;
    clipCursor();
}

void AWWindow::onDeactivate() {
    active_ = false;
    clipCursor();
    if (activePriority_ != inactivePriority_) applyPriorityClass(inactivePriority_);
}

// An absolute pointer follows the hand without the desktop's speed-up
// thresholds; the desktop gets its own back when the program leaves the
// front.
void AWWindow::onAppActivate() {
    clearKeyStates();
    if (absolutePointer_) {
        plat::MouseParameters direct;
        direct.threshold1 = direct.threshold2 = 1;
        direct.acceleration = 4;
        plat::windowSystem().setMouseParameters(direct);
    }
}

void AWWindow::onAppDeactivate() {
    clearKeyStates();
    if (mouseSaved_) plat::windowSystem().setMouseParameters(savedMouse_);
}

void AWWindow::setActivePriority(uint32_t priorityClass) {
    if (priorityClass == activePriority_) return;
    activePriority_ = priorityClass;
    if (active_) applyPriorityClass(priorityClass);
}

void AWWindow::setInactivePriority(uint32_t priorityClass) {
    if (priorityClass == inactivePriority_) return;
    inactivePriority_ = priorityClass;
    if (!active_) applyPriorityClass(priorityClass);
}

bool AWWindow::isActive() {
    bool v = active_;
    WindowRecord(kJournalTagWindowState).flag(v);
    return v;
}

void AWWindow::toggleFullscreen(bool on) {
    if (!managesDisplay_) return;
    setFullscreen(on);
    if (!on) {
        setStyles(kStyleOverlapped, 0);
        if (window_) {
            window_->setFullscreenMode(nullptr);
            setClientRect(windowedRect_);
            window_->captureMouse(false);
        }
        return;
    }
    windowedRect_ = getClientRectOnScreen();
    setStyles(kStylePopup, kExStyleTopmostApp);
    int width = 0, height = 0;
    getClientSize(width, height);
    const plat::DisplayMode* mode = chooseDisplayMode(width, height);
    if (!mode || !window_) return;
    setClientRect(plat::ScreenRect{0, 0, mode->width, mode->height});
    if (window_->setFullscreenMode(mode)) {
        window_->captureMouse(true);
        return;
    }
    window_->setFullscreenMode(nullptr);
    setFullscreen(false);
    setStyles(kStyleOverlapped, 0);
    setClientRect(windowedRect_);
}

const plat::DisplayMode* AWWindow::chooseDisplayMode(int width, int height) {
    const plat::DisplayMode* mode = nearestDisplayMode(width, height);
    if (mode && (mode->width != width || mode->height != height)) resizeClient(mode->width, mode->height);
    return mode;
}

void AWWindow::resizeClient(int width, int height) {
    if (!managesDisplay_) return;
    ++resizeDepth_;
    plat::ScreenRect rect = getClientRectOnScreen();
    const int currentWidth = rect.right - rect.left, currentHeight = rect.bottom - rect.top;
    rect.right = rect.left + width;
    rect.bottom = rect.top + height;
    snapClientRect(rect);
    const int snappedWidth = rect.right - rect.left, snappedHeight = rect.bottom - rect.top;
    if (snappedWidth != currentWidth || snappedHeight != currentHeight) {
        setClientRect(rect);
        if (!absolutePointer_) resetMouseLook();
        onResize(snappedWidth, snappedHeight);
    }
    --resizeDepth_;
}

void AWWindow::applyCursorRule(bool overClient) {
    if (overClient && cursorShown_ && !showSystemCursor_) {
        plat::windowSystem().showCursor(false);
        cursorShown_ = false;
    } else if (!overClient && !cursorShown_) {
        plat::windowSystem().showCursor(true);
        cursorShown_ = true;
    }
}

plat::ScreenRect AWWindow::windowRectOnScreen() const {
    plat::ScreenRect rect = getClientRectOnScreen();
    const plat::ScreenRect f = frame();
    rect.left -= f.left;
    rect.top -= f.top;
    rect.right += f.right;
    rect.bottom += f.bottom;
    return rect;
}
