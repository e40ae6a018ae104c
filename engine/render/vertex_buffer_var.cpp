/*
 * Splits one allocation of range memory into a heap for lasting buffers and a ring for stream
 * data, and points GL's arrays into it. allocate must succeed before heap buffers or streams can
 * be had. The top bit of a handle tells whether a call goes to the heap or to client_, the buffers
 * in system memory. beginFrame ages the heap's leases and turns the range on; each array setter
 * asks drawMemory for an address, which may lease and fill a heap block.
 */
#include "engine/render/vertex_buffer_var.h"

#include <cstring>
#include <new>

bool r_NV_VAR_BufferManager::isSupported() { return vgl->wglAllocateMemoryNV && vgl->glGenFencesNV; }

r_NV_VAR_BufferManager::~r_NV_VAR_BufferManager() {
    // This frees the heap's bookkeeping and source copies only; the range memory it divides up is
    // given back below.
    delete heap_;
    if (fence_ && vgl->glDeleteFencesNV) vgl->glDeleteFencesNV(1, &fence_);
    if (block_ && vgl->wglFreeMemoryNV) vgl->wglFreeMemoryNV(block_);
    if (vgl->wglAllocateMemoryNV) vgl->glDisableClientState(GL_VERTEX_ARRAY_RANGE_NV);
}

bool r_NV_VAR_BufferManager::allocate(uint32_t heapBytes, uint32_t streamBytes) {
    // For a streamBytes up to 0x7FFFFFFF this keeps the total within a positive GLsizei, without
    // forming a sum that could wrap.
    if (!isSupported() || heapBytes > 0x7FFFFFFFu - streamBytes) return false;
    const uint32_t total = heapBytes + streamBytes;
    block_ = static_cast<uint8_t*>(vgl->wglAllocateMemoryNV(GLsizei(total), 0.0f, 0.0f, 1.0f));
    if (!block_) return false;
    if (vgl->glVertexArrayRangeNV) vgl->glVertexArrayRangeNV(GLsizei(total), block_);
    // The shift drops a partial megabyte: 2.5 MB give two blocks, and the half left over stays
    // unused because the stream starts at heapBytes.
    heap_ = new (std::nothrow) r_VARHeap(block_, heapBytes >> 20);
    if (!heap_) return false;
    heap_->setCapacity(1024);
    streamStart_ = block_ + heapBytes;
    streamEnd_ = streamStart_ + streamBytes;
    cursor_ = streamStart_;
    vgl->glGenFencesNV(1, &fence_);
    return true;
}

void r_NV_VAR_BufferManager::beginFrame() {
    if (heap_) heap_->newFrame();
    setEnabled(true);
}

// The WITHOUT_FLUSH state switches the range without the implicit flush of the plain one, so reuse
// of memory is guarded by the heap's frame stamps and the ring's fence instead.
void r_NV_VAR_BufferManager::setEnabled(bool on) {
    if (on)
        vgl->glEnableClientState(GL_VERTEX_ARRAY_RANGE_WITHOUT_FLUSH_NV);
    else
        vgl->glDisableClientState(GL_VERTEX_ARRAY_RANGE_WITHOUT_FLUSH_NV);
}

r_NV_VAR_BufferManager::ClientBuffer* r_NV_VAR_BufferManager::clientBuffer(uint32_t handle) {
    if (!(handle & kClientHandle)) return nullptr;
    auto it = client_.find(handle);
    return it == client_.end() ? nullptr : &it->second;
}

uint8_t* r_NV_VAR_BufferManager::drawMemory(uint32_t handle) {
    if (ClientBuffer* c = clientBuffer(handle)) return c->memory;
    return heap_ && !(handle & kClientHandle) ? static_cast<uint8_t*>(heap_->drawPointer(handle)) : nullptr;
}

uint32_t r_NV_VAR_BufferManager::createBuffer(uint32_t size, uint8_t, const void* data, bool keepCopy) {
    if (!heap_) return 0;
    if (size <= heap_->largestSize()) return heap_->alloc(size, data, keepCopy);
    // Too large for any block of the heap: drawn from system memory, so a
    // large skinned mesh or call list still draws.
    if (nextClient_ >= kClientHandle) return 0;
    // Numbers are not reused, so a stale handle of this kind cannot name a later buffer. The first
    // one is 0x80000001.
    const uint32_t handle = kClientHandle | nextClient_++;
    ClientBuffer& c = client_[handle];
    c.size = size;
    if (data && !keepCopy) {
        c.memory = static_cast<uint8_t*>(const_cast<void*>(data));
    } else {
        c.owned.assign(size_t(size), 0);
        if (data) std::memcpy(c.owned.data(), data, size);
        c.memory = c.owned.data();
    }
    return handle;
}

void r_NV_VAR_BufferManager::freeBuffer(uint32_t handle) {
    if (handle & kClientHandle)
        client_.erase(handle);
    else if (heap_ && handle)
        heap_->free(handle);
}

// The data must hold as many bytes as the buffer, even when the caller passes a smaller size,
// because the whole buffer is copied.
void r_NV_VAR_BufferManager::updateBuffer(uint32_t handle, uint32_t, uint32_t, const void* data, bool) {
    if (!data) return;
    if (ClientBuffer* c = clientBuffer(handle)) {
        if (data != c->memory) std::memmove(c->memory, data, c->size);
    } else if (heap_ && handle && !(handle & kClientHandle)) {
        heap_->update(handle, data);
    }
}

void* r_NV_VAR_BufferManager::mapBuffer(uint32_t handle) {
    if (ClientBuffer* c = clientBuffer(handle)) return c->memory;
    return heap_ && !(handle & kClientHandle) ? heap_->lock(handle) : nullptr;
}

void r_NV_VAR_BufferManager::unmapBuffer(uint32_t handle, bool modified) {
    if (heap_ && !(handle & kClientHandle)) heap_->unlock(handle, modified);
}

// The ring has no per-draw fences, so the GPU may still read memory behind
// the cursor; before the ring starts over, a fence set now is waited for
// (without a fence, glFinish), so that nothing drawn from the old contents
// is still pending.
void* r_NV_VAR_BufferManager::allocStream(uint32_t bytes) {
    if (!streamStart_ || bytes > uint32_t(streamEnd_ - streamStart_)) return nullptr;
    // With a ring of 1000 bytes and the cursor at 900, a request for 200 waits and starts over at
    // 0, leaving the last 100 bytes unused.
    if (bytes > uint32_t(streamEnd_ - cursor_)) {
        if (fence_ && vgl->glSetFenceNV && vgl->glFinishFenceNV) {
            vgl->glSetFenceNV(fence_, GL_ALL_COMPLETED_NV);
            vgl->glFinishFenceNV(fence_);
        } else {
            vgl->glFinish();
        }
        cursor_ = streamStart_;
    }
    // The cursor stays where it is, so a second call before releaseStream would answer the same
    // memory.
    return cursor_;
}

// Advances past what was really written, which may be less than was asked for, and stops at the
// ring's end.
void r_NV_VAR_BufferManager::releaseStream(void*, uint32_t bytesUsed) {
    if (!cursor_) return;
    cursor_ += bytesUsed < uint32_t(streamEnd_ - cursor_) ? bytesUsed : uint32_t(streamEnd_ - cursor_);
}

bool r_NV_VAR_BufferManager::setArrayPointer(GLenum array, int32_t components, GLenum type, int32_t stride,
                                             uint32_t handle, uint32_t offset) {
    if (array != GL_VERTEX_ARRAY && array != GL_NORMAL_ARRAY && array != GL_COLOR_ARRAY &&
        array != GL_TEXTURE_COORD_ARRAY)
        return false;
    uint8_t* p = drawMemory(handle);
    return p && setClientArrayPointer(array, components, type, stride, p + offset);
}

// NV_vertex_program's attribute entry where the driver has it, else
// ARB_vertex_program's: range memory is read through either, and a driver
// with range memory but no NV_vertex_program (the stand-ins on Mesa) still
// gets the tangent-space attributes of the lit passes.
bool r_NV_VAR_BufferManager::setAttribPointer(uint32_t index, int32_t components, GLenum type, bool normalized,
                                              int32_t stride, uint32_t handle, uint32_t offset) {
    // Checked before drawMemory so that no block is leased for a call that must fail.
    if (!vgl->glVertexAttribPointerNV && !vgl->glVertexAttribPointerARB) return false;
    uint8_t* p = drawMemory(handle);
    if (!p) return false;
    if (vgl->glVertexAttribPointerNV)
        vgl->glVertexAttribPointerNV(index, components, type, stride, p + offset);
    else
        vgl->glVertexAttribPointerARB(index, components, type, normalized ? GL_TRUE : GL_FALSE, stride, p + offset);
    return true;
}
