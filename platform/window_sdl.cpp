// The real form of the window system, on SDL2.
#include "platform/window_sdl.h"

#include <cstdio>
#include <string>
#include <unordered_map>

#include "platform/device_forms.h"
#include "platform/module.h"
#include "platform/sdl_video.h"
#include "platform/window_forms.h"
#include "platform/x11_pointer.h"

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

bool SdlWindow::setGammaRamp(const uint16_t red[256], const uint16_t green[256], const uint16_t blue[256]) {
    return red && green && blue && SDL_SetWindowGammaRamp(window_, red, green, blue) == 0;
}

bool SdlWindow::gammaRamp(uint16_t red[256], uint16_t green[256], uint16_t blue[256]) const {
    return red && green && blue && SDL_GetWindowGammaRamp(window_, red, green, blue) == 0;
}

void SdlWindow::clientPosition(int& x, int& y) const { SDL_GetWindowPosition(window_, &x, &y); }

void SdlWindow::setClientPosition(int x, int y) { SDL_SetWindowPosition(window_, x, y); }

bool SdlWindow::frameSize(ScreenRect& frame) const {
    frame = ScreenRect{};
    return SDL_GetWindowBordersSize(window_, &frame.top, &frame.left, &frame.bottom, &frame.right) == 0;
}

bool SdlWindow::isMinimized() const { return (SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED) != 0; }

void SdlWindow::show() { SDL_ShowWindow(window_); }

void SdlWindow::setPopupStyle(bool popup) {
    SDL_SetWindowBordered(window_, popup ? SDL_FALSE : SDL_TRUE);
    SDL_SetWindowResizable(window_, popup ? SDL_FALSE : SDL_TRUE);
    SDL_SetWindowAlwaysOnTop(window_, popup ? SDL_TRUE : SDL_FALSE);
}

bool SdlWindow::setFullscreenMode(const DisplayMode* mode) {
    if (!mode) return SDL_SetWindowFullscreen(window_, 0) == 0;
    SDL_DisplayMode wanted{};
    wanted.w = mode->width;
    wanted.h = mode->height;
    wanted.refresh_rate = mode->refreshRate;
    if (mode->bitsPerPixel == 16) wanted.format = SDL_PIXELFORMAT_RGB565;
    else if (mode->bitsPerPixel == 24) wanted.format = SDL_PIXELFORMAT_RGB888;
    else if (mode->bitsPerPixel == 32) wanted.format = SDL_PIXELFORMAT_ARGB8888;
    SDL_DisplayMode closest{};
    if (!SDL_GetClosestDisplayMode(0, &wanted, &closest)) return false;
    return SDL_SetWindowDisplayMode(window_, &closest) == 0 &&
           SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN) == 0;
}

void SdlWindow::captureMouse(bool capture) { SDL_CaptureMouse(capture ? SDL_TRUE : SDL_FALSE); }

void SdlWindow::confineCursor(const ScreenRect* rect) {
    if (!rect) {
        SDL_SetWindowMouseRect(window_, nullptr);
        return;
    }
    int x = 0, y = 0;
    SDL_GetWindowPosition(window_, &x, &y);
    const SDL_Rect inside{rect->left - x, rect->top - y, rect->right - rect->left, rect->bottom - rect->top};
    SDL_SetWindowMouseRect(window_, &inside);
}

bool SdlWindow::setIconResource(int number) {
    const std::string path = programFolder() + "/icon" + std::to_string(number) + ".bmp";
    SDL_Surface* icon = SDL_LoadBMP(path.c_str());
    if (!icon) return false;
    SDL_SetWindowIcon(window_, icon);
    SDL_FreeSurface(icon);
    return true;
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
        if (spec.resizable) flags |= SDL_WINDOW_RESIZABLE;
        const int x = spec.x == WindowSpec::kDefaultPosition ? int(SDL_WINDOWPOS_UNDEFINED) : spec.x;
        const int y = spec.y == WindowSpec::kDefaultPosition ? int(SDL_WINDOWPOS_UNDEFINED) : spec.y;
        SDL_Window* w = SDL_CreateWindow(spec.title ? spec.title : "", x, y, spec.width, spec.height, flags);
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

    bool cursorPosition(int& x, int& y) override {
        x = y = 0;
        if (!sdlVideoStarted()) return false;
        SDL_GetGlobalMouseState(&x, &y);
        return true;
    }

    bool moveCursor(int x, int y) override { return sdlVideoStarted() && SDL_WarpMouseGlobal(x, y) == 0; }

    // The X server's pointer control: motion past a threshold is multiplied
    // by a ratio. Both thresholds map onto its one; the level is the ratio.
    bool mouseParameters(MouseParameters& out) override {
        int numerator = 0, denominator = 0, threshold = 0;
        if (!onX() || !readX11PointerControl(numerator, denominator, threshold) || denominator <= 0) return false;
        out.threshold1 = out.threshold2 = threshold;
        out.acceleration = numerator > denominator ? (numerator + denominator / 2) / denominator : 0;
        out.nativeNumerator = numerator;
        out.nativeDenominator = denominator;
        out.nativeThreshold = threshold;
        return true;
    }
    bool setMouseParameters(const MouseParameters& p) override {
        if (!onX()) return false;
        if (p.nativeDenominator > 0)
            return writeX11PointerControl(p.nativeNumerator, p.nativeDenominator, p.nativeThreshold);
        return writeX11PointerControl(p.acceleration > 0 ? p.acceleration : 1, 1, p.threshold1);
    }

    bool screenSize(int& width, int& height) override {
        width = height = 0;
        SDL_DisplayMode mode;
        if (!sdlVideoStarted() || SDL_GetDesktopDisplayMode(0, &mode) != 0) return false;
        width = mode.w;
        height = mode.h;
        return true;
    }

    void showErrorMessage(const char* caption, const char* text) override {
        caption = caption ? caption : "";
        text = text ? text : "";
        std::fprintf(stderr, "%s\n%s\n", caption, text);
        if (sdlVideoStarted()) SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, nullptr);
    }

private:
    static bool onX() {
        const char* driver = sdlVideoStarted() ? SDL_GetCurrentVideoDriver() : nullptr;
        return driver && std::string(driver) == "x11";
    }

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
                    case SDL_WINDOWEVENT_EXPOSED: out.kind = WindowEventKind::exposed; return true;
                    case SDL_WINDOWEVENT_MOVED:
                        out.kind = WindowEventKind::moved;
                        out.x = e.window.data1;
                        out.y = e.window.data2;
                        return true;
                    case SDL_WINDOWEVENT_MINIMIZED: out.kind = WindowEventKind::minimized; return true;
                    case SDL_WINDOWEVENT_RESTORED: out.kind = WindowEventKind::restored; return true;
                    case SDL_WINDOWEVENT_MAXIMIZED: out.kind = WindowEventKind::maximized; return true;
                    case SDL_WINDOWEVENT_LEAVE: out.kind = WindowEventKind::mouseLeft; return true;
                    default: return false;
                }
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                out.window = windowOf(e.key.windowID);
                out.kind = e.type == SDL_KEYDOWN ? WindowEventKind::keyDown : WindowEventKind::keyUp;
                out.key = virtualKeyOf(e.key.keysym.sym, e.key.keysym.scancode);
                out.scanCode = pcScanCodeOf(e.key.keysym.scancode);
                out.repeat = e.key.repeat != 0;
                out.system = (e.key.keysym.mod & KMOD_ALT) != 0 || e.key.keysym.sym == SDLK_LALT ||
                             e.key.keysym.sym == SDLK_RALT || e.key.keysym.sym == SDLK_F10;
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
                out.y = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
                return true;
            case SDL_DISPLAYEVENT:
                out.kind = WindowEventKind::displayChanged;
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
