#pragma once
// What the collision code calls on the controller that owns a bound (the
// bounded controllers implement it). The notifications go only to owners
// whose bound asked for them (its owner-wants-callbacks flag);
// addInteraction goes to the owner of a bound that carries trigger joints.
// The bodies here are the ones a controller has unless its class reacts.
#include "engine/runtime/shared/refcount.h"

class ModelJoint;
class qx_CollisionMap;
class qx_ModelBound;
class qx_ModelInteraction;

// What a toucher's list of touches needs of a trigger event (the level's
// trigger events implement it). Counted: the list holds one strong
// reference per event.
class TriggerTouch : public u_Refcount {
public:
    // Its script has ended or broken, or it is dead.
    virtual bool isFinished() = 0;
    // Drops the touching interactions that no longer touch; true while one
    // still does.
    virtual bool pruneTouchers() = 0;
    virtual const ModelJoint* triggerJoint() const = 0;
};

class BoundOwner {
public:
    virtual ~BoundOwner() = default;
    // Places a hit mesh's bounds at the owner model's joints; called before
    // a hit mesh is used after it moved.
    virtual void updateJoints(qx_CollisionMap* map) = 0;
    // A new interaction involves the owner's bound; it has ended.
    virtual void onInteraction(qx_ModelInteraction* interaction) = 0;
    virtual void onInteractionEnded(qx_ModelInteraction* interaction) = 0;
    // Another bound was stopped against the owner's bound.
    virtual void onBump(qx_ModelInteraction* interaction) = 0;
    // A non-solid interaction of the owner's bound is touching.
    virtual void onTouch(qx_ModelInteraction* interaction) = 0;
    // An interaction of `own`, a bound with trigger joints, has started
    // touching: the owner keeps it until its triggers are fired.
    virtual void addInteraction(qx_ModelInteraction*, qx_ModelBound* /*own*/) {}
    // The owner's velocity, which a trigger event keeps.
    virtual void getVelocity(float out[3]) { out[0] = out[1] = out[2] = 0.0f; }
    // The owner's live event for a trigger joint, or null.
    virtual TriggerTouch* findTouchForJoint(const ModelJoint*) { return nullptr; }
    // A new trigger event in which the owner is the one touching; the owner
    // takes its own reference.
    virtual void addTouch(TriggerTouch*) {}
};
