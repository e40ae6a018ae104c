/*
 * Holds items that arrived too early and releases each once everything it needs has come. defer
 * files an item under the creations and numbers it waits for and counts them; creationArrived,
 * numberArrived and settled count down through lose, and an item that reaches zero goes to the
 * ready list, which drain empties. items_ and groups_ own the records, while the maps and the
 * ready list hold plain pointers to them. A deletion can also wait for a group, the deferred items
 * that refer to its object.
 */
#include "engine/wire/wire_deferral_queue.h"

#include <algorithm>

#include "vorn2/runtime.h"

bool wire_DeferralQueue::defer(int kind, int32_t id, uint64_t S, uint64_t number, const uint8_t* begin,
                               const uint8_t* end, const std::vector<int32_t>& missingIds,
                               const std::vector<uint64_t>& numbers, wire_DeferralGroup* group, double now) {
    size_t bytes = static_cast<size_t>(end - begin);
    // take only marks an item done, and done items are removed just from the two ends of the list,
    // so items_ can grow longer than waiting_ and needs a bound of its own.
    if (waiting_ >= kMaxItems || bytes_ + bytes > kMaxBytes || items_.size() >= 4 * kMaxItems) {
        slog("*** wire_Observer: Error - peer made this side hold more than %zu deferred items.", kMaxItems);
        return false;
    }
    auto d = std::make_unique<wire_Deferral>();
    // Two missing ids, one number and a group make 4, and each arrival takes off one. An item must
    // have at least one dependency, because only lose adds to the ready list.
    d->dependencies = static_cast<int>(missingIds.size() + numbers.size()) + (group ? 1 : 0);
    d->kind = kind;
    d->id = id;
    d->S = S;
    d->number = number;
    d->bytes.assign(begin, end);
    d->made = now;
    for (int32_t m : missingIds) byCreation_[m].push_back(d.get());
    for (uint64_t n : numbers) byNumber_[n].push_back(d.get());
    if (group) group->deletion = d.get();
    bytes_ += bytes;
    ++waiting_;
    items_.push_back(std::move(d));
    return true;
}

void wire_DeferralQueue::lose(wire_Deferral* d) {
    if (--d->dependencies == 0) ready_.push_back(d);
}

void wire_DeferralQueue::creationArrived(int32_t id, double now) {
    auto it = byCreation_.find(id);
    if (it == byCreation_.end()) return;
    std::vector<wire_Deferral*> list = std::move(it->second);
    byCreation_.erase(it);
    std::vector<wire_Deferral*> still;
    // The count still includes this creation, since lose runs further down; more than 1 therefore
    // means that something else is missing too.
    for (wire_Deferral* d : list)
        if (d->dependencies > 1) still.push_back(d);
    if (!still.empty()) {
        auto g = std::make_unique<wire_DeferralGroup>();
        g->outstanding = static_cast<int>(still.size());
        g->id = id;
        g->made = now;
        for (wire_Deferral* d : still) groupsByItem_[d->number].push_back(g.get());
        groups_.push_back(std::move(g));
    }
    for (wire_Deferral* d : list) lose(d);
}

void wire_DeferralQueue::numberArrived(uint64_t number) {
    auto it = byNumber_.find(number);
    if (it == byNumber_.end()) return;
    std::vector<wire_Deferral*> list = std::move(it->second);
    byNumber_.erase(it);
    for (wire_Deferral* d : list) lose(d);
}

void wire_DeferralQueue::numbersArrived(uint64_t from, uint64_t to) {
    // numberArrived erases from byNumber_, so the keys are collected before any is handled. The
    // end is exclusive: 5 to 8 covers 5, 6 and 7.
    std::vector<uint64_t> numbers;
    for (auto it = byNumber_.lower_bound(from); it != byNumber_.end() && it->first < to; ++it)
        numbers.push_back(it->first);
    for (uint64_t n : numbers) numberArrived(n);
}

void wire_DeferralQueue::deletionWaits(int32_t id, const std::vector<uint64_t>& deps, std::vector<uint64_t>& waits,
                                       wire_DeferralGroup*& group) const {
    auto wait = [&](uint64_t n) {
        if (std::find(waits.begin(), waits.end(), n) == waits.end()) waits.push_back(n);
    };
    for (const auto& d : items_) {
        if (d->done) continue;
        if (d->id == id && d->kind != 2) wait(d->number);
        for (uint64_t dep : deps)
            if (d->number == dep) wait(dep);
    }
    // group is written only when an open one is found, so the caller must start it at null. A
    // group that already has a deletion is passed over, as it can hold just one.
    for (const auto& g : groups_)
        if (g->outstanding > 0 && g->id == id && !g->deletion) group = g.get();
}

std::vector<uint8_t> wire_DeferralQueue::take(wire_Deferral& d) {
    d.done = true;
    --waiting_;
    std::vector<uint8_t> bytes = std::move(d.bytes);
    bytes_ -= bytes.size();
    return bytes;
}

void wire_DeferralQueue::settled(uint64_t number) {
    auto it = groupsByItem_.find(number);
    if (it == groupsByItem_.end()) return;
    std::vector<wire_DeferralGroup*> groups = std::move(it->second);
    groupsByItem_.erase(it);
    // drain calls this after the item has been processed, so a group of two releases its deletion
    // only after the second one is handled.
    for (wire_DeferralGroup* g : groups)
        if (--g->outstanding == 0 && g->deletion) lose(g->deletion);
}

const char* wire_DeferralQueue::expired(double now) {
    auto trim = [](auto& list, auto resolved) {
        while (!list.empty() && resolved(*list.back())) list.pop_back();
        while (!list.empty() && resolved(*list.front())) list.pop_front();
    };
    trim(items_, [](const wire_Deferral& d) { return d.done; });
    trim(groups_, [](const wire_DeferralGroup& g) { return g.outstanding == 0; });
    if (!items_.empty() && now - items_.back()->made > kTimeoutSeconds) return "Buffer deferral timed out";
    if (!groups_.empty() && now - groups_.back()->made > kTimeoutSeconds) return "Deletion deferral timed out";
    return nullptr;
}

void wire_DeferralQueue::clear() {
    byCreation_.clear();
    byNumber_.clear();
    groupsByItem_.clear();
    items_.clear();
    groups_.clear();
    ready_.clear();
    bytes_ = 0;
    waiting_ = 0;
}

size_t wire_DeferralQueue::creationWaits() const {
    size_t n = 0;
    for (const auto& [id, list] : byCreation_) n += list.size();
    return n;
}
