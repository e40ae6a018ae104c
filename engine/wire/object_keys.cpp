/*
 * Hands out object keys and ids under two reuse rules. A returned key is available to the very
 * next take, from a list that give keeps sorted. A released id joins the back of a queue and is
 * reissued from the front once its due time on the game clock is reached. Both fall back on a
 * counter when nothing can be reused.
 */
#include "engine/wire/object_keys.h"

#include <algorithm>
#include <functional>

#include "engine/runtime/clock.h"
#include "engine/runtime/generic_io.h"
#include "vorn2/runtime.h"

bool wire_KeyPool::take(uint16_t& key) {
    if (!free_.empty()) {
        key = free_.back();
        free_.pop_back();
        return true;
    }
    if (counter_ >= kMaxKeys) {
        slog("^1wire_Object: all %u object keys are in use; object refused", kMaxKeys);
        return false;
    }
    key = uint16_t(counter_++);
    return true;
}

void wire_KeyPool::give(uint16_t key) {
    // Before the first smaller key, keeping the order descending.
    auto at = std::lower_bound(free_.begin(), free_.end(), key, std::greater<uint16_t>());
    // Each key must come back only once: a second give would store it twice, and take could hand
    // it to two objects.
    free_.insert(at, key);
}

wire_KeyPool& wire_KeyPool::process() {
    static wire_KeyPool pool;
    return pool;
}

namespace {
u_Time gameNow() { return gClockSlots[kClockGame]->sample(); }
}  // namespace

int wire_IdAllocator::allocate() {
    // Testing the front is enough because releases queue up in order of due time.
    if (!released_.empty() && u_Time_diff(released_.front().due, gameNow()) <= 0) {
        int id = released_.front().id;
        released_.pop_front();
        return id;
    }
    return ++last_;
}

void wire_IdAllocator::release(int id) {
    u_Clock* game = gClockSlots[kClockGame];
    u_Time due = game->sample() + u_Time(int64_t(double(delay_) * game->ticksPerSecond));
    released_.push_back({id, due});
}

void wire_IdAllocator::save(GenericIO& stream) const {
    writeU32(stream, uint32_t(last_));
    writeU32(stream, uint32_t(released_.size()));
    for (const Released& r : released_) writeU32(stream, uint32_t(r.id));
}

bool wire_IdAllocator::load(GenericIO& stream) {
    released_.clear();
    uint32_t last = 0, count = 0;
    if (!readU32(stream, last) || !readU32(stream, count)) return false;
    last_ = int(last);
    int32_t left = stream.Size() - stream.Tell();
    // Dividing avoids overflow: a count of 0x40000001 times 4 would wrap to 4 in 32 bits.
    if (left < 0 || count > uint32_t(left) / 4) return false;
    u_Time now = gameNow();
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t id = 0;
        if (!readU32(stream, id)) return false;
        released_.push_back({int(id), now});
    }
    return true;
}
