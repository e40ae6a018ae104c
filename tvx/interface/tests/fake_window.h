#pragma once
// A platform window that keeps what it is told and hands out a gamma ramp
// of its own, for the ramp's tests.
#include <cstring>

#include "platform/device_forms.h"
#include "platform/window.h"

class FakeGammaWindow : public plat::Window {
public:
    FakeGammaWindow() {
        for (int i = 0; i < 3 * 256; ++i) desktop[i] = uint16_t((i % 256) * 257);
        std::memcpy(shown, desktop, sizeof shown);
    }
    plat::DeviceForm form() const override { return plat::DeviceForm::null; }
    void clientSize(int& width, int& height) const override { width = height = 64; }
    void setClientSize(int, int) override {}
    void setTitle(const char*) override {}
    bool setFullscreen(bool) override { return true; }
    bool isFullscreen() const override { return false; }
    bool setGammaRamp(const uint16_t red[256], const uint16_t green[256], const uint16_t blue[256]) override {
        std::memcpy(shown, red, 512);
        std::memcpy(shown + 256, green, 512);
        std::memcpy(shown + 512, blue, 512);
        ++rampsSet;
        return true;
    }
    bool gammaRamp(uint16_t red[256], uint16_t green[256], uint16_t blue[256]) const override {
        if (!readable) return false;
        std::memcpy(red, shown, 512);
        std::memcpy(green, shown + 256, 512);
        std::memcpy(blue, shown + 512, 512);
        return true;
    }
    void clientPosition(int& x, int& y) const override { x = y = 0; }
    void setClientPosition(int, int) override {}
    bool frameSize(plat::ScreenRect& frame) const override {
        frame = plat::ScreenRect{};
        return false;
    }
    bool isMinimized() const override { return false; }
    void show() override {}
    void setPopupStyle(bool) override {}
    bool setFullscreenMode(const plat::DisplayMode*) override { return false; }
    void captureMouse(bool) override {}
    void confineCursor(const plat::ScreenRect*) override {}
    bool setIconResource(int) override { return false; }

    uint16_t desktop[3 * 256];
    uint16_t shown[3 * 256];
    bool readable = true;
    int rampsSet = 0;
};
