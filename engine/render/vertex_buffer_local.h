#pragma once
// Vertex data in system memory, drawn from client arrays: the manager that
// runs on every driver. Handles are numbers of a handle table; a stale one
// names nothing. Stream memory is the renderer's frame memory.
#include <set>

#include "engine/render/buffer_manager.h"
#include "engine/wire/handle_table.h"

class r_LocalBufferManager : public r_BufferManager {
public:
    r_LocalBufferManager() = default;
    // Frees what the manager allocated; borrowed memory stays.
    ~r_LocalBufferManager() override;

    void beginFrame() override {}
    void endFrame() override {}
    void setEnabled(bool) override {}
    uint32_t createBuffer(uint32_t size, uint8_t usage, const void* data, bool keepCopy) override;
    void freeBuffer(uint32_t handle) override;
    // Refused with a log line when the range passes the buffer's end.
    void updateBuffer(uint32_t handle, uint32_t offset, uint32_t size, const void* data, bool preserve) override;
    void* mapBuffer(uint32_t handle) override;
    void unmapBuffer(uint32_t, bool) override {}
    void* allocStream(uint32_t bytes) override;
    void releaseStream(void* memory, uint32_t bytesUsed) override;
    bool setArrayPointer(GLenum array, int32_t components, GLenum type, int32_t stride, uint32_t handle,
                         uint32_t offset) override;
    bool setAttribPointer(uint32_t index, int32_t components, GLenum type, bool normalized, int32_t stride,
                          uint32_t handle, uint32_t offset) override;

private:
    struct Buffer {
        uint8_t* memory;
        uint32_t size;
        bool owned;
    };
    Buffer* find(uint32_t handle) const;
    // The buffer's address at `offset`, null past its end.
    const uint8_t* at(uint32_t handle, uint32_t offset) const;

    vorn_HandleTable handles_;
    std::set<Buffer*> live_;
};
