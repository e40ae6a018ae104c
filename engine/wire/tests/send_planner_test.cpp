// The planner offers candidates best score first and, among equal scores,
// in the order they were added: what goes into a packet, and in which
// order, depends on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "engine/wire/wire_send_planner.h"

namespace {

constexpr int kUpdate = 1;

// Each candidate carries its position in dataSize, so the order offered
// can be read back.
std::vector<size_t> offered(const std::vector<float>& scores) {
    wire_SendPlanner plan;
    for (size_t i = 0; i < scores.size(); ++i) {
        wire_SendCandidate c;
        c.priority = scores[i];
        c.relevance = 1.0f;
        c.dataSize = i;
        plan.candidates(kUpdate).push_back(c);
    }
    plan.rank();
    std::vector<size_t> order;
    while (plan.next(kUpdate)) order.push_back(plan.take(kUpdate).dataSize);
    return order;
}

} // namespace

TEST(SendPlanner, RanksByScoreAndKeepsTheOrderOfEqualScores) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        std::vector<float> scores;
        std::vector<size_t> order;
    } cases[] = {
        {{}, {}},
        {{5}, {0}},
        {{1, 2, 3}, {2, 1, 0}},
        {{2, 2, 2}, {0, 1, 2}},
        {{1, 3, 1, 3, 2}, {1, 3, 4, 0, 2}},
        // +0 and -0 are equal scores.
        {{0.0f, -0.0f, 0.0f}, {0, 1, 2}},
        {{-1, 0, -2, -0.0f, 1}, {4, 1, 3, 0, 2}},
        {{-inf, inf, 1e30f, -1e30f, 1e-30f}, {1, 2, 4, 3, 0}},
        // Near neighbours of one float apart stay apart.
        {{1.0f, std::nextafter(1.0f, 2.0f), std::nextafter(1.0f, 0.0f)}, {1, 0, 2}},
    };
    for (const Case& c : cases) EXPECT_EQ(offered(c.scores), c.order);
}

TEST(SendPlanner, RanksManyCandidatesAsAStableSortByScore) {
    std::mt19937 rng(3);
    for (size_t n : {2u, 17u, 300u, 2000u}) {
        std::vector<float> scores(n);
        // Few distinct values, so that most scores tie.
        for (float& s : scores) s = float(int(rng() % 7) - 2) * 16.0f;
        std::vector<size_t> expected(n);
        for (size_t i = 0; i < n; ++i) expected[i] = i;
        std::stable_sort(expected.begin(), expected.end(), [&](size_t a, size_t b) { return scores[a] > scores[b]; });
        EXPECT_EQ(offered(scores), expected) << n;
    }
}

TEST(SendPlanner, PlannersTakingTurnsOfferEachFrameByItsOwnScores) {
    // The planners of a thread pass their lists and ranking memory on from
    // frame to frame; no frame may see another's order.
    std::mt19937 rng(5);
    wire_SendPlanner planners[2];
    const size_t sizes[] = {700, 1, 300, 0, 2, 900, 900, 5, 64, 1, 400, 3, 2, 1};
    for (size_t frame = 0; frame < std::size(sizes); ++frame) {
        wire_SendPlanner& plan = planners[frame % 3 == 2];
        const size_t n = sizes[frame];
        std::vector<float> scores(n);
        for (float& s : scores) s = float(rng() % 50) * 0.25f;
        plan.beginFrame();
        for (size_t i = 0; i < n; ++i) {
            wire_SendCandidate c;
            c.priority = scores[i];
            c.relevance = 1.0f;
            c.dataSize = uint32_t(i);
            plan.candidates(kUpdate).push_back(c);
        }
        plan.rank();
        std::vector<size_t> expected(n);
        for (size_t i = 0; i < n; ++i) expected[i] = i;
        std::stable_sort(expected.begin(), expected.end(), [&](size_t a, size_t b) { return scores[a] > scores[b]; });
        // Half the frame is taken; the rest is left, as a full packet does.
        std::vector<size_t> order;
        while (order.size() < (n + 1) / 2 && plan.next(kUpdate)) order.push_back(plan.take(kUpdate).dataSize);
        expected.resize(order.size());
        EXPECT_EQ(order, expected) << "frame " << frame;
        // What the packet writer then reads back as taken.
        std::vector<size_t> taken, again;
        plan.visitTaken(kUpdate, [&](wire_SendCandidate& c) { taken.push_back(c.dataSize); });
        plan.visitTaken(kUpdate, [&](wire_SendCandidate& c) { again.push_back(c.dataSize); });
        EXPECT_EQ(taken, expected) << "frame " << frame;
        EXPECT_TRUE(again.empty()) << "frame " << frame;
        plan.endPacket();
        EXPECT_EQ(plan.next(kUpdate), nullptr);
        plan.endFrame();
    }
}
