// The send planner offers candidates in the order of a stable sort by
// score, however far into a list a frame reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "engine/wire/wire_send_planner.h"

namespace {

// Candidates with few distinct scores, so that ties are common; the
// record field tells them apart.
std::vector<wire_SendCandidate> someCandidates(std::mt19937& rng, size_t n, bool withNaN) {
    std::vector<wire_SendCandidate> out(n);
    for (size_t i = 0; i < n; ++i) {
        out[i].record = reinterpret_cast<wire_ObserverObject*>(i + 1);
        out[i].priority = float(rng() % 6);
        out[i].relevance = rng() % 4 == 0 ? -1.0f : 1.0f;
    }
    if (withNaN && n) out[rng() % n].priority = std::nanf("");
    return out;
}

} // namespace

TEST(SendPlanner, OffersTheStableOrderByScore) {
    std::mt19937 rng(3);
    for (size_t n : {0u, 1u, 31u, 32u, 33u, 100u, 1000u}) {
        for (bool withNaN : {false, true}) {
            for (size_t reads : {n / 3, n}) {
                auto list = someCandidates(rng, n, withNaN);
                auto expected = list;
                std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) {
                    return wire_SendPlanner::score(a) > wire_SendPlanner::score(b);
                });
                wire_SendPlanner plan;
                plan.candidates(1) = list;
                plan.rank();
                for (size_t i = 0; i < reads; ++i) {
                    wire_SendCandidate* c = plan.next(1);
                    ASSERT_NE(c, nullptr);
                    EXPECT_EQ(c->record, expected[i].record) << n << " at " << i;
                    EXPECT_EQ(plan.take(1).record, expected[i].record);
                }
                EXPECT_EQ(plan.next(1) == nullptr, reads == n);
                plan.endPacket();
                EXPECT_EQ(plan.next(1), nullptr);
                plan.endFrame();
            }
        }
    }
}
