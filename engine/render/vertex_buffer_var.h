#pragma once
// Vertex data in one block of the driver's vertex-array-range memory: the
// first part is the buffer heap, the rest a ring of stream memory for
// single draws. Handles are numbers of the heap's handle table. A buffer
// larger than the heap's largest block lives in system memory instead and
// is drawn from client arrays (the range then does not apply to that draw).
#include <map>
#include <vector>

#include "engine/render/buffer_manager.h"
#include "engine/render/vertex_buffer_heap.h"

class r_NV_VAR_BufferManager : public r_BufferManager {
public:
    // The range memory and fence entries are bound.
    static bool isSupported();

    r_NV_VAR_BufferManager() = default;
    ~r_NV_VAR_BufferManager() override;

    // Takes heapBytes + streamBytes of range memory: the heap gets whole
    // 1 MB blocks of the first heapBytes, the stream the rest. False when
    // unsupported or the memory cannot be had.
    bool allocate(uint32_t heapBytes, uint32_t streamBytes);

    void beginFrame() override;
    void endFrame() override { setEnabled(false); }
    void setEnabled(bool on) override;
    uint32_t createBuffer(uint32_t size, uint8_t usage, const void* data, bool keepCopy) override;
    void freeBuffer(uint32_t handle) override;
    // The whole buffer from data: offset, size and preserve do not apply.
    void updateBuffer(uint32_t handle, uint32_t offset, uint32_t size, const void* data, bool preserve) override;
    void* mapBuffer(uint32_t handle) override;
    void unmapBuffer(uint32_t handle, bool modified) override;
    void* allocStream(uint32_t bytes) override;
    void releaseStream(void* memory, uint32_t bytesUsed) override;
    bool setArrayPointer(GLenum array, int32_t components, GLenum type, int32_t stride, uint32_t handle,
                         uint32_t offset) override;
    bool setAttribPointer(uint32_t index, int32_t components, GLenum type, bool normalized, int32_t stride,
                          uint32_t handle, uint32_t offset) override;

    r_VARHeap* heap() const { return heap_; }
    const uint8_t* streamStart() const { return streamStart_; }

private:
    // Handles of buffers in system memory carry this bit; the heap's never do.
    static constexpr uint32_t kClientHandle = 0x80000000u;
    struct ClientBuffer {
        std::vector<uint8_t> owned;
        uint8_t* memory = nullptr;  // `owned`, or the caller's memory
        uint32_t size = 0;
    };
    ClientBuffer* clientBuffer(uint32_t handle);
    // The buffer's memory, null without one.
    uint8_t* drawMemory(uint32_t handle);

    std::map<uint32_t, ClientBuffer> client_;
    uint32_t nextClient_ = 1;
    uint8_t* block_ = nullptr;
    r_VARHeap* heap_ = nullptr;
    uint8_t* streamStart_ = nullptr;
    uint8_t* streamEnd_ = nullptr;
    uint8_t* cursor_ = nullptr;
    GLuint fence_ = 0;
};
