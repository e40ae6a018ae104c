// Pass plans of materials and the strips cut from triangle lists.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/render/material.h"
#include "engine/render/material_layer.h"
#include "engine/render/material_manager.h"
#include "engine/render/pass_plan.h"
#include "engine/render/renderer.h"
#include "engine/render/renderer_state.h"

namespace {

std::vector<std::vector<uint32_t>> strips(const std::vector<uint32_t>& list) {
    std::vector<std::vector<uint32_t>> out;
    triangleListToStrips(list.data(), int32_t(list.size()),
                         [&](const uint32_t* s, int32_t n) { out.emplace_back(s, s + n); });
    return out;
}

TEST(TriangleStrips, NeighboursJoinAndOthersStartAStrip) {
    using S = std::vector<std::vector<uint32_t>>;
    EXPECT_EQ(strips({0, 1, 2, 2, 1, 3}), (S{{0, 1, 2, 3}}));
    EXPECT_EQ(strips({0, 1, 2, 5, 6, 7}), (S{{0, 1, 2}, {5, 6, 7}}));
    EXPECT_EQ(strips({0, 1}), S{});
    EXPECT_EQ(strips({0, 1, 2, 2, 0, 3}), (S{{0, 1, 0, 2, 3}}));  // shares the first edge: a swap
    EXPECT_EQ(strips({0, 1, 2, 7}), (S{{0, 1, 2}}));  // a partial triangle is left out
    // A long fan-free run is cut before the buffer fills.
    std::vector<uint32_t> run = {0, 1, 2};
    for (uint32_t k = 3; k < 300; ++k) run.insert(run.end(), {k - 1, k - 2, k});
    size_t covered = 0;  // triangles that are not degenerate
    for (auto& s : strips(run)) {
        EXPECT_LE(s.size(), 130u);
        for (size_t i = 2; i < s.size(); ++i)
            covered += s[i] != s[i - 1] && s[i] != s[i - 2] && s[i - 1] != s[i - 2];
    }
    EXPECT_EQ(covered, run.size() / 3);
}

// The strips as one list: the triangles GL draws from each strip in turn,
// for joined strips of both turns, lone triangles, a strip cut at its length
// limit, and random lists over a few vertices, which join often.
TEST(TriangleStrips, OneListHoldsEachStripsTrianglesInTheOrderGLDrawsThem) {
    auto fromStrips = [](const std::vector<uint32_t>& list) {
        std::vector<uint32_t> out;
        triangleListToStrips(list.data(), int32_t(list.size()), [&](const uint32_t* s, int32_t n) {
            for (int32_t i = 0; i + 2 < n; ++i) {
                if (i & 1)
                    out.insert(out.end(), {s[i + 1], s[i], s[i + 2]});
                else
                    out.insert(out.end(), {s[i], s[i + 1], s[i + 2]});
            }
        });
        return out;
    };
    std::vector<std::vector<uint32_t>> lists = {
        {}, {0, 1}, {0, 1, 2}, {0, 1, 2, 7}, {0, 1, 2, 2, 1, 3}, {0, 1, 2, 2, 0, 3}, {0, 1, 2, 5, 6, 7}};
    std::vector<uint32_t> run = {0, 1, 2};
    for (uint32_t k = 3; k < 300; ++k) run.insert(run.end(), {k - 1, k - 2, k});
    lists.push_back(run);
    std::mt19937 random(7);
    for (int n = 0; n < 500; ++n) {
        std::vector<uint32_t> list(random() % 400);
        // Most over a few vertices, which join often; some over many, which
        // seldom do.
        const uint32_t range = n % 6 == 5 ? 100000 : 2 + n % 5;
        for (uint32_t& i : list) i = random() % range;
        lists.push_back(list);
    }
    for (const auto& list : lists) {
        // Exactly the room the function asks for, so that the sanitizer
        // sees a write past it.
        std::vector<uint32_t> got(2 * list.size());
        const int32_t n = stripTriangles(list.data(), int32_t(list.size()), got.data());
        ASSERT_GE(n, 0);
        got.resize(size_t(n));
        EXPECT_EQ(got, fromStrips(list)) << "list of " << list.size();
        // Where nothing joins, the strips' list is the list's whole triangles.
        if (noTriangleJoins(list.data(), int32_t(list.size()))) {
            EXPECT_EQ(got, std::vector<uint32_t>(list.begin(), list.end() - long(list.size() % 3)));
        }
    }
    // Lone triangles, some sharing a corner or an edge the strip cannot turn
    // on, join nothing; a turn on either edge is a join.
    using L = std::vector<uint32_t>;
    for (const L& list : {L{0, 1, 2, 3, 4, 5}, L{0, 1, 2, 2, 3, 4}, L{0, 1, 2, 0, 1, 5}, L{0, 1, 2, 3, 4, 5, 5, 9}})
        EXPECT_TRUE(noTriangleJoins(list.data(), int32_t(list.size())));
    for (const L& list : {L{0, 1, 2, 2, 1, 3}, L{0, 1, 2, 2, 0, 3}, L{5, 6, 7, 0, 1, 2, 1, 2, 3}})
        EXPECT_FALSE(noTriangleJoins(list.data(), int32_t(list.size())));
}

class PassPlans : public ::testing::Test {
protected:
    void SetUp() override {
        rcore::state().block.vertexColours = 0;
        ASSERT_TRUE(materialManager().initialize());
    }
    void TearDown() override {
        materialManager().destroy();
        rcore::state().block.vertexColours = 1;
    }
    // The pass words of a material: one entry per node.
    std::vector<uint32_t> words(const std::string& layers) {
        std::vector<s_Material*> out;
        std::string name = "p" + std::to_string(++n_);
        EXPECT_TRUE(rcore::loadMATMem(out, ("@Material \"" + name + "\" { " + layers + " }").c_str(), false));
        std::vector<uint32_t> w;
        if (out.empty() || !out[0]->passes) return w;
        for (auto* p = out[0]->passes->passes; p; p = p->next) w.push_back(p->flags);
        return w;
    }
    int n_ = 0;
};

TEST_F(PassPlans, TwoUnitsFirstThenPassesOfTheirOwn) {
    using W = std::vector<uint32_t>;
    // Opaque then multiply: one pass on two units.
    EXPECT_EQ(words("@Layer { } @Layer { function = 3 }"), (W{0x8041, 0x488}));
    // A third multiply layer draws alone, blended.
    EXPECT_EQ(words("@Layer { } @Layer { function = 3 } @Layer { function = 3 }"), (W{0x8041, 0x488, 0x444}));
    // Layers with their own colour never take the second unit.
    EXPECT_EQ(words("@Layer { } @Layer { function = 3 generateRGB(1, 1, 1) }"), (W{0x8441, 0x446}));
    // Planning stops at a layer that cannot draw; none drawable draws the
    // first layer of "Default".
    EXPECT_EQ(words("@Layer { @Map { filename = \"no such texture\" } } @System { }"), (W{0x441}));
    EXPECT_EQ(words(""), (W{0x441}));
    EXPECT_EQ(words("@System { } @Layer { @Map { filename = \"none\" } } @System { }"), (W{0x8443}));
}

TEST_F(PassPlans, PlanFlagsFollowTheMaterial) {
    std::vector<s_Material*> out;
    ASSERT_TRUE(rcore::loadMATMem(
        out, "@Material \"f\" { alpha_test = 1 no_zclip = 1 use_object_time = 1 culling = FRONT @System { } }", false));
    ASSERT_EQ(out.size(), 1u);
    ASSERT_NE(out[0]->passes, nullptr);
    EXPECT_EQ(out[0]->passes->flags, 0x2C2u);
    EXPECT_EQ(out[0]->passes->refCount, 1);
}

}  // namespace
