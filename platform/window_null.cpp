// The null form of the window system: windows that only keep their size and
// never deliver input.
#include "platform/window_forms.h"

#include "platform/device_forms.h"

namespace plat {
namespace {

class NullWindow : public Window {
public:
    explicit NullWindow(const WindowSpec& spec) : width_(spec.width), height_(spec.height) {}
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
    void clipCursor(bool) override {}
    bool setGammaRamp(const uint16_t*, const uint16_t*, const uint16_t*) override { return false; }

private:
    int width_, height_;
    bool fullscreen_ = false;
};

class NullWindowSystem : public WindowSystem {
public:
    Window* createWindow(const WindowSpec& spec) override { return new NullWindow(spec); }
    void destroyWindow(Window* window) override { delete window; }
    bool pollEvent(WindowEvent&) override { return false; }
    void displayModes(std::vector<DisplayMode>&) override {}
    void showCursor(bool) override {}
};

}  // namespace

WindowSystem& nullWindowSystem() {
    static NullWindowSystem system;
    return system;
}

}  // namespace plat
