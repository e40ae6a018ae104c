#include "engine/wire/wire_send_planner.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {
// A key whose ascending order is the scores' descending order; equal scores
// (+0 and -0 too) get equal keys, and NaN, which orders against nothing,
// goes last.
uint32_t descendingKey(float score) {
    // Adding +0 turns -0 into +0 and leaves every other value as it is.
    uint32_t bits = std::bit_cast<uint32_t>(score + 0.0f);
    uint32_t ascending = bits ^ (static_cast<uint32_t>(static_cast<int32_t>(bits) >> 31) | 0x80000000u);
    return std::isnan(score) ? 0xFFFFFFFFu : ~ascending;
}

// What the planners of one thread share: the lists of the planner whose
// frame runs, and the ranking's scratch.
constexpr int kKinds = wire_SendPlanner::kKinds;
// Frames over which the most candidates used is taken, to give back memory
// that a burst left.
constexpr unsigned kPeakFrames = 256;

struct Spare {
    std::vector<wire_SendCandidate> candidates[kKinds];
    std::vector<uint64_t> order[kKinds], sorted;
    size_t peak = 0;
    unsigned frames = 0;
};
thread_local Spare spare;

template <class T>
void borrow(std::vector<T>& mine, std::vector<T>& pool) {
    if (mine.empty() && pool.capacity() > mine.capacity()) mine.swap(pool);
}

template <class T>
void giveBack(std::vector<T>& mine, std::vector<T>& pool) {
    mine.clear();
    if (mine.capacity() > pool.capacity()) mine.swap(pool);
}

template <class T>
void trim(std::vector<T>& list, size_t most) {
    if (list.capacity() > 32 && most <= list.capacity() / 4) list.shrink_to_fit(), list.reserve(most * 2);
}
} // namespace

void wire_SendPlanner::beginFrame() {
    for (int k = 0; k < kKinds; ++k) {
        borrow(candidates_[k], spare.candidates[k]);
        // Keys are overwritten before they are read: only the memory moves.
        if (spare.order[k].capacity() > order_[k].capacity()) order_[k].swap(spare.order[k]);
    }
}

void wire_SendPlanner::rank() {
    // A stable radix sort of the keys with each candidate's position below
    // them: the order of a stable sort by score, moving 8 bytes at a time
    // and skipping the digits that all keys share. The candidates stay
    // where they are; they are offered through the sorted keys.
    for (int k = 0; k < kKinds; ++k) {
        const auto& list = candidates_[k];
        auto& order = order_[k];
        const size_t n = list.size();
        ranked_[k] = 0;
        if (n < 2) continue;
        if (order.size() < n) order.resize(n);
        if (spare.sorted.size() < n) spare.sorted.resize(n);
        uint64_t* from = order.data();
        uint64_t* to = spare.sorted.data();
        uint32_t counts[4][256] = {};
        for (size_t i = 0; i < n; ++i) {
            uint32_t key = descendingKey(score(list[i]));
            from[i] = uint64_t(key) << 32 | i;
            for (int d = 0; d < 4; ++d) ++counts[d][(key >> (8 * d)) & 0xFF];
        }
        bool odd = false;
        for (int d = 0; d < 4; ++d) {
            const int shift = 32 + 8 * d;
            if (counts[d][(from[0] >> shift) & 0xFF] == n) continue;
            uint32_t at[256];
            uint32_t sum = 0;
            for (int b = 0; b < 256; ++b) at[b] = sum, sum += counts[d][b];
            for (size_t i = 0; i < n; ++i) to[at[(from[i] >> shift) & 0xFF]++] = from[i];
            std::swap(from, to);
            odd = !odd;
        }
        // An odd number of passes left the keys in the scratch.
        if (odd) order.swap(spare.sorted);
        ranked_[k] = n;
    }
}

wire_SendCandidate& wire_SendPlanner::take(int kind) { return candidates_[kind][position(kind, next_[kind]++)]; }

void wire_SendPlanner::endPacket() {
    for (int k = 0; k < kKinds; ++k) next_[k] = takenFrom_[k] = candidates_[k].size();
}

void wire_SendPlanner::endFrame() {
    for (int k = 0; k < kKinds; ++k) {
        spare.peak = std::max(spare.peak, candidates_[k].size());
        giveBack(candidates_[k], spare.candidates[k]);
        if (order_[k].capacity() > spare.order[k].capacity()) order_[k].swap(spare.order[k]);
        next_[k] = takenFrom_[k] = ranked_[k] = 0;
    }
    if (++spare.frames < kPeakFrames) return;
    // Memory that a burst left is given back.
    for (int k = 0; k < kKinds; ++k) {
        trim(spare.candidates[k], spare.peak);
        spare.order[k].clear();
        trim(spare.order[k], spare.peak);
    }
    spare.sorted.clear();
    trim(spare.sorted, spare.peak);
    spare.frames = 0;
    spare.peak = 0;
}

void wire_SendPlanner::clear() {
    for (int k = 0; k < kKinds; ++k) {
        candidates_[k].clear();
        next_[k] = takenFrom_[k] = ranked_[k] = 0;
    }
}
