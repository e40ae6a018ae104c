#pragma once
// The vertex-array-range manager's buffer memory: a buddy allocator over
// one block whose pieces are leased to buffer handles when they are drawn
// and reclaimed least recently used first. Each buffer may keep a copy in
// system memory (its source), from which an evicted buffer is rebuilt when
// next drawn. Blocks used this frame or the last are reused only when no
// larger block can be split instead, and a block used this frame never.
#include <cstdint>
#include <vector>

class r_VARHeap;
struct r_VARLevel;

struct r_VARBlock {
    r_VARBlock* parent = nullptr;
    r_VARBlock* lower = nullptr;
    r_VARBlock* upper = nullptr;
    r_VARBlock* next = nullptr;  // ring successor: towards the least recently used
    r_VARBlock* prev = nullptr;
    uint32_t stamp = 0;  // frame of last use; 0 never or released
    uint8_t* memory = nullptr;
    r_VARLevel* level = nullptr;
    r_VARBlock** owner = nullptr;  // the leasing entry's block link; null when not leased
};

// All blocks of one size, in a ring: the head is the most recently used
// block and its successor the least recently used.
struct r_VARLevel {
    r_VARHeap* heap = nullptr;
    r_VARLevel* larger = nullptr;
    r_VARLevel* smaller = nullptr;
    r_VARBlock* head = nullptr;
    uint32_t order = 0;
};

class r_VARHeap {
public:
    // `topBlocks` blocks of 2^largestOrder bytes from `base`; `levels` sizes
    // down to 2^(largestOrder - levels + 1). The handle table is empty
    // until setCapacity.
    r_VARHeap(uint8_t* base, uint32_t topBlocks, uint32_t largestOrder = 20, uint32_t levels = 13);
    ~r_VARHeap();
    r_VARHeap(const r_VARHeap&) = delete;
    r_VARHeap& operator=(const r_VARHeap&) = delete;

    void newFrame();
    void setCapacity(uint32_t handles);
    // 0 when all handles are live or the size has no block size (larger
    // than the largest block; with a log line). No block is leased yet.
    uint32_t alloc(uint32_t size, const void* data, bool keepCopy);
    void free(uint32_t handle);
    void update(uint32_t handle, const void* data);
    void* lock(uint32_t handle);
    void unlock(uint32_t handle, bool modified);
    // The leased block's memory, leasing (and filling from the source) one
    // when there is none; null when none can be had this frame.
    void* drawPointer(uint32_t handle);
    void evictAll();

    uint32_t frameStamp() const { return stamp_; }
    void setFrameStamp(uint32_t stamp) { stamp_ = stamp; }
    uint32_t largestSize() const { return 1u << largestOrder_; }
    // What a handle leases now, for the tests: the block's memory and size
    // (0 without a block).
    const uint8_t* leasedMemory(uint32_t handle) const;
    uint32_t leasedSize(uint32_t handle) const;

private:
    struct Entry {
        r_VARBlock* block = nullptr;
        uint32_t size = 0;
        uint8_t* source = nullptr;
        bool ownsSource = false;
        bool live = false;
    };
    Entry* entry(uint32_t handle) const;
    r_VARBlock* acquire(Entry& e);
    r_VARBlock* acquireAt(r_VARLevel& level, r_VARBlock** owner);
    void touch(r_VARBlock* b);
    void releaseBlock(r_VARBlock* b);
    void destroyHalves(r_VARBlock* b);
    void destroy(r_VARBlock* b);
    static void unlink(r_VARBlock* b);
    static void insertAfterHead(r_VARBlock* b);
    static void disown(r_VARBlock* b);

    uint32_t stamp_ = 1;
    uint32_t largestOrder_;
    uint32_t smallestOrder_;
    uint32_t levelCount_;
    uint32_t capacity_ = 0;
    Entry* entries_ = nullptr;
    r_VARLevel* levels_;  // index 0 the smallest order
    uint8_t* base_;
    uint32_t nextHandle_ = 1;
    std::vector<uint32_t> released_;
    std::vector<r_VARBlock*> top_;
};
