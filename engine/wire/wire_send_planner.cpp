#include "engine/wire/wire_send_planner.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {
// A key whose ascending order is the scores' descending order; equal scores
// (+0 and -0 too) get equal keys, and NaN, which orders against nothing,
// goes last.
uint32_t descendingKey(float score) {
    if (std::isnan(score)) return 0xFFFFFFFFu;
    if (score == 0.0f) score = 0.0f;
    uint32_t bits = std::bit_cast<uint32_t>(score);
    uint32_t ascending = bits & 0x80000000u ? ~bits : bits | 0x80000000u;
    return ~ascending;
}
} // namespace

void wire_SendPlanner::rank() {
    // Keys with the position below them sort as the stable sort of the
    // candidates by score would, and move 8 bytes instead of a candidate.
    for (auto& list : candidates_) {
        if (list.size() < 2) continue;
        keys_.resize(list.size());
        for (size_t i = 0; i < list.size(); ++i) keys_[i] = uint64_t(descendingKey(score(list[i]))) << 32 | i;
        std::sort(keys_.begin(), keys_.end());
        ranked_.resize(list.size());
        for (size_t i = 0; i < list.size(); ++i) ranked_[i] = list[uint32_t(keys_[i])];
        list.swap(ranked_);
    }
}

wire_SendCandidate* wire_SendPlanner::next(int kind) {
    return next_[kind] < candidates_[kind].size() ? &candidates_[kind][next_[kind]] : nullptr;
}

wire_SendCandidate& wire_SendPlanner::take(int kind) {
    taken_[kind].push_back(candidates_[kind][next_[kind]++]);
    return taken_[kind].back();
}

void wire_SendPlanner::endPacket() {
    for (int k = 0; k < kKinds; ++k) {
        next_[k] = candidates_[k].size();
        taken_[k].clear();
    }
}

namespace {
template <class T>
void emptyKeeping(std::vector<T>& list, size_t used) {
    list.clear();
    if (list.capacity() > 32 && used <= list.capacity() / 4) list.shrink_to_fit(), list.reserve(used * 2);
}
} // namespace

void wire_SendPlanner::endFrame() {
    size_t most = 0;
    for (int k = 0; k < kKinds; ++k) {
        most = std::max(most, candidates_[k].size());
        emptyKeeping(candidates_[k], candidates_[k].size());
        next_[k] = 0;
    }
    emptyKeeping(ranked_, most);
    emptyKeeping(keys_, most);
}

void wire_SendPlanner::clear() {
    for (auto& c : candidates_) c.clear();
    for (auto& c : taken_) c.clear();
}
