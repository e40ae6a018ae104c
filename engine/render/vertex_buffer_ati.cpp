/*
 * Carries out the buffer manager's work through the driver's object-buffer calls. createBuffer
 * hands out the handle that updating, mapping, array setup and freeing take; a handle of 0 means
 * no buffer, and those calls then do nothing or answer null or false. allocStream and
 * releaseStream must come in pairs, since the first switches the element array off and the second
 * switches it on again.
 */
#include "engine/render/vertex_buffer_ati.h"

#include <climits>

#include "engine/render/frame_arena.h"

bool r_ATI_BufferManager::isSupported() {
    return vgl->glNewObjectBufferATI && vgl->glVertexAttribArrayObjectATI && vgl->glMapObjectBufferATI;
}

void r_ATI_BufferManager::setEnabled(bool on) {
    if (on)
        vgl->glEnableClientState(GL_ELEMENT_ARRAY_ATI);
    else
        vgl->glDisableClientState(GL_ELEMENT_ARRAY_ATI);
}

uint32_t r_ATI_BufferManager::createBuffer(uint32_t size, uint8_t usage, const void* data, bool) {
    // GL takes a signed size, so 0x80000000 bytes would arrive as a negative number; 0 is returned
    // instead.
    if (size > uint32_t(INT_MAX)) return 0;
    return vgl->glNewObjectBufferATI(GLsizei(size), data, (usage & kDynamic) ? GL_DYNAMIC_ATI : GL_STATIC_ATI);
}

void r_ATI_BufferManager::freeBuffer(uint32_t handle) {
    if (handle) vgl->glFreeObjectBufferATI(handle);
}

void r_ATI_BufferManager::updateBuffer(uint32_t handle, uint32_t offset, uint32_t size, const void* data,
                                       bool preserve) {
    // Discarding lets the driver drop the buffer's old contents, so bytes outside the updated
    // range survive only with preserve.
    if (handle && size <= uint32_t(INT_MAX))
        vgl->glUpdateObjectBufferATI(handle, offset, GLsizei(size), data, preserve ? GL_PRESERVE_ATI : GL_DISCARD_ATI);
}

void* r_ATI_BufferManager::mapBuffer(uint32_t handle) { return handle ? vgl->glMapObjectBufferATI(handle) : nullptr; }

void r_ATI_BufferManager::unmapBuffer(uint32_t handle, bool) {
    if (handle) vgl->glUnmapObjectBufferATI(handle);
}

// Client arrays are read when the draw is issued, so the frame memory may
// be reused as soon as it is given back.
void* r_ATI_BufferManager::allocStream(uint32_t bytes) {
    vgl->glDisableClientState(GL_ELEMENT_ARRAY_ATI);
    return frameArena.take(bytes);
}

void r_ATI_BufferManager::releaseStream(void* memory, uint32_t) {
    // Called after the draws that read this memory.
    frameArena.restore(static_cast<uint8_t*>(memory));
    vgl->glEnableClientState(GL_ELEMENT_ARRAY_ATI);
}

bool r_ATI_BufferManager::setArrayPointer(GLenum array, int32_t components, GLenum type, int32_t stride,
                                          uint32_t handle, uint32_t offset) {
    // False tells the caller that no array was set and the previous pointer still stands.
    if (!handle) return false;
    vgl->glArrayObjectATI(array, components, type, stride, handle, offset);
    return true;
}

bool r_ATI_BufferManager::setAttribPointer(uint32_t index, int32_t components, GLenum type, bool normalized,
                                           int32_t stride, uint32_t handle, uint32_t offset) {
    if (!handle) return false;
    vgl->glVertexAttribArrayObjectATI(index, components, type, normalized ? GL_TRUE : GL_FALSE, stride, handle,
                                      offset);
    return true;
}
