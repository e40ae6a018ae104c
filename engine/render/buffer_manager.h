#pragma once
// Vertex buffer managers: where the scene's vertex data lives for drawing.
// The installed manager is reached through `bufferManager`.

class r_BufferManager {
public:
    r_BufferManager() = default;
    virtual ~r_BufferManager() = default;
    r_BufferManager(const r_BufferManager&) = delete;
    r_BufferManager& operator=(const r_BufferManager&) = delete;

    virtual void beginFrame() {}
    virtual void endFrame() {}
    virtual void setActive(bool) {}
};

// Vertex data in system memory, drawn from client arrays.
class r_LocalBufferManager : public r_BufferManager {};

// The installed manager, null while none is.
extern r_BufferManager* bufferManager;
