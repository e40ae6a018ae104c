#include "tvx/interface/window_message.h"

namespace {

WindowMessage message(WindowMessageKind kind) {
    WindowMessage m;
    m.kind = kind;
    return m;
}

// A message that carries a position or a size.
WindowMessage message(WindowMessageKind kind, int32_t x, int32_t y) {
    WindowMessage m = message(kind);
    m.x = x;
    m.y = y;
    return m;
}

// A message that carries its switch on.
WindowMessage messageOn(WindowMessageKind kind) {
    WindowMessage m = message(kind);
    m.on = true;
    return m;
}

}  // namespace

void messagesOf(const plat::WindowEvent& event, const plat::Window* window, std::vector<WindowMessage>& out) {
    using K = plat::WindowEventKind;
    using W = WindowMessageKind;
    WindowMessage m;
    switch (event.kind) {
        case K::none: return;
        case K::quit: out.push_back(message(W::endSession)); return;
        case K::close: out.push_back(message(W::close)); return;
        case K::resized: {
            m = message(W::sizing);
            int x = 0, y = 0;
            if (window) window->clientPosition(x, y);
            m.rect = plat::ScreenRect{x, y, x + event.x, y + event.y};
            out.push_back(m);
            out.push_back(message(W::size, event.x, event.y));
            return;
        }
        case K::focusGained:
            out.push_back(messageOn(W::activateApp));
            m = messageOn(W::activate);
            m.minimised = window && window->isMinimized();
            out.push_back(m);
            return;
        case K::focusLost:
            out.push_back(message(W::activate));
            out.push_back(message(W::activateApp));
            return;
        case K::keyDown:
        case K::keyUp:
            if (event.kind == K::keyDown)
                m = message(event.system ? W::systemKeyDown : W::keyDown);
            else
                m = message(event.system ? W::systemKeyUp : W::keyUp);
            m.key = event.key;
            m.scanCode = event.scanCode;
            m.repeat = event.repeat;
            out.push_back(m);
            return;
        case K::character:
            m = message(W::character);
            m.character = static_cast<unsigned char>(event.character);
            out.push_back(m);
            return;
        case K::mouseMove:
            out.push_back(messageOn(W::hitTest));
            out.push_back(message(W::mouseMove, event.x, event.y));
            return;
        case K::mouseDown:
        case K::mouseUp:
            m = message(event.kind == K::mouseDown ? W::buttonDown : W::buttonUp, event.x, event.y);
            m.key = event.key;
            out.push_back(m);
            return;
        case K::mouseWheel: out.push_back(message(W::wheel, 0, 120 * event.y)); return;
        case K::exposed: out.push_back(message(W::paint)); return;
        case K::moved: out.push_back(message(W::move, event.x, event.y)); return;
        case K::minimized: out.push_back(messageOn(W::size)); return;
        case K::restored:
            m = message(W::size);
            if (window) window->clientSize(m.x, m.y);
            out.push_back(m);
            return;
        case K::maximized:
            m = message(W::systemCommand);
            m.key = kCommandMaximize;
            out.push_back(m);
            return;
        case K::mouseLeft: out.push_back(message(W::hitTest)); return;
        case K::displayChanged: out.push_back(message(W::displayChanged)); return;
    }
}
