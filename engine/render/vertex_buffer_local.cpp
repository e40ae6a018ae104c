/*
 * Keeps each buffer as a small record, reached through a handle table, that points to memory
 * either allocated here or borrowed from the caller. The array setters resolve handle and offset
 * to a plain address and pass it to GL, so there is nothing to lease or synchronise per frame. The
 * same records are in live_, from which the destructor frees those still left.
 */
#include "engine/render/vertex_buffer_local.h"

#include <cstring>
#include <new>

#include "engine/render/frame_arena.h"
#include "vorn2/runtime.h"

r_LocalBufferManager::~r_LocalBufferManager() {
    for (Buffer* b : live_) {
        if (b->owned) delete[] b->memory;
        delete b;
    }
}

r_LocalBufferManager::Buffer* r_LocalBufferManager::find(uint32_t handle) const {
    return static_cast<Buffer*>(handles_.resolve(handle, vorn_HandleKind::Other));
}

const uint8_t* r_LocalBufferManager::at(uint32_t handle, uint32_t offset) const {
    const Buffer* b = find(handle);
    // An offset equal to the size is accepted: for 64 bytes, 64 gives the address just past the
    // end and 65 gives null.
    return b && offset <= b->size ? b->memory + offset : nullptr;
}

uint32_t r_LocalBufferManager::createBuffer(uint32_t size, uint8_t, const void* data, bool keepCopy) {
    Buffer* b = new (std::nothrow) Buffer{nullptr, size, false};
    if (!b) return 0;
    if (data && !keepCopy) {
        // The caller's own memory, used in place and never freed here.
        b->memory = static_cast<uint8_t*>(const_cast<void*>(data));
    } else {
        b->memory = new (std::nothrow) uint8_t[size ? size : 1];
        b->owned = true;
        if (b->memory && data) std::memcpy(b->memory, data, size);
    }
    // Failed memory and a refused handle share one way out; deleting null memory there does
    // nothing.
    const uint32_t handle = b->memory ? handles_.add(b, vorn_HandleKind::Other) : 0;
    if (!handle) {
        if (b->owned) delete[] b->memory;
        delete b;
        return 0;
    }
    live_.insert(b);
    return handle;
}

void r_LocalBufferManager::freeBuffer(uint32_t handle) {
    Buffer* b = find(handle);
    if (!b) return;
    handles_.remove(handle);
    live_.erase(b);
    if (b->owned) delete[] b->memory;
    delete b;
}

void r_LocalBufferManager::updateBuffer(uint32_t handle, uint32_t offset, uint32_t size, const void* data, bool) {
    Buffer* b = find(handle);
    if (!b || !data) return;
    // Compared by subtraction because offset + size can wrap: 4 + 0xFFFFFFFE would come out as 2
    // and seem to fit.
    if (offset > b->size || size > b->size - offset) {
        slog("^1buffer update of %u bytes at %u passes the end of a %u-byte buffer", size, offset, b->size);
        return;
    }
    // The data may come from mapBuffer and overlap the target, hence memmove. For a borrowed
    // buffer this writes into the caller's memory.
    if (data != b->memory + offset) std::memmove(b->memory + offset, data, size);
}

void* r_LocalBufferManager::mapBuffer(uint32_t handle) {
    Buffer* b = find(handle);
    return b ? b->memory : nullptr;
}

// Client arrays are read when a draw is issued, so frame memory given back
// after the draw may be reused at once.
void* r_LocalBufferManager::allocStream(uint32_t bytes) { return frameArena.take(bytes); }

void r_LocalBufferManager::releaseStream(void* memory, uint32_t) { frameArena.restore(static_cast<uint8_t*>(memory)); }

bool r_LocalBufferManager::setArrayPointer(GLenum array, int32_t components, GLenum type, int32_t stride,
                                           uint32_t handle, uint32_t offset) {
    const uint8_t* p = at(handle, offset);
    return p && setClientArrayPointer(array, components, type, stride, p);
}

bool r_LocalBufferManager::setAttribPointer(uint32_t index, int32_t components, GLenum type, bool normalized,
                                            int32_t stride, uint32_t handle, uint32_t offset) {
    const uint8_t* p = at(handle, offset);
    if (!p || !vgl->glVertexAttribPointerARB) return false;
    // GL keeps the address and not the bytes, so the buffer must outlive the draws that use it.
    vgl->glVertexAttribPointerARB(index, components, type, normalized ? GL_TRUE : GL_FALSE, stride, p);
    return true;
}
