// The real form of the window system, on SDL2.
#include "platform/window_sdl.h"

#include <unordered_map>

#include "platform/device_forms.h"
#include "platform/sdl_video.h"
#include "platform/window_forms.h"

namespace plat {

SdlWindow::~SdlWindow() { SDL_DestroyWindow(window_); }

DeviceForm SdlWindow::form() const { return DeviceForm::real; }

void SdlWindow::clientSize(int& width, int& height) const {
    SDL_GL_GetDrawableSize(window_, &width, &height);
}

void SdlWindow::setClientSize(int width, int height) { SDL_SetWindowSize(window_, width, height); }

void SdlWindow::setTitle(const char* title) { SDL_SetWindowTitle(window_, title ? title : ""); }

bool SdlWindow::setFullscreen(bool fullscreen) {
    return SDL_SetWindowFullscreen(window_, fullscreen ? SDL_WINDOW_FULLSCREEN : 0) == 0;
}

bool SdlWindow::isFullscreen() const { return (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0; }

void SdlWindow::clipCursor(bool clip) { SDL_SetWindowGrab(window_, clip ? SDL_TRUE : SDL_FALSE); }

bool SdlWindow::setGammaRamp(const uint16_t red[256], const uint16_t green[256], const uint16_t blue[256]) {
    return red && green && blue && SDL_SetWindowGammaRamp(window_, red, green, blue) == 0;
}

SDL_Window* sdlWindowOf(Window* window) {
    if (!window || window->form() != DeviceForm::real) return nullptr;
    return static_cast<SdlWindow*>(window)->sdl();
}

namespace {

class SdlWindowSystem : public WindowSystem {
public:
    Window* createWindow(const WindowSpec& spec) override {
        if (!sdlVideoStarted()) return nullptr;
        SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        // Fixed-function GL, display lists and client arrays: never a core profile.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
        Uint32 flags = SDL_WINDOW_OPENGL;
        if (spec.fullscreen) flags |= SDL_WINDOW_FULLSCREEN;
        if (spec.hidden) flags |= SDL_WINDOW_HIDDEN;
        SDL_Window* w = SDL_CreateWindow(spec.title ? spec.title : "", SDL_WINDOWPOS_UNDEFINED,
                                         SDL_WINDOWPOS_UNDEFINED, spec.width, spec.height, flags);
        if (!w) return nullptr;
        auto* window = new SdlWindow(w);
        byId_[SDL_GetWindowID(w)] = window;
        return window;
    }

    void destroyWindow(Window* window) override {
        SDL_Window* w = sdlWindowOf(window);
        if (!w) return;
        byId_.erase(SDL_GetWindowID(w));
        delete window;
    }

    bool pollEvent(WindowEvent& out) override {
        if (!sdlVideoStarted()) return false;
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            out = WindowEvent{};
            if (translate(e, out)) return true;
        }
        return false;
    }

    void displayModes(std::vector<DisplayMode>& out) override {
        if (!sdlVideoStarted()) return;
        int n = SDL_GetNumDisplayModes(0);
        for (int i = 0; i < n; ++i) {
            SDL_DisplayMode mode;
            if (SDL_GetDisplayMode(0, i, &mode) != 0) continue;
            out.push_back(DisplayMode{mode.w, mode.h, int(SDL_BITSPERPIXEL(mode.format)), mode.refresh_rate});
        }
    }

    void showCursor(bool show) override {
        if (sdlVideoStarted()) SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
    }

private:
    Window* windowOf(Uint32 id) const {
        auto it = byId_.find(id);
        return it == byId_.end() ? nullptr : it->second;
    }

    static uint32_t mouseKey(Uint8 button) {
        switch (button) {
            case SDL_BUTTON_LEFT: return 0x01;
            case SDL_BUTTON_RIGHT: return 0x02;
            case SDL_BUTTON_MIDDLE: return 0x04;
            default: return 0;
        }
    }

    bool translate(const SDL_Event& e, WindowEvent& out) const {
        switch (e.type) {
            case SDL_QUIT:
                out.kind = WindowEventKind::quit;
                return true;
            case SDL_WINDOWEVENT:
                out.window = windowOf(e.window.windowID);
                switch (e.window.event) {
                    case SDL_WINDOWEVENT_CLOSE: out.kind = WindowEventKind::close; return true;
                    case SDL_WINDOWEVENT_SIZE_CHANGED:
                        out.kind = WindowEventKind::resized;
                        out.x = e.window.data1;
                        out.y = e.window.data2;
                        return true;
                    case SDL_WINDOWEVENT_FOCUS_GAINED: out.kind = WindowEventKind::focusGained; return true;
                    case SDL_WINDOWEVENT_FOCUS_LOST: out.kind = WindowEventKind::focusLost; return true;
                    default: return false;
                }
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                out.window = windowOf(e.key.windowID);
                out.kind = e.type == SDL_KEYDOWN ? WindowEventKind::keyDown : WindowEventKind::keyUp;
                out.key = virtualKeyOf(e.key.keysym.sym, e.key.keysym.scancode);
                out.repeat = e.key.repeat != 0;
                return out.key != 0;
            case SDL_TEXTINPUT:
                // One byte of the typed text; the game's text is single-byte.
                out.window = windowOf(e.text.windowID);
                out.kind = WindowEventKind::character;
                out.character = e.text.text[0];
                return out.character != 0;
            case SDL_MOUSEMOTION:
                out.window = windowOf(e.motion.windowID);
                out.kind = WindowEventKind::mouseMove;
                out.x = e.motion.x;
                out.y = e.motion.y;
                return true;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                out.window = windowOf(e.button.windowID);
                out.kind = e.type == SDL_MOUSEBUTTONDOWN ? WindowEventKind::mouseDown : WindowEventKind::mouseUp;
                out.key = mouseKey(e.button.button);
                out.x = e.button.x;
                out.y = e.button.y;
                return out.key != 0;
            case SDL_MOUSEWHEEL:
                out.window = windowOf(e.wheel.windowID);
                out.kind = WindowEventKind::mouseWheel;
                out.y = e.wheel.y;
                return true;
            default:
                return false;
        }
    }

    std::unordered_map<Uint32, Window*> byId_;
};

}  // namespace

WindowSystem& sdlWindowSystem() {
    static SdlWindowSystem system;
    return system;
}

}  // namespace plat
