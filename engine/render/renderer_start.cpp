// Start, stop and restart of the renderer core.
#include <cstring>
#include <string>

#include "engine/render/display.h"
#include "engine/render/gl_table.h"
#include "engine/render/material_library.h"
#include "engine/render/renderer.h"
#include "engine/render/renderer_state.h"
#include "engine/render/surface.h"
#include "engine/render/texture_cache_folder.h"
#include "engine/render/texture_slots.h"
#include "engine/runtime/shared/text_compare.h"
#include "vorn2/runtime.h"

namespace rcore {

constinit RendererState gRendererState;

bool isRunning() { return state().running; }

void resetImmediateState() {
    RendererState& s = state();
    s.material = nullptr;
    s.surface = nullptr;
    s.surfacePlan = nullptr;
    s.primitiveType = 2;
    s.textureCompression = false;
    s.textureQuality = 1;
    s.vertexFormat = 0;
    s.insideFrame = false;
    s.pending = false;
    s.streams.clear();
    s.block = r_StreamState{};
}

namespace {


bool isSystemLibraryName(const char* name) {
    if (!name || !*name) return true;
    return textCompareNoCase(name, "OPENGL32") == 0 || textCompareNoCase(name, "OPENGL32.DLL") == 0;
}

}  // namespace

bool initializeRenderer(const char* libraryName) {
    RendererState& s = state();
    if (s.running) return false;
    clearTextureSlots();
    resetImmediateState();
    if (!vgl->bind(libraryName, isSystemLibraryName(libraryName))) {
        // No GL at all (the null device form, or a driver that does not
        // load): refuse now rather than fail at the first display.
        vgl->unbind();
        slog("^1renderer: the OpenGL library %s did not load", libraryName && *libraryName ? libraryName : "of the system");
        setError("ERR_NOGLCONTEXT");
        return false;
    }
    materialLibrary().initialize();
    s.streams.clear();
    createTextureCacheFolder();
    s.running = true;
    return true;
}

void shutdownRenderer() {
    RendererState& s = state();
    if (!s.running) return;
    // Displays still open go with the renderer: their windows may be gone
    // before the next start, which would otherwise make them current again.
    while (!s.displays.empty()) destroyDisplay(s.displays.back());
    releaseStockTextures();
    // Surfaces go first, so that the materials and plans they hold are
    // released while the material manager still runs.
    releaseAllSurfaces();
    materialLibrary().destroy();
    // Displays left open go too: their windows may go with the game, and
    // the next start must not make a context current on one of them.
    while (!s.displays.empty()) destroyDisplay(s.displays.back());
    vgl->unbind();
    s.running = false;
}

bool reinitializeRenderer(DisplayCallback displayCallback, LoaderCallback loaderCallback) {
    RendererState& s = state();
    if (!s.running) return false;
    if (s.material || s.surfacePlan) {
        flushPrimitives();
        s.material = nullptr;
        s.surfacePlan = nullptr;
    }
    computeVertexFormat();
    // Every display lets go of the context, the game may swap in new
    // windows, then the displays are set up again as at creation.
    EngineDisplay* wasCurrent = s.current;
    releaseAllTextures();
    // The materials' GL objects (shade-map pages among them) go with the
    // old context, while it is still current.
    if (displayReady()) materialLibrary().releaseAll();
    selectDisplay(nullptr);
    plat::glDriver().makeCurrent(nullptr, nullptr);
    plat::glDriver().deleteContext(s.sharedContext);
    s.sharedContext = nullptr;
    s.texturesLive = false;
    for (EngineDisplay* d : s.displays)
        if (displayCallback) displayCallback(d, &d->window);
    for (EngineDisplay* d : s.displays) setUpDisplayContext(*d);
    // Selecting the display again uploads every texture into the new
    // context; the materials are compiled for it.
    if (wasCurrent) selectDisplay(wasCurrent);
    materialLibrary().reloadAll(loaderCallback);
    return true;
}

}  // namespace rcore
