#pragma once
// One frame's outgoing creations, updates and deletions for the packet
// writer: the candidates of each kind ranked by score, the next one of each
// kind to offer, and those taken into the packet being written.
#include <cstddef>
#include <cstdint>
#include <vector>


class wire_Object;
class wire_ObserverObject;
class wire_Version;

// A creation, update or deletion offered to the packet writer.
struct wire_SendCandidate {
    wire_SendCandidate() = default;
    // Each field written once, where the candidate is kept.
    wire_SendCandidate(wire_Object* o, wire_ObserverObject* r, wire_Version* v, int length, float relevanceValue,
                       float priorityValue, uint32_t item, uint32_t data)
        : object(o), record(r), version(v), dataLength(length), relevance(relevanceValue), priority(priorityValue),
          itemSize(item), dataSize(data) {}

    wire_Object* object = nullptr;
    wire_ObserverObject* record = nullptr;  // none for a first creation
    wire_Version* version = nullptr;        // whose image goes out
    int dataLength = -1;                    // -1: no length field
    float relevance = 0, priority = 0;
    uint32_t itemSize = 0, dataSize = 0;  // estimates for the room test (at most MAX_ITEM)
};

class wire_SendPlanner {
public:
    static constexpr int kKinds = 3;  // creation, update, deletion

    static float score(const wire_SendCandidate& c) { return c.priority * c.relevance; }

    // Before the frame's candidates are added: the planner borrows lists
    // that planners of this thread used before and hand back at endFrame,
    // so that one frame after another works in the same memory.
    void beginFrame();
    std::vector<wire_SendCandidate>& candidates(int kind) { return candidates_[kind]; }
    // Best first, in a stable order.
    void rank();
    // The best candidate not offered yet, or null.
    wire_SendCandidate* next(int kind) {
        size_t at = next_[kind];
        return at < candidates_[kind].size() ? &candidates_[kind][position(kind, at)] : nullptr;
    }
    // Takes the best candidate into the packet and returns it.
    wire_SendCandidate& take(int kind);
    // Visits the candidates taken into the packet since the last visit, in
    // the order taken: they are the ones offered last, so they stay where
    // they are. The lists do not change meanwhile.
    // Taken in score order, the candidates lie anywhere in the list, and
    // what their items are written from anywhere in memory: the candidates
    // and then their object, record and version are asked for ahead.
    template <class Visit>
    void visitTaken(int kind, Visit&& visit) {
        wire_SendCandidate* list = candidates_[kind].data();
        const uint64_t* order = order_[kind].data();
        const size_t ranked = ranked_[kind], end = next_[kind];
        auto at = [&](size_t i) -> wire_SendCandidate& {
            return list[i < ranked ? static_cast<uint32_t>(order[i]) : i];
        };
        constexpr size_t kCandidatesAhead = 8, kTargetsAhead = 4;
        for (size_t i = takenFrom_[kind]; i < end; ++i) {
            if (i + kCandidatesAhead < end) __builtin_prefetch(&at(i + kCandidatesAhead));
            if (i + kTargetsAhead < end) {
                const wire_SendCandidate& c = at(i + kTargetsAhead);
                __builtin_prefetch(c.object);
                __builtin_prefetch(c.record);
                __builtin_prefetch(c.version);
            }
            visit(at(i));
        }
        takenFrom_[kind] = end;
    }
    // The packet is written: nothing more of this frame is offered.
    void endPacket();
    // The frame is done: the lists are emptied, and memory that a burst
    // left is given back.
    void endFrame();
    void clear();

private:
    // Where the candidate offered `at`-th stands in its list.
    size_t position(int kind, size_t at) const {
        return at < ranked_[kind] ? static_cast<uint32_t>(order_[kind][at]) : at;
    }

    std::vector<wire_SendCandidate> candidates_[kKinds];
    size_t next_[kKinds] = {0, 0, 0};
    size_t takenFrom_[kKinds] = {0, 0, 0};
    // The ranking: each candidate's key above its position in the list,
    // best first, for the first ranked_ candidates (none while the list
    // order is the ranking).
    std::vector<uint64_t> order_[kKinds];
    size_t ranked_[kKinds] = {0, 0, 0};
};
