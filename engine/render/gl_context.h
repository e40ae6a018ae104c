#pragma once
// Making the renderer's rendering context and logging what the driver
// reports about itself: the only record of the user's graphics driver.
#include "platform/gl_driver.h"

// Creates a context for the window, makes it current, logs the driver's
// vendor, renderer, version and extensions and sets the first state; null
// (logged) when the driver refuses.
plat::GLContext vglCreateRenderingContext(plat::Window* window);

// Logs the window's pixel format; answers how many formats it offers.
int describePixelFormat(plat::Window* window, int number);

// A GL string as text: "(null)" when the driver gives none.
const char* glText(unsigned name);
