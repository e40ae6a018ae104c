// Choosing the render kit and the vertex buffer manager for the driver.
#include <cstdlib>
#include <new>

#include "engine/render/vertex_buffer_ati.h"
#include "engine/render/vertex_buffer_local.h"
#include "engine/render/vertex_buffer_var.h"
#include "engine/render/render_kit.h"
#include "engine/kits/render_kit_choice.h"
#include "engine/render/renderer_errors.h"
#include "engine/scene/engine_x.h"
#include "engine/scene/flare.h"
#include "vorn2/runtime.h"

bool installRenderKit() {
    if (renderKit) return true;
    // The vertex-array-range manager when its memory can be had, else the
    // object-buffer manager, else client arrays. Then the kit, in its
    // own order of choice.
    if (r_NV_VAR_BufferManager::isSupported()) {
        auto* var = new (std::nothrow) r_NV_VAR_BufferManager;
        if (var && var->allocate(0x480000, 0x180000)) {
            slog("Using NV_VAR buffering.");
            bufferManager = var;
        } else {
            delete var;
        }
    }
    if (!bufferManager && r_ATI_BufferManager::isSupported()) {
        slog("Using ATI_VAO buffering.");
        bufferManager = new (std::nothrow) r_ATI_BufferManager;
    }
    if (!bufferManager) {
        slog("Using default buffering.");
        bufferManager = new (std::nothrow) r_LocalBufferManager;
    }
    renderKit = chooseRenderKit(std::getenv(kRenderKitVariable));
    if (!renderKit || !bufferManager) {
        removeRenderKit();
        rcore::setError("ERR_NORENDERKIT");
        return false;
    }
    createFlareGradient();
    return true;
}

void removeRenderKit() {
    releaseFlareGradient();
    delete renderKit;
    renderKit = nullptr;
    delete bufferManager;
    bufferManager = nullptr;
}
