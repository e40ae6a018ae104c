#pragma once
// The contact of two bounds: the distance and direction between their
// convex hulls, kept up to date by the engine's closest-feature query
// (starting each time from the previous answer), and touching state. It
// lives in the solid or the non-solid list of both bounds.
#include <cstdint>

#include "tvx/scene/nbody_system.h"

class qx_ModelBound;

class qx_ModelInteraction : public NBodyInteraction {
public:
    qx_ModelInteraction(qx_ModelBound* a, qx_ModelBound* b, bool solid);
    ~qx_ModelInteraction() override;

    void computeDistance();
    // Distance, touching and blocking (just started touching); `from` is
    // the bound whose move asks, or null.
    void update(qx_ModelBound* from);
    void setTouching(bool on);
    void reportTouch();
    void setSolid(bool on);
    // B meets the parts of A's hit mesh through a link of its own (A's
    // with B's for useHitMeshB); false when that bound has no hit mesh.
    bool useHitMeshA();
    bool useHitMeshB();
    // Ends the interaction for both bounds and their owners; also its
    // finalize.
    void unlink();
    void finalize() override { unlink(); }

    // The interaction's links in the list of bound x (a or b).
    qx_ModelInteraction*& nextIn(const qx_ModelBound* x) { return x == a ? nextA : nextB; }
    qx_ModelInteraction*& prevIn(const qx_ModelBound* x) { return x == a ? prevA : prevB; }
    qx_ModelBound* other(const qx_ModelBound* x) const { return x == a ? b : a; }

    float distance = 0;
    float normal[3] = {0, 0, 1};
    bool valid = false, blocking = false, touching = false, solid = false;
    bool bUsesAHitMesh = false, aUsesBHitMesh = false;
    int32_t simplexSize = 0;
    int32_t featuresA[4] = {0, 0, 0, 0};
    int32_t featuresB[4] = {0, 0, 0, 0};
    qx_ModelBound* a = nullptr;
    qx_ModelBound* b = nullptr;
    qx_ModelInteraction *prevA = nullptr, *nextA = nullptr, *prevB = nullptr, *nextB = nullptr;

private:
    void link();
    void unlinkLists();
};
