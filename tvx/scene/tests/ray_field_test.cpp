// The level's ray test over a field of moving bounds, joining and leaving
// between rays, against the nearest hit over every bound on its own.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "tvx/scene/model_bound.h"
#include "tvx/scene/ray_cast.h"
#include "tvx/scene/scene_collision.h"

namespace {

double distance2(const float a[3], const float b[3]) {
    double s = 0;
    for (int k = 0; k < 3; ++k) s += (double(b[k]) - a[k]) * (double(b[k]) - a[k]);
    return s;
}

struct Field {
    std::mt19937 rng{11};
    qx_ScenePS scene{nullptr};
    std::vector<std::unique_ptr<qx_ModelBound>> bounds;
    std::vector<bool> in;

    float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }

    // Half of them convex boxes, half point sets without faces, which the
    // ray test takes as their integer boxes.
    void make(int count) {
        for (int i = 0; i < count; ++i) {
            float box[6];
            for (int k = 0; k < 3; ++k) {
                box[k] = uniform(-3, 3);
                box[k + 3] = box[k] + uniform(0.5f, 6);
            }
            if (i % 2) {
                std::vector<float> points;
                for (int c = 0; c < 8; ++c)
                    for (int k = 0; k < 3; ++k) points.push_back((c >> k) & 1 ? box[k + 3] : box[k]);
                bounds.push_back(std::make_unique<qx_ModelBound>(points, 0, i % 5 ? 2u : 4u, 0, 0));
            } else {
                bounds.push_back(std::make_unique<qx_ModelBound>(box, 0, i % 5 ? 2u : 4u, 0, 0));
            }
            place(i);
            in.push_back(true);
        }
    }
    void place(int i) {
        BoundTransform t;
        const float p[3] = {uniform(0, 150), uniform(0, 150), uniform(0, 60)};
        t.setPosition(p);
        qx_ModelBound& b = *bounds[size_t(i)];
        if (!b.transform()) scene.add(&b);
        b.setTransform(&t, true, true);
    }
    // The nearest hit over every bound in the system, tested on its own.
    const qx_ModelBound* nearest(const float s[3], const float e[3], uint32_t flags, float point[3]) {
        const qx_ModelBound* best = nullptr;
        double bestDistance = distance2(s, e);
        for (size_t i = 0; i < bounds.size(); ++i) {
            const qx_ModelBound& b = *bounds[i];
            if (!in[i] || !(b.category & flags)) continue;
            float hit[3];
            if (b.hasTopology()) {
                RayCastResult r;
                if (b.castRay(r, s, e)) continue;
                std::copy(r.hit.point, r.hit.point + 3, hit);
            } else {
                float a[3] = {s[0], s[1], s[2]}, z[3] = {e[0], e[1], e[2]};
                if (!clipSegmentToBox(b.integerBox(), a, z)) continue;
                std::copy(a, a + 3, hit);
            }
            const double d = distance2(s, hit);
            if (d < bestDistance) {
                bestDistance = d;
                best = &b;
                std::copy(hit, hit + 3, point);
            }
        }
        return best;
    }
};

TEST(RayField, MovingJoiningAndLeavingBoundsGiveTheNearestHit) {
    Field f;
    f.make(240);
    int hits = 0;
    // Rays aim now anywhere, now at the bound that changed last.
    int changed = 0;
    for (int ray = 0; ray < 1500; ++ray) {
        for (int m = 0; m < 6; ++m) {
            const int i = int(f.rng() % f.bounds.size());
            if (f.in[size_t(i)]) f.place(changed = i);
        }
        if (ray % 10 == 0) {
            const int i = changed = int(f.rng() % f.bounds.size());
            if (f.in[size_t(i)]) {
                f.scene.remove(f.bounds[size_t(i)].get());
                f.in[size_t(i)] = false;
            } else {
                f.bounds[size_t(i)]->clearTransform();
                f.place(i);
                f.in[size_t(i)] = true;
            }
        }
        float s[3], e[3];
        const int32_t* aim = f.bounds[size_t(changed)]->integerBox();
        for (int k = 0; k < 3; ++k) {
            s[k] = f.uniform(-10, 160);
            e[k] = ray % 2 ? f.uniform(-10, 160) : float(aim[k] + aim[k + 3]) * 0.5f;
        }
        if (ray % 7 == 0) e[0] = s[0];  // no extent along one axis
        const uint32_t flags = ray % 3 ? 2u : 6u;
        float expected[3] = {e[0], e[1], e[2]};
        const qx_ModelBound* want = f.nearest(s, e, flags, expected);
        RayCastResult r;
        const bool clear = f.scene.castRay(r, s, e, flags, false, nullptr, nullptr, nullptr);
        ASSERT_EQ(clear, want == nullptr) << "ray " << ray;
        if (!want) continue;
        ++hits;
        // Integer boxes share face values, so two bounds can be entered at
        // one point; either may then be the answer.
        ASSERT_NEAR(std::sqrt(distance2(s, r.hit.point)), std::sqrt(distance2(s, expected)), 1e-3) << "ray " << ray;
        if (distance2(r.hit.point, expected) > 1e-6) {
            EXPECT_EQ(r.bound, want) << "ray " << ray;
        }
    }
    EXPECT_GT(hits, 150);
}

}  // namespace
