#include "tvx/interface/qx_window.h"

#include <utility>

#include "tvx/framework/game/qx_game.h"

qx_Window::qx_Window(qx_Game* game) : game_(game) {
    const char* title = game_ ? game_->getTitle() : "";
    className_ = std::string(title) + " Window Class";
    title_ = title;
    clearKeyStates();
}

void qx_Window::onPaint() {
    if (game_) game_->drawServerInterface();
}

void qx_Window::snapClientRect(plat::ScreenRect& rect) {
    if (game_) game_->snapWindowRect(rect);
    AWWindow::snapClientRect(rect);
}

void qx_Window::onResize(int width, int height) {
    AWWindow::onResize(width, height);
    if (game_) game_->onWindowResized(std::make_pair(width, height));
}
