#pragma once
// The OpenGL driver and its rendering contexts: SDL2 with the system's GL
// library in the real form; in the null form nothing loads and no context is
// made. The renderer looks every GL entry point up through `procAddress`
// and calls GL only through its own function table.
#include "platform/window.h"

namespace plat {

using GLContext = void*;

struct PixelFormatInfo {
    int number = 0;  // which format of the window's, counted from 1
    int count = 0;   // how many formats the window offers
    int colourBits = 0;
    int alphaBits = 0;
    int depthBits = 0;
    int stencilBits = 0;
    int auxBuffers = 0;
};

class GLDriver {
public:
    virtual ~GLDriver() = default;
    virtual DeviceForm form() const = 0;
    // Loads the GL library: the system's for null, else the named driver
    // library (a Windows name such as "mydriver.dll" maps to the .so file).
    virtual bool loadLibrary(const char* driverName) = 0;
    virtual void unloadLibrary() = 0;
    // Null for a name the driver does not know; on some systems any name
    // answers, so callers trust an extension's entry only with its extension.
    virtual void* procAddress(const char* name) = 0;
    // The window's pixel format (its number), 0 when the window cannot take
    // OpenGL.
    virtual int choosePixelFormat(Window* window) = 0;
    // Fills what the format holds; a window without a current context
    // reports what it was made with. Answers the number of formats.
    virtual int describePixelFormat(Window* window, int number, PixelFormatInfo& info) = 0;
    virtual GLContext createContext(Window* window) = 0;
    virtual bool makeCurrent(Window* window, GLContext context) = 0;
    virtual void deleteContext(GLContext context) = 0;
    virtual void swapBuffers(Window* window) = 0;
    // 0 no wait for the vertical retrace, 1 wait; false when refused.
    virtual bool setSwapInterval(int interval) = 0;
};

// The GL driver of the chosen form.
GLDriver& glDriver();

}  // namespace plat
