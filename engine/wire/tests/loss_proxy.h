#pragma once
// A lossy, reordering link between two ends for tests: each datagram is
// dropped with a given probability, otherwise delivered after a random
// delay, so that later datagrams may overtake earlier ones.
#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

class LossProxy {
public:
    struct Datagram {
        double due;
        std::vector<uint8_t> data;
        int type;
    };

    LossProxy(double loss, double minDelay, double maxDelay, uint64_t seed)
        : loss_(loss), minDelay_(minDelay), maxDelay_(maxDelay), rng_(seed) {}

    void push(std::vector<uint8_t>&& data, int type, double now) {
        ++sent_;
        if (dropNext_ > 0 || std::uniform_real_distribution<double>(0, 1)(rng_) < loss_) {
            if (dropNext_ > 0) --dropNext_;
            ++dropped_;
            return;
        }
        double delay = std::uniform_real_distribution<double>(minDelay_, maxDelay_)(rng_);
        queue_.push_back({now + delay, std::move(data), type});
    }

    // Datagrams due by `now`, in the order they come out of the link.
    std::vector<Datagram> due(double now) {
        std::vector<Datagram> out, keep;
        for (auto& d : queue_) (d.due <= now ? out : keep).push_back(std::move(d));
        queue_ = std::move(keep);
        std::stable_sort(out.begin(), out.end(), [](const Datagram& a, const Datagram& b) { return a.due < b.due; });
        return out;
    }

    void setLoss(double loss) { loss_ = loss; }
    // The next n datagrams are lost.
    void dropNext(int n) { dropNext_ = n; }
    size_t sent() const { return sent_; }
    size_t dropped() const { return dropped_; }

private:
    double loss_, minDelay_, maxDelay_;
    std::mt19937_64 rng_;
    std::vector<Datagram> queue_;
    size_t sent_ = 0, dropped_ = 0;
    int dropNext_ = 0;
};
