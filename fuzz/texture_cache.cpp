// Texture cache files: arbitrary bytes split into level records and
// uploaded for an image they claim to fit must never read outside the file.
// The GL driver here reads every byte an upload hands it.
#include <cstddef>
#include <cstdint>

#include "engine/render/gl_table.h"
#include "engine/render/shared/pixmap.h"
#include "engine/render/tests/recording_gl.h"
#include "engine/render/texture_cache.h"

namespace {

volatile uint32_t gSum = 0;

void touch(const void* data, size_t bytes) {
    const auto* p = static_cast<const uint8_t*>(data);
    uint32_t sum = 0;
    for (size_t i = 0; p && i < bytes; ++i) sum += p[i];
    gSum = gSum + sum;
}

size_t bytesPerPixel(GLenum format) {
    switch (format) {
        case GL_LUMINANCE: case GL_ALPHA: return 1;
        case GL_LUMINANCE_ALPHA: return 2;
        case GL_RGB: case GL_BGR_EXT: return 3;
        default: return 4;
    }
}

void texImage2D(GLenum, GLint, GLint, GLsizei w, GLsizei h, GLint, GLenum format, GLenum, const void* pixels) {
    touch(pixels, size_t(w) * size_t(h) * bytesPerPixel(format));
}
void texImage3D(GLenum, GLint, GLenum, GLsizei w, GLsizei h, GLsizei d, GLint, GLenum format, GLenum,
                const void* pixels) {
    touch(pixels, size_t(w) * size_t(h) * size_t(d) * bytesPerPixel(format));
}
void compressed2D(GLenum, GLint, GLenum, GLsizei, GLsizei, GLint, GLsizei size, const void* data) {
    touch(data, size_t(size));
}
void compressed3D(GLenum, GLint, GLenum, GLsizei, GLsizei, GLsizei, GLint, GLsizei size, const void* data) {
    touch(data, size_t(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    static RecordingGL gl("GL_ARB_multitexture GL_ARB_texture_compression GL_EXT_texture3D");
    vgl->glTexImage2D = texImage2D;
    vgl->glTexImage3DEXT = texImage3D;
    vgl->glCompressedTexImage2DARB = compressed2D;
    vgl->glCompressedTexImage3DARB = compressed3D;
    RecordingGL::calls().clear();

    // The first two bytes describe the image the file claims to be of:
    // width and height (powers of two up to 2048), mip levels, cube faces
    // and the pixel format; the rest is the file.
    const int32_t width = 1 << (data[0] & 0xF) % 12, height = 1 << (data[0] >> 4) % 12;
    const bool mipmaps = data[1] & 1, cube = data[1] & 2;
    const int format = 4 + ((data[1] >> 2) & 3);
    const int components = format == 4 ? 3 : format == 5 ? 4 : 1;
    const int base = (data[1] >> 4) & 3;
    Pixmap image;
    if (!image.setImage(nullptr, format, width, height, 1, mipmaps)) return 0;
    const int levels = image.levelCount() - base;
    if (levels < 1) return 0;
    const int faces = cube ? 6 : 1;

    rcore::CachedTexture cache;
    cache.bytes.assign(data + 2, data + size);
    if (!rcore::parseTextureCache(cache, size_t(faces) * size_t(levels))) return 0;
    for (int face = 0; face < faces; ++face)
        if (!rcore::cacheFitsImage(cache, size_t(face) * size_t(levels), image, base, 0, components)) return 0;
    const GLenum pixelFormat = components == 3 ? GL_BGR_EXT : components == 4 ? GL_BGRA_EXT : GL_LUMINANCE;
    for (size_t i = 0; i < cache.levels.size(); ++i)
        rcore::uploadCachedLevel(cube ? GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB : GL_TEXTURE_2D, false,
                                 int32_t(i % size_t(levels)), cache.levels[i], components, pixelFormat);
    return 0;
}
