#pragma once
// The window with its input: an SDL2 window in the real form, a record that
// only keeps a size in the null form (device_forms.h chooses). Engine and
// game code hold windows as `plat::Window*` and read input as WindowEvents;
// keys arrive with the virtual-key numbers of the game's key tables.
#include <cstdint>
#include <vector>

namespace plat {

enum class DeviceForm;

struct ScreenRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};

struct DisplayMode;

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
    // 256 entries per channel; false when the display has no gamma ramp.
    virtual bool setGammaRamp(const uint16_t red[256], const uint16_t green[256], const uint16_t blue[256]) = 0;
    virtual bool gammaRamp(uint16_t red[256], uint16_t green[256], uint16_t blue[256]) const = 0;

    // The client area's top-left corner on the screen.
    virtual void clientPosition(int& x, int& y) const = 0;
    virtual void setClientPosition(int x, int y) = 0;
    // The frame the window manager draws around the client area (title bar
    // and borders); false, with zeros, when there is none or it is unknown.
    virtual bool frameSize(ScreenRect& frame) const = 0;
    virtual bool isMinimized() const = 0;
    virtual void show() = 0;
    // Borderless and above other windows (the whole-screen look), or framed
    // and resizable.
    virtual void setPopupStyle(bool popup) = 0;
    // The display mode used while the window fills the screen; null returns
    // to the desktop's mode. False when the display refuses the mode.
    virtual bool setFullscreenMode(const DisplayMode* mode) = 0;
    // Keeps the mouse events coming while a button is held outside.
    virtual void captureMouse(bool capture) = 0;
    // Keeps the cursor inside a rectangle of the screen; null lifts it.
    virtual void confineCursor(const ScreenRect* rect) = 0;
    // The program's icon of that number ("icon<number>.bmp" beside the
    // program); false, and the icon unchanged, when there is none.
    virtual bool setIconResource(int number) = 0;
};

// The system's pointer speed-up in the form the game sets it: two motion
// thresholds in pixels and an acceleration level (0 none). What the real
// form reads also keeps the display's own numbers, so that putting back
// what was read restores them exactly.
struct MouseParameters {
    int threshold1 = 0, threshold2 = 0, acceleration = 0;
    int nativeNumerator = 0, nativeDenominator = 0, nativeThreshold = 0;  // 0: not read from the display
};

struct DisplayMode {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    int refreshRate = 0;  // Hz, 0 when unknown
};

struct WindowSpec {
    // Where the window manager would put it.
    static constexpr int kDefaultPosition = -0x7FFF;
    const char* title = "";
    // The client area's top-left corner on the screen.
    int x = kDefaultPosition;
    int y = kDefaultPosition;
    int width = 640;
    int height = 480;
    bool fullscreen = false;
    bool hidden = false;
    // A frame the user can drag to another size.
    bool resizable = false;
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
    exposed,       // the client area must be drawn again
    moved,         // x, y: the client area's new top-left corner on the screen
    minimized,
    restored,
    maximized,     // the user asked for the largest size
    mouseLeft,     // the pointer left the client area
    displayChanged,  // a display was added, removed or changed its mode
};

struct WindowEvent {
    WindowEventKind kind = WindowEventKind::none;
    Window* window = nullptr;
    uint32_t key = 0;
    // Key events: the PC keyboard's scan code (set 1), with 0x100 for the
    // extended keys; 0 when the key has none.
    uint32_t scanCode = 0;
    bool repeat = false;
    // Key events with Alt held, and F10: the keys the platform keeps for
    // the window's own commands.
    bool system = false;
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
    // The cursor on the screen; false when there is none to read or move.
    virtual bool cursorPosition(int& x, int& y) = 0;
    virtual bool moveCursor(int x, int y) = 0;
    // The pointer speed-up of the whole desktop; false when it cannot be
    // read or set. The null form keeps a record of its own.
    virtual bool mouseParameters(MouseParameters& out) = 0;
    virtual bool setMouseParameters(const MouseParameters& parameters) = 0;
    // The first screen's size in pixels; false, with zeros, without one.
    virtual bool screenSize(int& width, int& height) = 0;
    // Tells the user of an error the program cannot go on from: a dialog in
    // the real form, standard error in the null form.
    virtual void showErrorMessage(const char* caption, const char* text) = 0;
};

// The keyboard layout's key for a typed character: the virtual-key number
// in the low byte, the shift state in the high byte (1 shift), -1 when the
// layout has no key for it.
int16_t keyOfCharacter(char character);

// The window system of the chosen form.
WindowSystem& windowSystem();

}  // namespace plat
