// The movement-command queue as a server receives it from a client (a
// record or a run of records, into a fresh queue or one that already
// holds commands) and as a saved game holds it. A record that reads keeps
// the queue within its limits, and what it holds writes out and reads
// back to the same commands; the server's movement step replays it.
//
// Input: one byte choosing the reader (even: wire records, odd: a saved
// record); the rest is the data.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/tvx_players_move_step.h"
#include "fuzz/tvx_players_queue_check.h"
#include "fuzz/tvx_run_world.h"
#include "platform/std_streams.h"
#include "tvx/framework/world_binding.h"
#include "tvx/players/controller/move_command_queue.h"

namespace {

void checkLimits(const MoveCommandQueue& q) {
    if (q.size() < 1 || q.size() > MoveCommandQueue::kMaxCommands) std::abort();
    for (int i = 0; i < q.size(); ++i) {
        const MoveCommand& c = q.at(i);
        if (c.kind < 0 || c.kind > MoveCommandQueue::kMaxKind) std::abort();
        for (float v : {c.vector.x, c.vector.y, c.vector.z})
            if (!std::isfinite(v) || std::fabs(v) > MoveCommandQueue::kMaxCoordinate) std::abort();
        if (i && c.sequence != uint8_t(q.at(i - 1).sequence - 1)) std::abort();
    }
}

// Near the limit the differences' rounding may carry a position past it.
bool farFromLimit(const MoveCommandQueue& q) {
    for (int i = 0; i < q.size(); ++i)
        for (float v : {q.at(i).vector.x, q.at(i).vector.y, q.at(i).vector.z})
            if (std::fabs(v) > MoveCommandQueue::kMaxCoordinate / 2) return false;
    return true;
}

}  // namespace

// The engine points the standard streams at nothing: libFuzzer's reports
// go back to where they were.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    plat::restoreStandardStreams();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1 << 16)) return 0;
    runWorld<MoveStepGame>();
    std::vector<uint8_t> bytes(data + 1, data + size);
    const uint8_t* at = bytes.data();
    const uint8_t* end = at + bytes.size();
    MoveCommandQueue q;
    if (data[0] & 1) {
        const char* c = reinterpret_cast<const char*>(at);
        if (!q.saveUnserialize(&c, reinterpret_cast<const char*>(end))) return 0;
        if (c > reinterpret_cast<const char*>(end)) std::abort();
        checkLimits(q);
        std::vector<char> out(size_t(q.saveSerializeLength()));
        char* w = out.data();
        q.saveSerialize(&w);
        if (w != out.data() + out.size()) std::abort();
        MoveCommandQueue r;
        const char* again = out.data();
        if (!r.saveUnserialize(&again, out.data() + out.size()) || again != out.data() + out.size()) std::abort();
        if (!sameCommands(q, r)) std::abort();
        return 0;
    }
    // A queue that holds commands merges only what is newer.
    if (data[0] & 2) {
        q.fresh = false;
        q.record(vec3{1, 2, 3}, 3);
    }
    while (at < end) {
        const uint8_t* before = at;
        if (!q.unserialize(&at, end)) {
            if (at != before) std::abort();
            break;
        }
        if (at <= before || at > end) std::abort();
        checkLimits(q);
    }
    runServerMoveStep(q);
    if (!farFromLimit(q)) return 0;
    std::vector<uint8_t> out(size_t(q.serializeLength()));
    uint8_t* w = out.data();
    q.serialize(&w);
    if (w != out.data() + out.size()) std::abort();
    MoveCommandQueue r;
    const uint8_t* again = out.data();
    if (!r.unserialize(&again, out.data() + out.size()) || again != out.data() + out.size()) std::abort();
    if (!sameCommands(q, r)) std::abort();
    return 0;
}
