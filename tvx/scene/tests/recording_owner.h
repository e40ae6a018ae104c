#pragma once
// A bound owner for tests that counts the collision code's callbacks.
#include "tvx/scene/bound_owner.h"

struct RecordingOwner : BoundOwner {
    int joints = 0, began = 0, ended = 0, bumps = 0, touches = 0;
    void updateJoints(qx_CollisionMap*) override { ++joints; }
    void onInteraction(qx_ModelInteraction*) override { ++began; }
    void onInteractionEnded(qx_ModelInteraction*) override { ++ended; }
    void onBump(qx_ModelInteraction*) override { ++bumps; }
    void onTouch(qx_ModelInteraction*) override { ++touches; }
};
