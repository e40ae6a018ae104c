// saveFrame: the current viewport as a 24-bit bitmap.
#include "engine/render/gl_table.h"
#include "engine/render/renderer.h"
#include "engine/render/renderer_state.h"
#include "engine/render/shared/image_bmp.h"
#include "engine/runtime/file_io.h"
#include "platform/files.h"
#include "vorn2/runtime.h"

namespace rcore {
namespace {

void readViewport(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* bgrRows, void*) {
    vgl->glPixelStorei(GL_PACK_ALIGNMENT, 1);
    vgl->glReadPixels(x, y, width, height, GL_BGR_EXT, GL_UNSIGNED_BYTE, bgrRows);
}

}  // namespace

bool saveFrame(const char* fileName) {
    if (!fileName || !displayReady()) return false;
    // Outside a frame the back buffer is undefined (after a swap, or
    // before the first frame), and the front one cannot be read back on
    // every driver: there is no picture to save.
    if (!state().insideFrame) {
        slog("^1saveFrame: %s not saved outside a frame", fileName);
        return false;
    }
    FileIO file(fileName, plat::kOpenWriteOnly | plat::kOpenCreate | plat::kOpenTruncate | plat::kOpenBinary);
    // A file that could not be written, or no picture to write, is a
    // failure the caller hears of.
    if (file.Status() != 0) return false;
    GLint viewport[4] = {0, 0, 0, 0};
    vgl->glGetIntegerv(GL_VIEWPORT, viewport);
    return writeViewportBMP(file, viewport[0], viewport[1], viewport[2], viewport[3], readViewport, nullptr);
}

}  // namespace rcore
