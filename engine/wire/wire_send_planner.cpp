#include "engine/wire/wire_send_planner.h"

#include <algorithm>

void wire_SendPlanner::rank() {
    for (auto& list : candidates_)
        std::stable_sort(list.begin(), list.end(),
                         [](const wire_SendCandidate& a, const wire_SendCandidate& b) { return score(a) > score(b); });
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

void wire_SendPlanner::endFrame() {
    for (int k = 0; k < kKinds; ++k) {
        auto& list = candidates_[k];
        size_t used = list.size();
        list.clear();
        if (list.capacity() > 32 && used <= list.capacity() / 4) list.shrink_to_fit(), list.reserve(used * 2);
        next_[k] = 0;
    }
}

void wire_SendPlanner::clear() {
    for (auto& c : candidates_) c.clear();
    for (auto& c : taken_) c.clear();
}
