/*
 * Holds the pointer to the installed buffer manager, null at first, and turns an array kind into
 * the matching client pointer call; normals take no component count, so theirs is ignored.
 */
#include "engine/render/buffer_manager.h"

r_BufferManager* bufferManager = nullptr;

bool setClientArrayPointer(GLenum array, int32_t components, GLenum type, int32_t stride, const void* p) {
    switch (array) {
        case GL_VERTEX_ARRAY: vgl->glVertexPointer(components, type, stride, p); return true;
        case GL_NORMAL_ARRAY: vgl->glNormalPointer(type, stride, p); return true;
        case GL_COLOR_ARRAY: vgl->glColorPointer(components, type, stride, p); return true;
        case GL_TEXTURE_COORD_ARRAY: vgl->glTexCoordPointer(components, type, stride, p); return true;
        default: return false;
    }
}
