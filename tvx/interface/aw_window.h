#pragma once
// The game's window: keyboard and mouse input as a ring of key events, a
// table of held keys and the pointer, activation with process priorities,
// fullscreen switching at run time, size snapping and cursor clipping.
#include <cstdint>

#include "tvx/interface/a_window.h"

// Process priority classes.
enum PriorityClass : uint32_t {
    kPriorityNormal = 0x20,
    kPriorityIdle = 0x40,
    kPriorityHigh = 0x80,
    kPriorityRealtime = 0x100,
    kPriorityBelowNormal = 0x4000,
    kPriorityAboveNormal = 0x8000,
};
// Applies a priority class to the process; false when refused.
bool applyPriorityClass(uint32_t priorityClass);

struct KeyEvent {
    uint32_t character = 0;
    int32_t code = 0;
};

struct ScreenPoint {
    int32_t x = 0, y = 0, z = 0;
};

class AWWindow : public AWindow {
public:
    static constexpr int kRingSize = 64;

    AWWindow();
    ~AWWindow() override;

    bool create(int width, int height, uint32_t flags) override;
    void onPaint() override {}
    bool handleMessage(const WindowMessage& message, int64_t& result) override;
    virtual void onActivate(bool minimised);
    virtual void onDeactivate();
    virtual void onAppActivate();
    virtual void onAppDeactivate();
    virtual void snapClientRect(plat::ScreenRect& rect);
    virtual void onResize(int width, int height);

    void toggleFullscreen(bool on);
    const plat::DisplayMode* chooseDisplayMode(int width, int height);
    void resizeClient(int width, int height);
    void setActivePriority(uint32_t priorityClass);
    void setInactivePriority(uint32_t priorityClass);
    bool isActive();

    // Input (journaled where the game reads an answer).
    KeyEvent popKeyEvent();
    bool isKeyDown(int32_t code);
    // The key's state now, outside the journal: for what a playback reads
    // from the real keyboard (its screenshot key).
    bool isKeyHeld(int32_t code) const { return code >= 1 && code <= 255 && (keyStates_[code] & 0x80) != 0; }
    void setInputEnabled(bool on);
    void sampleMouse();
    bool getPointerPosition(ScreenPoint& point);
    void setAbsolutePointer(bool on);
    void setShowSystemCursor(bool on);
    bool setPointerPos(int x, int y);
    bool centrePointer();
    void clipCursor();
    void clearKeyStates();

    void setManagesDisplay(bool on) { managesDisplay_ = on; }
    void setUseScanCodes(bool on) { useScanCodes_ = on; }
    void setGrabbed(bool on) { grabbed_ = on; }
    bool grabbed() const { return grabbed_; }
    int32_t mouseDx() const { return dx_; }
    int32_t mouseDy() const { return dy_; }
    int32_t wheel() const { return wheel_; }
    const plat::ScreenRect& windowedRect() const { return windowedRect_; }
    int waitingEvents() const { return (write_ - read_ + kRingSize) % kRingSize; }
    bool displayChanged() const { return displayChanged_; }
    void clearDisplayChanged() { displayChanged_ = false; }

protected:
    void push(uint32_t character, int32_t code);
    void onWheel(int32_t delta);
    void keyState(uint32_t scanCode, bool down);
    void applyCursorRule(bool overClient);
    // The window's rectangle on the screen, frame included.
    plat::ScreenRect windowRectOnScreen() const;
    void resetMouseLook();

    ScreenPoint pointer_;
    int32_t dx_ = 0, dy_ = 0, wheel_ = 0;
    ScreenPoint savedCursor_{-1, 0, 0};
    ScreenPoint mouseLook_;
    plat::ScreenRect windowedRect_;
    int32_t resizeDepth_ = 0;
    bool absolutePointer_ = false;
    bool active_ = false;
    bool showSystemCursor_ = true;
    bool cursorShown_ = true;
    bool inputEnabled_ = false;
    bool useScanCodes_ = false;
    bool grabbed_ = false;
    bool displayChanged_ = false;
    uint32_t activePriority_ = kPriorityNormal;
    uint32_t inactivePriority_ = kPriorityNormal;
    // The desktop's pointer speed-up as construction found it.
    plat::MouseParameters savedMouse_;
    bool mouseSaved_ = false;
    uint8_t keyStates_[256] = {};
    KeyEvent ring_[kRingSize];
    int write_ = 0;
    int read_ = 0;
};
