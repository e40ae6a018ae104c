#pragma once
// The window with its input: an SDL2 window in the real form, a record that
// only keeps a size in the null form (device_forms.h chooses). Engine and
// game code hold windows as `plat::Window*` and read input as WindowEvents;
// keys arrive with the virtual-key numbers of the game's key tables.
#include <cstdint>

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
};

// The window system of the chosen form.
WindowSystem& windowSystem();

}  // namespace plat
