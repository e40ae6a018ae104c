#include "tvx/interface/window_message.h"

namespace {

WindowMessage message(WindowMessageKind kind) {
    WindowMessage m;
    m.kind = kind;
    return m;
}

}  // namespace

void messagesOf(const plat::WindowEvent& event, const plat::Window* window, std::vector<WindowMessage>& out) {
    using K = plat::WindowEventKind;
    WindowMessage m;
    switch (event.kind) {
        case K::none: return;
        case K::quit: out.push_back(message(WindowMessageKind::endSession)); return;
        case K::close: out.push_back(message(WindowMessageKind::close)); return;
        case K::resized: {
            m = message(WindowMessageKind::sizing);
            int x = 0, y = 0;
            if (window) window->clientPosition(x, y);
            m.rect = plat::ScreenRect{x, y, x + event.x, y + event.y};
            out.push_back(m);
            m = message(WindowMessageKind::size);
            m.x = event.x;
            m.y = event.y;
            out.push_back(m);
            return;
        }
        case K::focusGained:
            m = message(WindowMessageKind::activateApp);
            m.on = true;
            out.push_back(m);
            m = message(WindowMessageKind::activate);
            m.on = true;
            m.minimised = window && window->isMinimized();
            out.push_back(m);
            return;
        case K::focusLost:
            out.push_back(message(WindowMessageKind::activate));
            out.push_back(message(WindowMessageKind::activateApp));
            return;
        case K::keyDown:
        case K::keyUp:
            if (event.kind == K::keyDown)
                m = message(event.system ? WindowMessageKind::systemKeyDown : WindowMessageKind::keyDown);
            else
                m = message(event.system ? WindowMessageKind::systemKeyUp : WindowMessageKind::keyUp);
            m.key = event.key;
            m.scanCode = event.scanCode;
            m.repeat = event.repeat;
            out.push_back(m);
            return;
        case K::character:
            m = message(WindowMessageKind::character);
            m.character = static_cast<unsigned char>(event.character);
            out.push_back(m);
            return;
        case K::mouseMove:
            m = message(WindowMessageKind::hitTest);
            m.on = true;
            out.push_back(m);
            m = message(WindowMessageKind::mouseMove);
            m.x = event.x;
            m.y = event.y;
            out.push_back(m);
            return;
        case K::mouseDown:
        case K::mouseUp:
            m = message(event.kind == K::mouseDown ? WindowMessageKind::buttonDown : WindowMessageKind::buttonUp);
            m.key = event.key;
            m.x = event.x;
            m.y = event.y;
            out.push_back(m);
            return;
        case K::mouseWheel:
            m = message(WindowMessageKind::wheel);
            m.y = 120 * event.y;
            out.push_back(m);
            return;
        case K::exposed: out.push_back(message(WindowMessageKind::paint)); return;
        case K::moved:
            m = message(WindowMessageKind::move);
            m.x = event.x;
            m.y = event.y;
            out.push_back(m);
            return;
        case K::minimized:
            m = message(WindowMessageKind::size);
            m.on = true;
            out.push_back(m);
            return;
        case K::restored:
            m = message(WindowMessageKind::size);
            if (window) window->clientSize(m.x, m.y);
            out.push_back(m);
            return;
        case K::maximized:
            m = message(WindowMessageKind::systemCommand);
            m.key = kCommandMaximize;
            out.push_back(m);
            return;
        case K::mouseLeft: out.push_back(message(WindowMessageKind::hitTest)); return;
        case K::displayChanged: out.push_back(message(WindowMessageKind::displayChanged)); return;
    }
}
