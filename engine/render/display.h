#pragma once
// A display: a window drawn through the renderer's one rendering context.
#include <cstdint>

#include "platform/gl_driver.h"

struct EngineDisplay {
    plat::GLContext context = nullptr;  // a context of its own; the shared one is used instead
    plat::Window* window = nullptr;
    bool deviceHeld = false;  // the window is bound for drawing (while current)
    int32_t width = 640;
    int32_t height = 480;
    uint8_t fogOn = 0;
    float fogStart = 0.0f;
    float fogEnd = 1.0f;
    uint8_t fogColour[4] = {0, 0, 0, 0};
    // Folded MD5 of the driver's vendor, renderer and version texts.
    uint32_t driverIdentity = 0;
};
