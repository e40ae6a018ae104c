// The real form of the GL driver: the system's GL library through SDL2.
#include <string>

#include "platform/device_forms.h"
#include "platform/module.h"
#include "platform/sdl_video.h"
#include "platform/window_forms.h"
#include "platform/window_sdl.h"

namespace plat {
namespace {

class SdlGLDriver : public GLDriver {
public:
    DeviceForm form() const override { return DeviceForm::real; }

    bool loadLibrary(const char* driverName) override {
        // A second load while one is in place answers true without looking at the new name;
        // unloadLibrary has to come first to change drivers. Before SDL video has started the
        // answer is false.
        if (loaded_ || !sdlVideoStarted()) return loaded_;
        std::string file = driverName && *driverName ? nativeModuleName(driverName) : std::string();
        // A null name makes SDL pick the system's default library.
        loaded_ = SDL_GL_LoadLibrary(file.empty() ? nullptr : file.c_str()) == 0;
        return loaded_;
    }

    void unloadLibrary() override {
        if (!loaded_) return;
        SDL_GL_UnloadLibrary();
        loaded_ = false;
    }

    void* procAddress(const char* name) override {
        return loaded_ && name ? SDL_GL_GetProcAddress(name) : nullptr;
    }

    int choosePixelFormat(Window* window) override {
        SDL_Window* w = sdlWindowOf(window);
        // SDL fixes the format when it makes the window: one format, ready
        // for GL when the window was made for GL.
        return w && (SDL_GetWindowFlags(w) & SDL_WINDOW_OPENGL) ? 1 : 0;
    }

    int describePixelFormat(Window* window, int number, PixelFormatInfo& info) override {
        info = PixelFormatInfo{};
        // The only valid number is 1, and a refused call still leaves `info` cleared.
        if (choosePixelFormat(window) == 0 || number != 1) return 0;
        info.number = 1;
        info.count = 1;
        // SDL reads these attributes from the current context, so they describe this window only
        // while it is the current one.
        if (SDL_GL_GetCurrentWindow() == sdlWindowOf(window) && SDL_GL_GetCurrentContext()) {
            int r = 0, g = 0, b = 0;
            SDL_GL_GetAttribute(SDL_GL_RED_SIZE, &r);
            SDL_GL_GetAttribute(SDL_GL_GREEN_SIZE, &g);
            SDL_GL_GetAttribute(SDL_GL_BLUE_SIZE, &b);
            SDL_GL_GetAttribute(SDL_GL_ALPHA_SIZE, &info.alphaBits);
            SDL_GL_GetAttribute(SDL_GL_DEPTH_SIZE, &info.depthBits);
            SDL_GL_GetAttribute(SDL_GL_STENCIL_SIZE, &info.stencilBits);
            // Alpha counts towards the colour bits: 8 + 8 + 8 + 8 gives 32, the same sum the other
            // branch reports.
            info.colourBits = r + g + b + info.alphaBits;
        } else {
            // What the window was made with (window_sdl.cpp).
            info.colourBits = 32;
            info.alphaBits = 8;
            info.depthBits = 24;
            info.stencilBits = 8;
        }
        return 1;
    }

    GLContext createContext(Window* window) override {
        SDL_Window* w = sdlWindowOf(window);
        return w ? SDL_GL_CreateContext(w) : nullptr;
    }

    bool makeCurrent(Window* window, GLContext context) override {
        SDL_Window* w = sdlWindowOf(window);
        // A null context releases the current one, and for that the window may be null as well;
        // making a context current needs a real window.
        if (!context) return SDL_GL_MakeCurrent(w, nullptr) == 0;
        return w && SDL_GL_MakeCurrent(w, static_cast<SDL_GLContext>(context)) == 0;
    }

    void deleteContext(GLContext context) override {
        if (context) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context));
    }

    void swapBuffers(Window* window) override {
        if (SDL_Window* w = sdlWindowOf(window)) SDL_GL_SwapWindow(w);
    }

    bool setSwapInterval(int interval) override { return SDL_GL_SetSwapInterval(interval) == 0; }

private:
    // Guards the library calls: procAddress answers null while it is false, and unloadLibrary
    // calls SDL only after a load that succeeded.
    bool loaded_ = false;
};

}  // namespace

GLDriver& sdlGLDriver() {
    static SdlGLDriver driver;
    return driver;
}

}  // namespace plat
