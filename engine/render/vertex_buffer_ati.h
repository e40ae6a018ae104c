#pragma once
// Vertex data in the driver's object buffers (the vertex-array-object
// extension): a handle is the object buffer's name. Stream memory is the
// renderer's frame memory, drawn as client arrays with the element array
// switched off around it.
#include "engine/render/buffer_manager.h"

class r_ATI_BufferManager : public r_BufferManager {
public:
    // The object-buffer, attribute-object and mapping entries are bound.
    static bool isSupported();

    void beginFrame() override { setEnabled(true); }
    void endFrame() override { setEnabled(false); }
    void setEnabled(bool on) override;
    uint32_t createBuffer(uint32_t size, uint8_t usage, const void* data, bool keepCopy) override;
    void freeBuffer(uint32_t handle) override;
    void updateBuffer(uint32_t handle, uint32_t offset, uint32_t size, const void* data, bool preserve) override;
    void* mapBuffer(uint32_t handle) override;
    void unmapBuffer(uint32_t handle, bool modified) override;
    void* allocStream(uint32_t bytes) override;
    void releaseStream(void* memory, uint32_t bytesUsed) override;
    bool setArrayPointer(GLenum array, int32_t components, GLenum type, int32_t stride, uint32_t handle,
                         uint32_t offset) override;
    bool setAttribPointer(uint32_t index, int32_t components, GLenum type, bool normalized, int32_t stride,
                          uint32_t handle, uint32_t offset) override;
};
