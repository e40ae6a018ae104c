#pragma once
// The real form of a window, shared by the SDL window system and GL driver.
#include <SDL2/SDL.h>

#include "platform/window.h"

namespace plat {

class SdlWindow : public Window {
public:
    explicit SdlWindow(SDL_Window* window) : window_(window) {}
    ~SdlWindow() override;
    DeviceForm form() const override;
    void clientSize(int& width, int& height) const override;
    void setClientSize(int width, int height) override;
    void setTitle(const char* title) override;
    bool setFullscreen(bool fullscreen) override;
    bool isFullscreen() const override;
    bool setGammaRamp(const uint16_t red[256], const uint16_t green[256], const uint16_t blue[256]) override;
    bool gammaRamp(uint16_t red[256], uint16_t green[256], uint16_t blue[256]) const override;
    void clientPosition(int& x, int& y) const override;
    void setClientPosition(int x, int y) override;
    bool frameSize(ScreenRect& frame) const override;
    bool isMinimized() const override;
    void show() override;
    void setPopupStyle(bool popup) override;
    bool setFullscreenMode(const DisplayMode* mode) override;
    void captureMouse(bool capture) override;
    void confineCursor(const ScreenRect* rect) override;
    bool setIconResource(int number) override;
    SDL_Window* sdl() const { return window_; }

private:
    SDL_Window* window_;
};

// The SDL window behind a window of the real form, else null.
SDL_Window* sdlWindowOf(Window* window);

// The virtual-key number of an SDL key, 0 for keys the game has no number for.
uint32_t virtualKeyOf(SDL_Keycode key, SDL_Scancode scancode);

// The PC keyboard's scan code (set 1, 0x100 for extended keys) of an SDL
// scan code, 0 for keys it has none for.
uint32_t pcScanCodeOf(SDL_Scancode scancode);

}  // namespace plat
