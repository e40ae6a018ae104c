/*
 * Keeps a contact between two bounds: construction threads it into one list of each, update
 * measures the gap between the hulls and derives touching from it, and reportTouch passes a
 * standing touch on to the owners. Ending a contact nulls both bound pointers, so a null `a` marks
 * it as over, and an owner's callback can cause that in the middle of a method.
 */
#include "tvx/scene/model_interaction.h"

#include <cmath>

#include "tvx/scene/bound_owner.h"
#include "tvx/scene/collision_map.h"
#include "tvx/scene/model_bound.h"
#include "vorn2/geometry.h"

qx_ModelInteraction::qx_ModelInteraction(qx_ModelBound* boundA, qx_ModelBound* boundB, bool isSolid)
    : solid(isSolid), a(boundA), b(boundB) {
    link();
    // The owners' callbacks may take and drop references before the broad
    // phase takes its own.
    createLock();
    if (a->owner() && a->wantsCallbacks()) a->owner()->onInteraction(this);
    if (b && b->owner() && b->wantsCallbacks()) b->owner()->onInteraction(this);
    createUnlock();
}

qx_ModelInteraction::~qx_ModelInteraction() { unlink(); }

void qx_ModelInteraction::link() {
    for (qx_ModelBound* x : {a, b}) {
        qx_ModelInteraction*& head = solid ? x->solid : x->nonSolid;
        prevIn(x) = nullptr;
        nextIn(x) = head;
        if (head) head->prevIn(x) = this;
        head = this;
    }
}

void qx_ModelInteraction::unlinkLists() {
    for (qx_ModelBound* x : {a, b}) {
        qx_ModelInteraction*& head = solid ? x->solid : x->nonSolid;
        qx_ModelInteraction* p = prevIn(x);
        qx_ModelInteraction* n = nextIn(x);
        // Without a predecessor the head moves on only if it points here, so a contact that is in
        // no list leaves the heads alone.
        if (p)
            p->nextIn(x) = n;
        else if (head == this)
            head = n;
        if (n) n->prevIn(x) = p;
        prevIn(x) = nextIn(x) = nullptr;
    }
}

void qx_ModelInteraction::unlink() {
    if (!a) return;
    qx_ModelBound* boundA = a;
    qx_ModelBound* boundB = b;
    unlinkLists();
    // Cleared before the callbacks, so an owner that ends the contact again from there returns at
    // once; the local copies serve the rest.
    a = b = nullptr;
    if (boundA->owner() && boundA->wantsCallbacks()) boundA->owner()->onInteractionEnded(this);
    if (boundB->owner() && boundB->wantsCallbacks()) boundB->owner()->onInteractionEnded(this);
    if (aUsesBHitMesh && boundB->hitMesh) boundA->removeMapLink(boundB->hitMesh);
    if (bUsesAHitMesh && boundA->hitMesh) boundB->removeMapLink(boundA->hitMesh);
}

void qx_ModelInteraction::setSolid(bool on) {
    if (on == solid || !a) return;
    // The list must be left while `solid` still names it; with the flag changed first, the wrong
    // head would be examined.
    unlinkLists();
    solid = on;
    link();
}

bool qx_ModelInteraction::useHitMeshA() {
    if (bUsesAHitMesh) return true;
    if (!a || !a->hitMesh) return false;
    b->addMapLink(a->hitMesh, true);
    bUsesAHitMesh = true;
    return true;
}

bool qx_ModelInteraction::useHitMeshB() {
    if (aUsesBHitMesh) return true;
    if (!a || !b->hitMesh) return false;
    a->addMapLink(b->hitMesh, true);
    aUsesBHitMesh = true;
    return true;
}

namespace {

// A bound's vertex set for distance queries: the world copy (with the
// previous-position copy after it while a swept move is under way).
const float* vertexSet(const qx_ModelBound* x, int32_t& count) {
    count = x->vertexCount();
    if (!x->transform()) return x->localVertices();
    // The previous copy directly follows the world copy, so doubling the count gives the hull
    // around both positions: 8 vertices become 16 points.
    if ((x->flags & qx_ModelBound::kSweptValid) && x->previousVertices()) count *= 2;
    return x->worldVertices();
}

}  // namespace

void qx_ModelInteraction::computeDistance() {
    if (!a) return;
    int32_t na = 0, nb = 0;
    const float* va = vertexSet(a, na);
    const float* vb = vertexSet(b, nb);
    double v[3] = {0, 0, 0};
    if (na == 0 || nb == 0 || findClosestFeatures(va, na, vb, nb, v, &simplexSize, featuresA, featuresB) == 0) {
        // Size 0 keeps the next query from starting at stale features, and the huge distance fails
        // the touching test in update.
        simplexSize = 0;
        valid = false;
        distance = 3.37e38f;
        return;
    }
    double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    distance = float(length);
    // Length 0 gives no direction, so the last normal stays.
    if (length > 0)
        for (int k = 0; k < 3; ++k) normal[k] = float(v[k] / length);
    valid = true;
}

void qx_ModelInteraction::update(qx_ModelBound* from) {
    if (!a) return;
    computeDistance();
    bool was = touching;
    setTouching(distance <= qx_ModelBound::kTouching);
    // Set only by the update that finds touching newly begun: distances 0.6, 0.5, 0.4 against the
    // limit of about 0.53 give false, true, false.
    blocking = touching && !was;
    if (!a) return;
    if (from == a && bUsesAHitMesh && a->hitMesh) b->updateMapLink(a->hitMesh, true);
    if (from == b && aUsesBHitMesh && b->hitMesh) a->updateMapLink(b->hitMesh, true);
}

void qx_ModelInteraction::setTouching(bool on) {
    if (!on || touching || !a) {
        touching = on;
        return;
    }
    // A side with trigger joints keeps the touch for its owner to fire,
    // when the other side may set triggers off.
    for (qx_ModelBound* x : {a, b}) {
        // The loop walks copies of the pointers, so a second pass still comes after an owner has
        // ended the contact, and other(x) would then be null.
        if (!a) break;
        qx_ModelBound* o = other(x);
        if (x->hasTriggers() && (o->flags & qx_ModelBound::kMaySetOffTriggers) && x->owner())
            x->owner()->addInteraction(this, x);
    }
    touching = true;
}

void qx_ModelInteraction::reportTouch() {
    if (!touching || !a) return;
    // Hold the interaction: a callback may end it.
    ref();
    qx_ModelBound* boundB = b;
    if (!aUsesBHitMesh && a->owner() && a->wantsCallbacks()) a->owner()->onTouch(this);
    if (a && !bUsesAHitMesh && boundB->owner() && boundB->wantsCallbacks()) boundB->owner()->onTouch(this);
    deref();
}
