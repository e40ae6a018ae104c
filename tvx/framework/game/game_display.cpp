// The framework game object's window, engine display, interface view and
// interface root, kept in step with the window's size.
#include <cstdio>
#include <string>

#include "platform/window.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/interface/bitmap_font.h"
#include "tvx/interface/desktop.h"
#include "tvx/interface/font_object.h"
#include "tvx/interface/gamma_ramp.h"
#include "tvx/interface/material_rect.h"
#include "tvx/interface/qx_window.h"
#include "tvx/models/camera_object.h"
#include "tvx/models/camera_view.h"
#include "tvx/models/projection.h"
#include "vorn2/engine.h"
#include "vorn2/journal.h"

namespace {

constexpr size_t kErrorText = 512;
constexpr int kShowNormal = 5;
constexpr int kDisplayType = 2;
constexpr float kDepthWithoutView = 320.0f;

}  // namespace

bool qx_Game::createDisplay(int width, int height, int flags) {
    if (process_) {
        applyPriorityClass(journal::playing() ? kPriorityNormal : kPriorityHigh);
        return true;
    }
    EngineRef* engine = Engine_GetEngine();
    const bool made = createWindow(width, height, flags);
    if (made && client_ && displayEnabled_) {
        display_ = Engine_createDisplay(engine, kDisplayType, reinterpret_cast<WindowRef*>(window_->window()));
        if (display_) Engine_selectDisplay(engine, display_);
    }
    if (!made || (client_ && displayEnabled_ && !display_)) {
        deleteWindow();
        const char* error = Engine_getError(engine);
        const std::string reason = error && *error ? messageText(error) : messageText("UNKNOWN_ERROR");
        // The two texts are cut to the message's buffer.
        if (error && *error) Engine_clearError(engine);
        char text[kErrorText];
        std::snprintf(text, sizeof text, "%s %s", messageText("MSG_OPENGL_FAILURE").c_str(), reason.c_str());
        plat::windowSystem().showErrorMessage("qx_Game: Error constructing display.", text);
        return false;
    }
    window_->show(kShowNormal);
    if (client_) {
        Engine_beginFrame(engine, 0.0, true);
        Engine_endFrame(engine);
    }
    return true;
}

std::string qx_Game::messageText(const char* key) {
    // A key the message table does not define is shown as itself, so that
    // the dialog still says what went wrong.
    const char* text = getMessageText(key);
    if (*text) return text;
    return key ? key : "";
}

// The interface view goes with the window it was made for, also when the
// display could not be made.
void qx_Game::deleteWindow() {
    delete window_;
    window_ = nullptr;
    deleteInterfaceView();
}

bool qx_Game::createWindow(int width, int height, int flags) {
    deleteWindow();
    window_ = new qx_Window(this);
    if (server_) {
        if (!window_->create(width, height, uint32_t(flags))) return false;
        const uint32_t priority = journal::playing() ? kPriorityIdle : kPriorityNormal;
        window_->setActivePriority(priority);
        window_->setInactivePriority(priority);
        window_->setAbsolutePointer(true);
        window_->setManagesDisplay(false);
        window_->setShowSystemCursor(true);
        window_->setInputEnabled(true);
    } else {
        const bool windowed = options().getBool("windowed") || journal::playing();
        if (!window_->create(width, height, windowed ? 0u : uint32_t(flags))) return false;
        window_->setActivePriority(kPriorityNormal);
        window_->setInactivePriority(kPriorityIdle);
        window_->setAbsolutePointer(true);
        window_->setShowSystemCursor(false);
        createInterfaceView();
        saveGammaRamp();
    }
    std::string title = getTitle();
    if (server_ && !client_) title += " Server";
    if (title != window_->title()) window_->setTitle(title.c_str());
    return true;
}

void qx_Game::createInterfaceView() {
    deleteInterfaceView();
    int width = 0, height = 0;
    window_->getClientSize(width, height);
    auto* projection = new ParallelProjection();
    projection->setLeft(float(-(width / 2)));
    projection->setRight(float(width / 2));
    projection->setBottom(float(height / 2));
    projection->setTop(float(-(height / 2)));
    interfaceView_ = new CameraView(projection);
    interfaceView_->setViewport(width, height);
}

void qx_Game::deleteInterfaceView() {
    if (!interfaceView_) return;
    delete interfaceView_->projection();
    delete interfaceView_;
    interfaceView_ = nullptr;
}

void qx_Game::destroyDisplay() {
    if (client_ && displayEnabled_ && display_) Engine_destroyDisplay(Engine_GetEngine(), display_);
    display_ = nullptr;
    restoreGamma();
    deleteWindow();
}

void qx_Game::getWindowSize(int& width, int& height) {
    width = height = 0;
    if (window_) window_->getClientSize(width, height);
}

void qx_Game::snapWindowRect(plat::ScreenRect& rect) {
    rect.right = rect.left + ((rect.right - rect.left + 2) & ~3);
    rect.bottom = rect.top + 4 * ((rect.bottom - rect.top + 2) / 4);
}

void qx_Game::onWindowResized(const std::pair<int, int>& size) { onResize(size.first, size.second); }

void qx_Game::updateDisplaySize() {
    int width, height;
    getWindowSize(width, height);
    onResize(width, height);
}

void qx_Game::onResize(int width, int height) {
    if (interfaceView_) interfaceView_->setViewport(width, height);
    if (!client_) return;
    if (camera_ && !camera_->isDead() && camera_->view()) camera_->view()->setViewport(width, height);
    if (display_) Engine_resizeDisplay(Engine_GetEngine(), display_, width, height);
    const float depth = interfaceView_ ? interfaceView_->projection()->viewDistance() : kDepthWithoutView;
    for (auto& [name, font] : fonts_)
        if (font && font->bitmap()) font->bitmap()->setDepth(depth);
}

void qx_Game::createDesktop() {
    auto* desktop = new qx_Desktop(this);
    desktop->ref();
    qx_Desktop* old = interfaceRoot_;
    interfaceRoot_ = desktop;
    if (old) old->deref();
}

void qx_Game::destroyDesktop() {
    for (auto& [name, item] : namedItems_) item->deref();
    namedItems_.clear();
    if (interfaceRoot_) interfaceRoot_->deref();
    interfaceRoot_ = nullptr;
}

void qx_Game::registerInterfaceItem(qx_InterfaceItem* item) {
    if (!item) return;
    if (item->name().empty() && interfaceRoot_) item->setParent(interfaceRoot_, 0);
    item->ref();
    qx_InterfaceItem*& slot = namedItems_[item->name()];
    qx_InterfaceItem* old = slot;
    slot = item;
    if (old) old->deref();
}

qx_InterfaceItem* qx_Game::findInterfaceItem(const char* name) {
    if (!name) return nullptr;
    auto it = namedItems_.find(name);
    return it == namedItems_.end() ? nullptr : it->second;
}

void qx_Game::drawMaterialRect(bool sizeGiven, MaterialRef* material, int32_t x, int32_t y, int32_t width,
                               int32_t height, float depth, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha,
                               float textureLeft, float textureTop, float textureRight, float textureBottom) {
    ::drawMaterialRect(sizeGiven, material, x, y, width, height, depth, red, green, blue, alpha, textureLeft,
                       textureTop, textureRight, textureBottom);
}

void qx_Game::clearFonts() {
    std::map<std::string, qx_FontObject*> fonts;
    fonts.swap(fonts_);
    for (auto& [name, font] : fonts)
        if (font) font->deref();
}

qx_FontObject* qx_Game::findFont(const char* name) {
    auto it = fonts_.find(name ? name : "");
    return it == fonts_.end() ? nullptr : it->second;
}

bool qx_Game::interfaceViewSize(int32_t& width, int32_t& height) {
    width = height = 0;
    if (!interfaceView_) return false;
    int w = 0, h = 0;
    interfaceView_->getViewSize(w, h);
    width = w;
    height = h;
    return true;
}

bool qx_Game::windowPointer(ScreenPoint& point) { return window_ && window_->getPointerPosition(point); }

bool qx_Game::moveWindowPointer(int32_t x, int32_t y) { return window_ && window_->setPointerPos(x, y); }

bool qx_Game::centreWindowPointer() { return window_ && window_->centrePointer(); }
