#pragma once
// The window with its input: an SDL2 window in the real form, a record that
// only keeps a size in the null form (device_forms.h chooses). Engine and
// game code hold windows as `plat::Window*` and read input as WindowEvents;
// keys arrive with the virtual-key numbers of the game's key tables.
#include <cstdint>
#include <vector>

namespace plat {

enum class DeviceForm;

class Window {
public:
    virtual ~Window() = default;
    virtual DeviceForm form() const = 0;
    // Size of the drawing area in pixels.
    virtual void clientSize(int& width, int& height) const = 0;
    virtual void setClientSize(int width, int height) = 0;
    virtual void setTitle(const char* title) = 0;
    // Switches between a window and the whole screen in the current mode;
    // false when the display refuses.
    virtual bool setFullscreen(bool fullscreen) = 0;
    virtual bool isFullscreen() const = 0;
    // Keeps the mouse inside the window (and hides nothing) while set.
    virtual void clipCursor(bool clip) = 0;
    // 256 entries per channel; false when the display has no gamma ramp.
    virtual bool setGammaRamp(const uint16_t red[256], const uint16_t green[256], const uint16_t blue[256]) = 0;
};

struct DisplayMode {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    int refreshRate = 0;  // Hz, 0 when unknown
};

struct WindowSpec {
    const char* title = "";
    int width = 640;
    int height = 480;
    bool fullscreen = false;
    bool hidden = false;
};

enum class WindowEventKind : uint8_t {
    none,
    quit,          // the user asked the program to end
    close,         // the window's close button
    resized,       // x, y: the new client size
    focusGained,
    focusLost,
    keyDown,       // key: virtual-key number; repeat set for auto-repeat
    keyUp,
    character,     // character: one byte of typed text
    mouseMove,     // x, y: position in the client area
    mouseDown,     // key: 1 left, 2 right, 4 middle (virtual-key numbers)
    mouseUp,
    mouseWheel,    // y: wheel steps, positive away from the user
};

struct WindowEvent {
    WindowEventKind kind = WindowEventKind::none;
    Window* window = nullptr;
    uint32_t key = 0;
    bool repeat = false;
    char character = 0;
    int x = 0;
    int y = 0;
};

class WindowSystem {
public:
    virtual ~WindowSystem() = default;
    // Null when the window cannot be made (no display in the real form).
    // Real windows are made ready for OpenGL: RGBA 8 bits each, 24 depth bits,
    // 8 stencil bits, double buffered, a compatibility profile.
    virtual Window* createWindow(const WindowSpec& spec) = 0;
    virtual void destroyWindow(Window* window) = 0;
    // Takes the next pending event; false when none is waiting.
    virtual bool pollEvent(WindowEvent& event) = 0;
    // The modes of the first screen, largest first; none without a display.
    virtual void displayModes(std::vector<DisplayMode>& out) = 0;
    virtual void showCursor(bool show) = 0;
};

// The window system of the chosen form.
WindowSystem& windowSystem();

}  // namespace plat
