#include "tvx/interface/a_window.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "tvx/interface/display_settings.h"
#include "tvx/interface/gamma_ramp.h"
#include "tvx/interface/key_names.h"
#include "tvx/interface/window_journal.h"

namespace {

// The object of each window, as the platform's window procedure finds it.
std::unordered_map<plat::Window*, AWindow*>& owners() {
    static std::unordered_map<plat::Window*, AWindow*> map;
    return map;
}

// Whether a stored rectangle has an area whose sides a window can take.
bool usableRect(const plat::ScreenRect& r) {
    const int64_t width = int64_t(r.right) - r.left, height = int64_t(r.bottom) - r.top;
    return width > 0 && height > 0 && width <= INT32_MAX && height <= INT32_MAX;
}

}  // namespace

AWindow::AWindow() {
    bool fullscreen = false;
    setFullscreen(loadFullscreenSetting(fullscreen) && fullscreen);
    journalScanCodes();
}

AWindow::~AWindow() { destroyWindow(); }

void AWindow::destroyWindow() {
    if (!window_) return;
    if (managesDisplay_) window_->setFullscreenMode(nullptr);
    owners().erase(window_);
    setGammaWindow(nullptr);
    plat::windowSystem().destroyWindow(window_);
    window_ = nullptr;
}

bool AWindow::create(int width, int height, uint32_t flags) {
    if (flags & kCreate16Bits)
        colourDepth_ = 16;
    else if (flags & kCreate32Bits)
        colourDepth_ = 32;
    if (flags & kCreateFullscreen)
        setFullscreen(true);
    else if (flags & kCreateWindowed)
        setFullscreen(false);
    if (title_.empty()) {
        title_ = className_ + " Window";
        titleChanged_ = 1;
    }
    plat::ScreenRect stored;
    // A stored rectangle without area, or one wider or taller than a
    // window's 32-bit size, counts as none.
    if (!loadWindowRect(title_, stored) || !usableRect(stored))
        flags |= kCreateDefaultPosition;

    plat::WindowSpec spec;
    spec.title = title_.c_str();
    spec.hidden = true;
    spec.width = width;
    spec.height = height;
    plat::DisplayMode mode;
    if (fullscreen_) {
        style_ = kStylePopupVisible;
        exStyle_ = kExStyleTopmostApp;
        spec.x = spec.y = 0;
        spec.fullscreen = true;
        mode.width = width;
        mode.height = height;
        mode.bitsPerPixel = int(colourDepth_);
    } else {
        style_ = kStyleOverlapped;
        exStyle_ = 0;
        spec.resizable = true;
        if (flags & kCreateCentred) {
            int screenWidth = 0, screenHeight = 0;
            if (plat::windowSystem().screenSize(screenWidth, screenHeight)) {
                spec.x = (screenWidth - width) / 2;
                spec.y = (screenHeight - height) / 2;
            }
        } else if (!(flags & kCreateDefaultPosition)) {
            spec.x = stored.left;
            spec.y = stored.top;
            spec.width = stored.right - stored.left;
            spec.height = stored.bottom - stored.top;
        }
    }
    if (spec.width <= 0 || spec.height <= 0) return false;
    window_ = plat::windowSystem().createWindow(spec);
    if (!window_) return false;
    owners()[window_] = this;
    setGammaWindow(window_);
    WindowMessage created;
    created.kind = WindowMessageKind::create;
    created.rect = getClientRectOnScreen();
    clientToWindow(created.rect);
    dispatch(created);
    // As made at start-up, the switch to the mode is not checked.
    if (fullscreen_) window_->setFullscreenMode(&mode);
    return true;
}

int AWindow::onIdle(uint32_t) { return 0; }

bool AWindow::handleMessage(const WindowMessage& message, int64_t& result) {
    switch (message.kind) {
        case WindowMessageKind::paint:
            onPaint();
            result = 0;
            return true;
        case WindowMessageKind::close:
            if (canClose()) closeRequested_ = true;
            result = 0;
            return true;
        case WindowMessageKind::endSession:
            closeRequested_ = true;
            result = 1;
            return true;
        default:
            result = 1;
            return false;
    }
}

int64_t AWindow::dispatch(const WindowMessage& message) {
    int64_t result = 1;
    return handleMessage(message, result) ? result : 0;
}

plat::ScreenRect AWindow::frame() const {
    plat::ScreenRect f;
    if (window_) window_->frameSize(f);
    return f;
}

plat::ScreenRect AWindow::getClientRectOnScreen() const {
    plat::ScreenRect rect;
    if (!window_) return rect;
    int width = 0, height = 0;
    window_->clientPosition(rect.left, rect.top);
    window_->clientSize(width, height);
    rect.right = rect.left + width;
    rect.bottom = rect.top + height;
    return rect;
}

void AWindow::windowToClient(plat::ScreenRect& rect) const {
    if (!managesDisplay_) return;
    const plat::ScreenRect f = frame();
    rect.left += f.left;
    rect.top += f.top;
    rect.right -= f.right;
    rect.bottom -= f.bottom;
}

void AWindow::clientToWindow(plat::ScreenRect& rect) const {
    if (!managesDisplay_) return;
    const plat::ScreenRect f = frame();
    rect.left -= f.left;
    rect.top -= f.top;
    rect.right += f.right;
    rect.bottom += f.bottom;
}

void AWindow::setClientRect(const plat::ScreenRect& rect) {
    if (!managesDisplay_ || !window_) return;
    window_->setClientPosition(rect.left, rect.top);
    window_->setClientSize(rect.right - rect.left, rect.bottom - rect.top);
}

bool AWindow::getClientSize(int& width, int& height) const {
    width = height = 0;
    if (!window_) return false;
    window_->clientSize(width, height);
    return true;
}

void AWindow::setStyles(uint32_t style, uint32_t exStyle) {
    const plat::ScreenRect client = getClientRectOnScreen();
    style = (style & ~kStyleVisible) | (style_ & kStyleVisible);
    style_ = style;
    exStyle_ = exStyle;
    if (window_) window_->setPopupStyle((style & kStylePopup) != 0);
    setClientRect(client);
}

void AWindow::setFullscreen(bool on) {
    fullscreen_ = on;
    setGammaActive(on);
}

void AWindow::pumpMessages() {
    bool any = false;
    plat::WindowEvent event;
    std::vector<WindowMessage> messages;
    while (plat::windowSystem().pollEvent(event)) {
        AWindow* owner = this;
        if (event.window) {
            auto it = owners().find(event.window);
            if (it == owners().end()) continue;
            owner = it->second;
        }
        any = any || owner == this;
        messages.clear();
        messagesOf(event, owner->window_, messages);
        for (const WindowMessage& m : messages) owner->dispatch(m);
    }
    if (!any) idleFrame_ = onIdle(idleFrame_) == 0 ? uint32_t(-1) : idleFrame_ + 1;
}

void AWindow::show(int showCommand) {
    if (!window_) return;
    window_->setTitle(title_.c_str());
    if (showCommand != 0) {
        window_->show();
        style_ |= kStyleVisible;
    }
    pumpMessages();
}

void AWindow::setIcon(int resourceNumber) {
    if (window_) window_->setIconResource(resourceNumber);
}

void AWindow::setTitle(const char* title) {
    title_ = title ? title : "";
    titleChanged_ = 1;
    if (window_) window_->setTitle(title_.c_str());
}

bool AWindow::isCloseRequested() {
    bool v = closeRequested_;
    WindowRecord(kJournalTagQuitRequest).flag(v);
    return v;
}

bool AWindow::isFullscreen() {
    bool v = fullscreen_;
    WindowRecord(kJournalTagWindowState).flag(v);
    return v;
}

bool AWindow::isIconic() {
    WindowRecord record(kJournalTagWindowState);
    bool v = !record.playing() && window_ && window_->isMinimized();
    record.flag(v);
    return v;
}
