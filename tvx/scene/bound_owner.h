#pragma once
// What the collision code calls on the controller that owns a bound. The
// bounded controllers implement it; calls go only to owners whose bound
// asked for them (its owner-wants-callbacks flag).
class qx_CollisionMap;
class qx_ModelBound;
class qx_ModelInteraction;

class BoundOwner {
public:
    virtual ~BoundOwner() = default;
    // Places a hit mesh's bounds at the owner model's joints.
    virtual void updateJoints(qx_CollisionMap* map) = 0;
    // A new interaction involves the owner's bound; it has ended.
    virtual void onInteraction(qx_ModelInteraction* interaction) = 0;
    virtual void onInteractionEnded(qx_ModelInteraction* interaction) = 0;
    // Another bound was stopped against the owner's bound.
    virtual void onBump(qx_ModelInteraction* interaction) = 0;
    // A non-solid interaction of the owner's bound is touching.
    virtual void onTouch(qx_ModelInteraction* interaction) = 0;
};
