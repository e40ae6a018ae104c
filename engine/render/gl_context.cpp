/*
 * Creates a window's rendering context and logs what the driver says about itself and about a
 * pixel format. Entries of the vgl table are tested before each call, because a name the library
 * lacks leaves a null entry.
 */
#include "engine/render/gl_context.h"

#include "engine/render/gl_table.h"
#include "vorn2/runtime.h"

const char* glText(unsigned name) {
    // Both an unbound glGetString and a null answer from it end as "(null)", so callers can pass
    // the result straight to a %s.
    const GLubyte* text = vgl->glGetString ? vgl->glGetString(name) : nullptr;
    return text ? reinterpret_cast<const char*>(text) : "(null)";
}

plat::GLContext vglCreateRenderingContext(plat::Window* window) {
    plat::GLDriver& driver = plat::glDriver();
    plat::GLContext context = driver.createContext(window);
    if (!context) {
        slog("vglCreateRenderingContext: Error - wglCreateContext failed.");
        return nullptr;
    }
    // GL strings and state belong to the current context, so this comes before the queries and the
    // state calls below.
    driver.makeCurrent(window, context);
    // The log cuts lines at its own limit; llvmpipe's extension list is
    // longer than that.
    slog("GL_VENDOR: %s", glText(GL_VENDOR));
    slog("GL_RENDERER: %s", glText(GL_RENDERER));
    slog("GL_VERSION: %s", glText(GL_VERSION));
    slog("GL_EXTENSIONS: %s", glText(GL_EXTENSIONS));
    if (vgl->glClearColor) vgl->glClearColor(0, 0, 0, 0);
    if (vgl->glClearDepth) vgl->glClearDepth(1.0);
    if (vgl->glHint) vgl->glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    if (vgl->glDisable) vgl->glDisable(GL_CULL_FACE);
    return context;
}

int describePixelFormat(plat::Window* window, int number) {
    plat::PixelFormatInfo info;
    int count = plat::glDriver().describePixelFormat(window, number, info);
    slog("Pixel format #%i of %i.", number, count);
    slog("Color bits: %i", info.colourBits);
    slog("Alpha bits: %i", info.alphaBits);
    slog("Depth bits: %i", info.depthBits);
    slog("Stencil bits: %i", info.stencilBits);
    slog("Aux buffers: %i", info.auxBuffers);
    slog("%s", "");
    return count;
}
