#include "engine/wire/handle_table.h"

#include "vorn2/runtime.h"

namespace {
constexpr uint32_t kIndexMask = vorn_HandleTable::kMaxSlots;
constexpr uint16_t kGenerationMask = 0xFFF;
}  // namespace

vorn_Handle vorn_HandleTable::add(void* object, vorn_HandleKind kind) {
    uint32_t index;
    if (!free_.empty()) {
        index = free_.front();
        free_.pop_front();
    } else {
        if (slots_.size() >= kMaxSlots) {
            slog("^1handle table full: %u handles in use", unsigned(live_));
            return 0;
        }
        slots_.emplace_back();
        index = uint32_t(slots_.size());
    }
    Slot& s = slots_[index - 1];
    s.object = object;
    s.kind = kind;
    ++live_;
    return (uint32_t(s.generation) << kIndexBits) | index;
}

bool vorn_HandleTable::decode(vorn_Handle handle, uint32_t& index) const {
    index = handle & kIndexMask;
    if (index == 0 || index > slots_.size()) return false;
    const Slot& s = slots_[index - 1];
    return s.object && s.generation == (handle >> kIndexBits);
}

void vorn_HandleTable::remove(vorn_Handle handle) {
    uint32_t index;
    if (!decode(handle, index)) return;
    Slot& s = slots_[index - 1];
    s.object = nullptr;
    s.kind = vorn_HandleKind::None;
    // Generations run 1..4095.
    s.generation = uint16_t((s.generation + 1) & kGenerationMask);
    if (s.generation == 0) s.generation = 1;
    free_.push_back(index);
    --live_;
}

void* vorn_HandleTable::resolve(vorn_Handle handle, vorn_HandleKind kind) const {
    uint32_t index;
    if (!decode(handle, index)) return nullptr;
    const Slot& s = slots_[index - 1];
    return s.kind == kind ? s.object : nullptr;
}

vorn_HandleTable& vorn_HandleTable::engine() {
    static vorn_HandleTable table;
    return table;
}
