#pragma once
// The items a peer sent before what they need, kept until it arrives: an
// update or creation that refers to objects not created yet, a deletion that
// waits for items still missing or for the deferred items about its object's
// referrers. Bounded in count, bytes and age.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <vector>

// An item that arrived before what it needs.
struct wire_Deferral {
    int dependencies = 0;
    int kind = 0;  // 0 creation, 1 update, 2 deletion
    int32_t id = 0;
    uint64_t S = 0, number = 0;
    std::vector<uint8_t> bytes;
    double made = 0;
    bool done = false;
};

// Deferred items about the referrers of one object, which a deletion of
// that object waits for.
struct wire_DeferralGroup {
    int outstanding = 0;
    int32_t id = 0;
    wire_Deferral* deletion = nullptr;
    double made = 0;
};

class wire_DeferralQueue {
public:
    // The most deferred items (and their bytes) a peer may make this side
    // keep, and the seconds the oldest may wait.
    static constexpr size_t kMaxItems = 4096;
    static constexpr size_t kMaxBytes = 1 << 20;
    static constexpr double kTimeoutSeconds = 60.0;

    // Keeps the item's bytes until the creations of `missingIds`, the items
    // `numbers` and the referrers of `group` have arrived. False, with a log
    // line, when the peer would make this side hold more than its bounds.
    bool defer(int kind, int32_t id, uint64_t S, uint64_t number, const uint8_t* begin, const uint8_t* end,
               const std::vector<int32_t>& missingIds, const std::vector<uint64_t>& numbers,
               wire_DeferralGroup* group, double now);
    // The creation of `id` arrived: the items that wait for it lose that
    // dependency; those that still wait for more form the group a deletion
    // of `id` will wait for.
    void creationArrived(int32_t id, double now);
    // The item `number` arrived (or was sent without data).
    void numberArrived(uint64_t number);
    void numbersArrived(uint64_t from, uint64_t to);
    // What a deletion of `id` that depends on the items `deps` must wait for
    // among the deferred items (added to `waits` once each), and the group of
    // its object's referrers, if one is still open.
    void deletionWaits(int32_t id, const std::vector<uint64_t>& deps, std::vector<uint64_t>& waits,
                       wire_DeferralGroup*& group) const;

    // Hands every item whose dependencies are all met to `process(item,
    // bytes)`, one after another so that a long chain needs no deep
    // recursion (a call made while draining returns at once); false as soon
    // as one fails.
    template <class Process>
    bool drain(Process process) {
        if (draining_) return true;
        draining_ = true;
        bool ok = true;
        while (ok && !ready_.empty()) {
            wire_Deferral* d = ready_.back();
            ready_.pop_back();
            std::vector<uint8_t> bytes = take(*d);
            ok = process(*d, bytes);
            settled(d->number);
        }
        ready_.clear();
        draining_ = false;
        return ok;
    }

    // After dropping what is settled: why the connection must be given up
    // because the items still kept waited too long, or null.
    const char* expired(double now);
    void clear();
    size_t waiting() const { return waiting_; }
    // Items that wait for a creation, once per creation they wait for.
    size_t creationWaits() const;

private:
    void lose(wire_Deferral* d);
    std::vector<uint8_t> take(wire_Deferral& d);
    void settled(uint64_t number);

    std::map<int32_t, std::vector<wire_Deferral*>> byCreation_;
    std::map<uint64_t, std::vector<wire_Deferral*>> byNumber_;
    std::map<uint64_t, std::vector<wire_DeferralGroup*>> groupsByItem_;
    std::deque<std::unique_ptr<wire_Deferral>> items_;
    std::deque<std::unique_ptr<wire_DeferralGroup>> groups_;
    size_t bytes_ = 0, waiting_ = 0;
    std::vector<wire_Deferral*> ready_;
    bool draining_ = false;
};
