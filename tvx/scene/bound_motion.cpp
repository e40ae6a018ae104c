// A bound's move toward a target: it stops short of solid bounds, between
// 1/8 unit and the touching distance, by stepping and then bisecting the
// fraction of the move.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "tvx/scene/bound_owner.h"
#include "tvx/scene/collision_map.h"
#include "tvx/scene/model_bound.h"
#include "tvx/scene/model_interaction.h"
#include "vorn2/runtime.h"

namespace {

constexpr float kLeastStepFraction = 1.0f / 4096.0f;

bool finite3(const float v[3]) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

}  // namespace

void qx_ModelBound::processNonSolid(const float start[3]) {
    auto list = snapshot(false);
    bool partsMoved = false;
    if (hitMesh && !(hitMesh->flags & qx_CollisionMap::kTwoCopies)) {
        for (qx_ModelInteraction* i : list)
            if ((i->a == this && i->bUsesAHitMesh) || (i->b == this && i->aUsesBHitMesh)) partsMoved = true;
        if (partsMoved) moveHitMeshParts(start, list);
    }
    for (qx_ModelInteraction* i : list) i->update(partsMoved ? nullptr : this);
    for (qx_ModelInteraction* i : list) i->reportTouch();
    releaseSnapshot(list);
}

void qx_ModelBound::moveHitMeshParts(const float start[3], const std::vector<qx_ModelInteraction*>& interactions) {
    qx_CollisionMap* mesh = hitMesh;
    mesh->ref();
    mesh->validateBox();
    float move[3];
    for (int k = 0; k < 3; ++k) move[k] = transform_->position[k] - start[k];
    // Each part's box covers its move, as this bound's did before it moved.
    for (auto& part : mesh->bounds) {
        const int32_t* q = part->integerBox();
        int32_t swept[6];
        for (int k = 0; k < 3; ++k) {
            const double lo = double(q[k]) + std::floor(double(move[k])), hi = double(q[k + 3]) + std::ceil(double(move[k]));
            swept[k] = int32_t(std::clamp(std::min(lo, double(q[k])), double(INT32_MIN + 1), double(INT32_MAX - 1)));
            swept[k + 3] = int32_t(std::clamp(std::max(hi, double(q[k + 3])), double(INT32_MIN + 1), double(INT32_MAX - 1)));
        }
        part->refresh(swept, false, false);
    }
    for (qx_ModelInteraction* i : interactions) {
        if (!i->a) continue;
        if (i->a == this && i->bUsesAHitMesh) i->b->updateMapLink(mesh, false);
        if (i->b == this && i->aUsesBHitMesh) i->a->updateMapLink(mesh, false);
    }
    // The parts' contacts are measured against the hulls they swept.
    for (auto& part : mesh->bounds) {
        if (!part->nonSolid || !part->transform_ || !part->previousVertices()) continue;
        const float* world = part->worldVertices();
        float* previous = part->vertices_.data() + 6 * part->vertexCount_;
        for (int v = 0; v < part->vertexCount_; ++v)
            for (int k = 0; k < 3; ++k) previous[3 * v + k] = world[3 * v + k] + move[k];
        part->flags |= kSweptValid;
        auto list = part->snapshot(false);
        for (qx_ModelInteraction* i : list) i->update(nullptr);
        for (qx_ModelInteraction* i : list) i->reportTouch();
        releaseSnapshot(list);
        part->flags &= ~kSweptValid;
    }
    mesh->invalidateBox();
    mesh->deref();
}

float qx_ModelBound::translateTo(const float target[3], float step) {
    if (!finite3(target)) {
        slog("qx_ModelBound::translateTo - a target that is not a number is refused");
        return 0.0f;
    }
    if (!(step > 0.0f) || step > 1.0f) step = 1.0f;
    // A step too small to add to the fraction done would never end the move,
    // and one nearly so would take millions of tries: a move takes at most
    // 4096 steps (a fraction below 1 always grows by 2^-12).
    step = std::max(step, kLeastStepFraction);
    if (!transform_) {
        const BoundTransform identity;
        setTransform(&identity, true, false);
    }
    float start[3];
    std::memcpy(start, transform_->position, sizeof start);

    // Every bound the move could reach gets its interaction first.
    int32_t swept[6];
    for (int k = 0; k < 3; ++k) {
        double d = double(target[k]) - double(start[k]);
        double lo = double(box_[k]) + std::floor(d), hi = double(box_[k + 3]) + std::ceil(d);
        swept[k] = int32_t(std::clamp(std::min(lo, double(box_[k])), double(INT32_MIN + 1), double(INT32_MAX - 1)));
        swept[k + 3] =
            int32_t(std::clamp(std::max(hi, double(box_[k + 3])), double(INT32_MIN + 1), double(INT32_MAX - 1)));
    }
    refresh(swept, true, false);

    if ((flags & kSolidPending) && !solid) flags &= ~(kNonSolid | kSolidPending);
    if (!solid && !nonSolid) {
        transform_->setPosition(target);
        updateWorldVertices();
        refresh(nullptr, false, false);
        return 1.0f;
    }
    if (solid) {
        if (flags & kSolidPending) {
            qx_ModelInteraction* c = nearestSolidContact();
            if (!c || c->distance >= kTooClose) flags &= ~(kNonSolid | kSolidPending);
        }
        for (qx_ModelInteraction* i = solid; i; i = i->nextIn(this)) i->blocking = false;
    }
    bool sweptHere = false;
    if (!(flags & (kTwoCopies | kSweptValid)) && previousVertices()) {
        std::memcpy(const_cast<float*>(previousVertices()), worldVertices(), sizeof(float) * 3 * vertexCount_);
        flags |= kSweptValid;
        sweptHere = true;
    }

    bool stepping = step != 1.0f;
    float lo = 0.0f, hi = 1.0f, t = step;
    qx_ModelInteraction* last = nullptr;
    for (;;) {
        float p[3];
        for (int k = 0; k < 3; ++k) p[k] = start[k] * (1.0f - t) + target[k] * t;
        snapToEighth(p);
        transform_->setPosition(p);
        updateWorldVertices();
        bool bisect = false;
        qx_ModelInteraction* c = (solid && !(flags & kNonSolid)) ? nearestSolidContact() : nullptr;
        if (c) {
            if (c->distance < kTooClose) {
                last = c;
                c->blocking = true;
                hi = t;
                stepping = false;
                bisect = true;
            } else if (!(stepping && t != 1.0f) && (!last || last->distance <= kTouching)) {
                break;
            } else {
                lo = t;
            }
        } else {
            if (t == 1.0f) break;
            lo = t;
        }
        if (!bisect && stepping) {
            t = std::min(t + step, 1.0f);
            continue;
        }
        float next = (hi + lo) * 0.5f;
        if (next == t) {
            slog("qx_ModelBound::translateTo - lockup case detected.");
            t = 0.0f;
            break;
        }
        t = next;
    }

    {
        auto list = snapshot(true);
        for (qx_ModelInteraction* i : list) i->setTouching(i->distance <= kTouching);
        if (!(flags & kNonSolid))
            for (qx_ModelInteraction* i : list) {
                if (!i->a || !i->touching || !i->blocking) continue;
                qx_ModelBound* o = i->other(this);
                if (o->owner() && o->wantsCallbacks()) o->owner()->onBump(i);
            }
        releaseSnapshot(list);
    }
    if (nonSolid) processNonSolid(start);
    if (sweptHere) flags &= ~kSweptValid;
    refresh(nullptr, false, false);
    return t;
}
