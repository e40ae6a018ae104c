// Displays: windows drawn through the one shared rendering context.
#include <algorithm>
#include <cstring>

#include "engine/render/display.h"
#include "engine/render/gl_context.h"
#include "engine/render/gl_table.h"
#include "engine/render/renderer.h"
#include "engine/render/renderer_state.h"
#include "engine/render/texture_slots.h"
#include "engine/runtime/shared/md5.h"

namespace rcore {
namespace {

// Sets the state that holds for the life of the shared context, so it runs once per context and
// not per display. On false the caller deletes the context.
bool initGLState() {
    if (!vgl->detectExtensions()) return false;
    if (!vgl->glActiveTextureARB) {
        setError("ERR_NOGLMULTITEXTURE1");
        return false;
    }
    if (!vgl->glClientActiveTextureARB) {
        setError("ERR_NOGLMULTITEXTURE2");
        return false;
    }
    // Swap control is optional, so its absence is no failure; 0 lets buffer swaps go without
    // waiting for the screen's refresh.
    if (vgl->wglSwapIntervalEXT) vgl->wglSwapIntervalEXT(0);
    vgl->glEnable(GL_DEPTH_TEST);
    vgl->glDepthFunc(GL_LEQUAL);
    vgl->glEnableClientState(GL_VERTEX_ARRAY);
    vgl->glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    vgl->glAlphaFunc(GL_GREATER, 0.5f);
    vgl->glCullFace(GL_BACK);
    // GL takes counter-clockwise faces as front by default. The engine's triangles wind clockwise,
    // and without this line the culling of back faces would remove the visible ones.
    vgl->glFrontFace(GL_CW);
    vgl->glEnable(GL_CULL_FACE);
    vgl->glFogi(GL_FOG_MODE, GL_LINEAR);
    vgl->glHint(GL_FOG_HINT, GL_NICEST);
    vgl->glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 0);
    const GLfloat ambient[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    vgl->glMaterialfv(GL_FRONT, GL_AMBIENT, ambient);
    return true;
}

uint32_t driverIdentity() {
    MD5Context md5;
    MD5Init(&md5);
    for (unsigned name : {GL_VENDOR, GL_RENDERER, GL_VERSION}) {
        const GLubyte* text = vgl->glGetString(name);
        if (text) MD5Update(&md5, text, std::strlen(reinterpret_cast<const char*>(text)));
    }
    uint8_t digest[16];
    MD5Final(digest, &md5);
    uint32_t folded = 0;
    // Reads the digest as four little-endian words and XORs them together; bytes 01 02 03 04 make
    // the word 0x04030201.
    for (int w = 0; w < 4; ++w)
        folded ^= uint32_t(digest[4 * w]) | uint32_t(digest[4 * w + 1]) << 8 |
                  uint32_t(digest[4 * w + 2]) << 16 | uint32_t(digest[4 * w + 3]) << 24;
    return folded;
}

bool makeDisplayCurrent(EngineDisplay& d) {
    RendererState& s = state();
    d.deviceHeld = true;
    if (!plat::glDriver().makeCurrent(d.window, d.context ? d.context : s.sharedContext)) {
        d.deviceHeld = false;
        s.current = nullptr;
        return false;
    }
    s.current = &d;
    // Viewport and fog belong to the context, which the displays share, so they must be set again
    // at each switch or the last display's values would stay in force.
    vgl->glViewport(0, 0, d.width, d.height);
    applyDisplayFog(d);
    return true;
}

void releaseSharedContext() {
    RendererState& s = state();
    if (!s.sharedContext) return;
    plat::glDriver().makeCurrent(nullptr, nullptr);
    plat::glDriver().deleteContext(s.sharedContext);
    s.sharedContext = nullptr;
    // The textures' GL copies went with the context, so the next display selected has to upload
    // them again.
    s.texturesLive = false;
}

}  // namespace

void applyDisplayFog(EngineDisplay& d) {
    RendererState& s = state();
    GLfloat colour[4];
    for (int i = 0; i < 4; ++i) {
        // GL takes colour parts from 0 to 1 while the state block keeps the bytes: 51 becomes 0.2
        // for GL and stays 51 in the block.
        colour[i] = d.fogColour[i] / 255.0f;
        s.block.fogColour[i] = d.fogColour[i];
    }
    vgl->glFogfv(GL_FOG_COLOR, colour);
    vgl->glFogf(GL_FOG_START, d.fogStart);
    vgl->glFogf(GL_FOG_END, d.fogEnd);
    s.block.fogStart = d.fogStart;
    s.block.fogEnd = d.fogEnd;
    s.block.fogOn = d.fogOn;
}

// The first display creates the shared context and later ones only bind it to their window. Each
// failure clears deviceHeld and returns false, and createDisplay then deletes the display.
bool setUpDisplayContext(EngineDisplay& d) {
    RendererState& s = state();
    plat::GLDriver& driver = plat::glDriver();
    int format = driver.choosePixelFormat(d.window);
    if (format == 0) return false;
    d.deviceHeld = true;
    if (!s.sharedContext) {
        // initGLState calls GL straight afterwards, so the new context has to be current when this
        // returns.
        s.sharedContext = vglCreateRenderingContext(d.window);
        if (!s.sharedContext) {
            setError("ERR_NOGLCONTEXT");
            d.deviceHeld = false;
            return false;
        }
        if (!initGLState()) {
            // A context whose set-up failed is not kept, so the next display tries again from the
            // start.
            releaseSharedContext();
            d.deviceHeld = false;
            return false;
        }
    } else if (!driver.makeCurrent(d.window, s.sharedContext)) {
        d.deviceHeld = false;
        return false;
    }
    // SDL fixes the format with the window, so it is described once the
    // context shows what the window really got.
    describePixelFormat(d.window, format);
    d.window->clientSize(d.width, d.height);
    d.driverIdentity = driverIdentity();
    // Setting up is not selecting: the window counts as held only once selectDisplay makes it
    // current.
    d.deviceHeld = false;
    // Drawing stays with the display that was selected.
    if (s.current && s.current != &d) driver.makeCurrent(s.current->window, s.sharedContext);
    return true;
}

EngineDisplay* createDisplay(int32_t type, plat::Window* window) {
    if (type != 2 || !window) return nullptr;
    auto* d = new EngineDisplay;
    d->window = window;
    if (!setUpDisplayContext(*d)) {
        delete d;
        return nullptr;
    }
    // A display enters the list only when it is fully set up, and the list is what destroyDisplay
    // and selectDisplay check pointers against.
    state().displays.push_back(d);
    return d;
}

void destroyDisplay(EngineDisplay* display) {
    RendererState& s = state();
    auto it = std::find(s.displays.begin(), s.displays.end(), display);
    // The pointer is compared with the list before anything is read through it, so a display
    // already destroyed is ignored.
    if (!display || it == s.displays.end()) return;
    if (s.current == display) {
        s.current = nullptr;
        plat::glDriver().makeCurrent(nullptr, nullptr);
    }
    s.displays.erase(it);
    display->deviceHeld = false;
    plat::glDriver().deleteContext(display->context);
    delete display;
    if (s.displays.empty()) {
        releaseAllTextures();
        releaseSharedContext();
    }
}

bool selectDisplay(EngineDisplay* display) {
    RendererState& s = state();
    if (display == s.current) return true;
    // The old display is let go before the new one is checked, so a failed selection leaves no
    // display current. Null is a valid request for just that.
    if (s.current) {
        s.current->deviceHeld = false;
        s.current = nullptr;
    }
    if (!display) return true;
    if (std::find(s.displays.begin(), s.displays.end(), display) == s.displays.end()) return false;
    if (!makeDisplayCurrent(*display)) return false;
    // Textures reach GL once a context is there to take them.
    if (!s.texturesLive) {
        s.texturesLive = true;
        uploadAllTextures();
    }
    return true;
}

void resizeDisplay(EngineDisplay* display, int32_t width, int32_t height) {
    if (!display) return;
    display->width = width;
    display->height = height;
    // Only the current display may touch the viewport. Another one just keeps its new size, which
    // makeDisplayCurrent applies when it is selected.
    if (state().current == display && state().texturesLive) vgl->glViewport(0, 0, width, height);
}

void getDisplaySize(int32_t* width, int32_t* height, const EngineDisplay* display) {
    if (!display) return;
    if (width) *width = display->width;
    if (height) *height = display->height;
}

int32_t displayCount() { return int32_t(state().displays.size()); }
EngineDisplay* currentDisplay() { return state().current; }
bool displayReady() { return state().current && state().sharedContext; }

}  // namespace rcore
