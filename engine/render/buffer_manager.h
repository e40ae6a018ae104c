#pragma once
// Vertex buffer managers: where the scene's vertex data lives for drawing.
// Geometry drawn many times lives in buffers the manager owns; geometry
// built for one draw goes through its stream memory. Callers hold opaque
// 32-bit handles (0 = none) and never look inside them. The installed
// manager is reached through `bufferManager`.
#include <cstdint>

#include "engine/render/gl_table.h"

class r_BufferManager {
public:
    // Usage bit of createBuffer: the buffer will be rewritten often.
    static constexpr uint8_t kDynamic = 4;

    r_BufferManager() = default;
    virtual ~r_BufferManager() = default;
    r_BufferManager(const r_BufferManager&) = delete;
    r_BufferManager& operator=(const r_BufferManager&) = delete;

    virtual void beginFrame() = 0;
    virtual void endFrame() = 0;
    virtual void setEnabled(bool on) = 0;
    // 0 when memory, a GL buffer or a handle cannot be had. Without
    // keepCopy a manager may keep using `data` itself, which the caller
    // then keeps alive until freeBuffer; it is never freed here.
    virtual uint32_t createBuffer(uint32_t size, uint8_t usage, const void* data, bool keepCopy) = 0;
    virtual void freeBuffer(uint32_t handle) = 0;
    virtual void updateBuffer(uint32_t handle, uint32_t offset, uint32_t size, const void* data, bool preserve) = 0;
    virtual void* mapBuffer(uint32_t handle) = 0;
    virtual void unmapBuffer(uint32_t handle, bool modified) = 0;
    // Memory for one draw, given back with releaseStream; null when there
    // is not that much.
    virtual void* allocStream(uint32_t bytes) = 0;
    virtual void releaseStream(void* memory, uint32_t bytesUsed) = 0;
    // Points a client array (vertex, normal, colour, texture coordinates)
    // or a vertex attribute into the buffer; false when it cannot, and the
    // caller skips the draw.
    virtual bool setArrayPointer(GLenum array, int32_t components, GLenum type, int32_t stride, uint32_t handle,
                                 uint32_t offset) = 0;
    virtual bool setAttribPointer(uint32_t index, int32_t components, GLenum type, bool normalized, int32_t stride,
                                  uint32_t handle, uint32_t offset) = 0;
};

// The client pointer call for one of the four array kinds; false for any
// other kind.
bool setClientArrayPointer(GLenum array, int32_t components, GLenum type, int32_t stride, const void* pointer);

// The installed manager, null while none is.
extern r_BufferManager* bufferManager;
