#pragma once
// The game's top-level window: made windowed or fullscreen, every message
// of it handled by the object, the message queue pumped with an idle hook,
// and the journaled answers to close requested, fullscreen and minimised.
#include <cstdint>
#include <string>

#include "platform/window.h"
#include "tvx/interface/window_message.h"

// Window styles: the framed, resizable window and the whole-screen popup.
constexpr uint32_t kStyleOverlapped = 0xCF0000;
constexpr uint32_t kStylePopup = 0x80000000;
constexpr uint32_t kStylePopupVisible = 0x90080000;
constexpr uint32_t kStyleVisible = 0x10000000;
constexpr uint32_t kExStyleTopmostApp = 0x40008;
constexpr uint32_t kExStyleTopmost = 0x08;

// Flags of `create`.
enum WindowCreateFlags : uint32_t {
    kCreateDefaultPosition = 0x01,
    kCreateCentred = 0x02,
    kCreateFullscreen = 0x04,
    kCreateWindowed = 0x08,
    kCreate16Bits = 0x10,
    kCreate32Bits = 0x20,
};

class AWindow {
public:
    AWindow();
    virtual ~AWindow();
    AWindow(const AWindow&) = delete;
    AWindow& operator=(const AWindow&) = delete;

    virtual bool create(int width, int height, uint32_t flags);
    virtual int getMenu() { return 0; }
    virtual bool canClose() { return true; }
    virtual int onIdle(uint32_t frame);
    virtual void onPaint() = 0;
    // Whether the message was handled; `result` is its answer.
    virtual bool handleMessage(const WindowMessage& message, int64_t& result);

    plat::ScreenRect getClientRectOnScreen() const;
    void windowToClient(plat::ScreenRect& rect) const;
    void clientToWindow(plat::ScreenRect& rect) const;
    void setClientRect(const plat::ScreenRect& rect);
    bool getClientSize(int& width, int& height) const;
    void setStyles(uint32_t style, uint32_t exStyle);
    void setFullscreen(bool on);
    void pumpMessages();
    void show(int showCommand);
    void setIcon(int resourceNumber);
    void setTitle(const char* title);

    bool isCloseRequested();
    bool isFullscreen();
    bool isIconic();

    plat::Window* window() const { return window_; }
    const std::string& title() const { return title_; }
    uint32_t style() const { return style_; }
    uint32_t exStyle() const { return exStyle_; }

    // Hands a message to the object as the platform's would be.
    int64_t dispatch(const WindowMessage& message);

protected:
    // The frame around the client area, zeros when the platform shows none.
    plat::ScreenRect frame() const;
    void destroyWindow();

    uint32_t style_ = kStyleOverlapped;
    uint32_t exStyle_ = 0;
    uint32_t classStyle_ = 0x823;
    plat::Window* window_ = nullptr;
    std::string title_;
    std::string className_ = "Vesk AWindow";
    uint32_t titleChanged_ = 0;
    bool closeRequested_ = false;
    bool managesDisplay_ = true;
    uint32_t idleFrame_ = 0;
    uint32_t colourDepth_ = 0;
    uint32_t wheelThreshold_ = 120;
    bool fullscreen_ = false;
};
