// The null form of the window system: windows that only keep their size,
// place and flags, and never deliver input.
#include <cstdio>

#include "platform/device_forms.h"
#include "platform/window_forms.h"

namespace plat {
namespace {

class NullWindow : public Window {
public:
    explicit NullWindow(const WindowSpec& spec)
        : width_(spec.width), height_(spec.height), fullscreen_(spec.fullscreen) {
        if (spec.x != WindowSpec::kDefaultPosition) x_ = spec.x;
        if (spec.y != WindowSpec::kDefaultPosition) y_ = spec.y;
    }
    DeviceForm form() const override { return DeviceForm::null; }
    void clientSize(int& width, int& height) const override {
        width = width_;
        height = height_;
    }
    void setClientSize(int width, int height) override {
        width_ = width;
        height_ = height;
    }
    void setTitle(const char*) override {}
    bool setFullscreen(bool fullscreen) override {
        fullscreen_ = fullscreen;
        return true;
    }
    bool isFullscreen() const override { return fullscreen_; }
    bool setGammaRamp(const uint16_t*, const uint16_t*, const uint16_t*) override { return false; }
    bool gammaRamp(uint16_t*, uint16_t*, uint16_t*) const override { return false; }
    void clientPosition(int& x, int& y) const override {
        x = x_;
        y = y_;
    }
    void setClientPosition(int x, int y) override {
        x_ = x;
        y_ = y;
    }
    bool frameSize(ScreenRect& frame) const override {
        frame = ScreenRect{};
        return false;
    }
    bool isMinimized() const override { return false; }
    void show() override {}
    void setPopupStyle(bool) override {}
    bool setFullscreenMode(const DisplayMode*) override { return false; }
    void captureMouse(bool) override {}
    void confineCursor(const ScreenRect*) override {}
    bool setIconResource(int) override { return false; }

private:
    int width_, height_;
    int x_ = 0, y_ = 0;
    bool fullscreen_;
};

class NullWindowSystem : public WindowSystem {
public:
    Window* createWindow(const WindowSpec& spec) override { return new NullWindow(spec); }
    void destroyWindow(Window* window) override { delete window; }
    bool pollEvent(WindowEvent&) override { return false; }
    void displayModes(std::vector<DisplayMode>&) override {}
    void showCursor(bool) override {}
    bool cursorPosition(int& x, int& y) override {
        x = y = 0;
        return false;
    }
    bool moveCursor(int, int) override { return false; }
    bool mouseParameters(MouseParameters& out) override {
        out = mouse_;
        return true;
    }
    bool setMouseParameters(const MouseParameters& parameters) override {
        mouse_ = parameters;
        return true;
    }
    bool screenSize(int& width, int& height) override {
        width = height = 0;
        return false;
    }
    void showErrorMessage(const char* caption, const char* text) override {
        std::fprintf(stderr, "%s\n%s\n", caption ? caption : "", text ? text : "");
    }

private:
    // A desktop's usual speed-up: doubled past 6 pixels, again past 10.
    MouseParameters mouse_{6, 10, 1};
};

}  // namespace

WindowSystem& nullWindowSystem() {
    static NullWindowSystem system;
    return system;
}

}  // namespace plat
