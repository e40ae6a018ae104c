#pragma once
// Number dispensers of the replicated world: the process-wide pool of object
// keys (an object's index in every world and observer table) and the id
// allocator whose released ids are reused only after a delay on the game
// clock.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "vorn2/clock.h"

class GenericIO;

// Keys are unique among living objects and reused smallest first, so tables
// indexed by key stay dense. A key is 16 bits wide.
class wire_KeyPool {
public:
    static constexpr uint32_t kMaxKeys = 0x10000;

    // The smallest free key, else the next new one. False (with a log line)
    // when all 65,536 keys are in use.
    bool take(uint16_t& key);
    void give(uint16_t key);
    // Keys handed out so far: the size every object table needs.
    uint32_t numKeys() const { return counter_; }

    static wire_KeyPool& process();

private:
    uint32_t counter_ = 0;
    std::vector<uint16_t> free_;  // descending: the smallest at the back
};

// Ids start at 1 (0 means "no id"). A released id waits `delay` seconds of
// game time, which stands still while the game is paused.
class wire_IdAllocator {
public:
    explicit wire_IdAllocator(int delaySeconds) : delay_(delaySeconds) {}

    int allocate();
    void release(int id);

    // Raw 4-byte little-endian values: the last id, the count of queued ids,
    // then the ids front first. Due times are not kept.
    void save(GenericIO& stream) const;
    // Every restored id becomes due at once. False when the stream ends
    // early or holds a count larger than the rest of the stream; the
    // allocator then keeps what was read completely.
    bool load(GenericIO& stream);

    int lastId() const { return last_; }
    size_t queued() const { return released_.size(); }

private:
    struct Released {
        int id;
        u_Time due;
    };
    int delay_;
    int last_ = 0;
    std::deque<Released> released_;
};
