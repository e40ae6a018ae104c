// Choosing the render kit and the vertex buffer manager for the driver.
#include <new>

#include "engine/render/buffer_manager.h"
#include "engine/render/kit_gl.h"
#include "engine/render/renderer_errors.h"
#include "engine/scene/engine_x.h"
#include "vorn2/runtime.h"

bool installRenderKit() {
    if (renderKit) return true;
    // The hardware buffer managers and kits take their places ahead of
    // these in the order of choice as they are built.
    slog("Using default buffering.");
    bufferManager = new (std::nothrow) r_LocalBufferManager;
    slog("Default gl renderer installed.");
    renderKit = new (std::nothrow) r_GLRenderKit;
    if (!renderKit || !bufferManager) {
        removeRenderKit();
        rcore::setError("ERR_NORENDERKIT");
        return false;
    }
    return true;
}

void removeRenderKit() {
    delete renderKit;
    renderKit = nullptr;
    delete bufferManager;
    bufferManager = nullptr;
}
