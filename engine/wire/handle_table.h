#pragma once
// 32-bit handles for records whose 32-bit fields name an object (object
// references inside version images and saved images). Handle 0 is null; a
// handle whose object is gone resolves to null, never to freed memory.
//
// A handle is a slot index (low 20 bits, from 1) and the slot's generation
// (high 12 bits). Freed slots are reused oldest first, so a stale handle
// would have to outlive thousands of reuses of its slot before it could
// name a new object.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

using vorn_Handle = uint32_t;

// What a handle names; resolving under the wrong kind gives null.
enum class vorn_HandleKind : uint8_t { None = 0, WireObject = 1, Other = 2 };

class vorn_HandleTable {
public:
    static constexpr uint32_t kIndexBits = 20;
    static constexpr uint32_t kMaxSlots = (1u << kIndexBits) - 1;

    // 0 when the table is full (a log line says so).
    vorn_Handle add(void* object, vorn_HandleKind kind);
    void remove(vorn_Handle handle);
    void* resolve(vorn_Handle handle, vorn_HandleKind kind) const;
    size_t live() const { return live_; }

    static vorn_HandleTable& engine();

private:
    struct Slot {
        void* object = nullptr;
        uint16_t generation = 1;
        vorn_HandleKind kind = vorn_HandleKind::None;
    };
    bool decode(vorn_Handle handle, uint32_t& index) const;

    std::vector<Slot> slots_;  // slot i has index i + 1
    std::deque<uint32_t> free_;
    size_t live_ = 0;
};
