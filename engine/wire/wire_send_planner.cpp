#include "engine/wire/wire_send_planner.h"

#include <algorithm>
#include <cmath>

namespace {
// Ties keep their places: the same order as a stable sort by score.
bool before(const wire_SendCandidate& a, const wire_SendCandidate& b) {
    float x = wire_SendPlanner::score(a), y = wire_SendPlanner::score(b);
    return x > y || (x == y && a.order < b.order);
}
constexpr size_t kFirstStretch = 32;
} // namespace

void wire_SendPlanner::rank() {
    for (int k = 0; k < kKinds; ++k) {
        auto& list = candidates_[k];
        bool unordered = false;
        for (size_t i = 0; i < list.size(); ++i) {
            list[i].order = static_cast<uint32_t>(i);
            unordered = unordered || std::isnan(score(list[i]));
        }
        ranked_[k] = 0;
        // A score that is not a number orders as the stable sort left it.
        if (unordered) {
            std::stable_sort(list.begin(), list.end(),
                             [](const wire_SendCandidate& a, const wire_SendCandidate& b) { return score(a) > score(b); });
            ranked_[k] = list.size();
        }
    }
}

void wire_SendPlanner::extend(int kind) {
    auto& list = candidates_[kind];
    size_t from = ranked_[kind];
    size_t to = std::min(list.size(), from + std::max(kFirstStretch, from));
    auto first = list.begin() + static_cast<std::ptrdiff_t>(from);
    std::partial_sort(first, list.begin() + static_cast<std::ptrdiff_t>(to), list.end(), before);
    ranked_[kind] = to;
}

wire_SendCandidate* wire_SendPlanner::next(int kind) {
    if (next_[kind] >= candidates_[kind].size()) return nullptr;
    while (next_[kind] >= ranked_[kind]) extend(kind);
    return &candidates_[kind][next_[kind]];
}

wire_SendCandidate& wire_SendPlanner::take(int kind) {
    while (next_[kind] >= ranked_[kind]) extend(kind);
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
        ranked_[k] = 0;
    }
}

void wire_SendPlanner::clear() {
    for (auto& c : candidates_) c.clear();
    for (auto& c : taken_) c.clear();
    for (size_t& r : ranked_) r = 0;
}
