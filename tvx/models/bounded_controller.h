#pragma once
// A controller whose model is present in the level's collision system: one
// main bound, the hit-mesh joint table that ties the bounds of the model's
// hit mesh to its joints, the contacts of trigger-bearing bounds waiting to
// fire their triggers, and the trigger events in which it is the one
// touching. Script class "Entity". Most of its operations are the hooks
// through which the game's moving things are moved, damaged and used; they
// get their bodies in the model controller and the game's classes.
#include <cstdint>
#include <list>
#include <vector>

#include "tvx/framework/quaternion.h"
#include "tvx/framework/vec3.h"
#include "tvx/interface/weak_ref.h"
#include "tvx/models/controller.h"
#include "tvx/scene/bound_owner.h"

class ModelJoint;
class qx_CollisionMat;
class qx_ModelBound;
class NBodySystem;
class qx_ModelInteraction;

// What a hit tells the controller hit.
struct DamageRecord {
    uint32_t typeMask = 0;
    float amounts[2] = {0, 0};
    qx_ModelBound* hitBound = nullptr;
    int32_t part = -1;
    // The hit pose, relative to the hit joint.
    bool hasHitPose = false;
    Quaternion hitRotation;
    vec3 hitPosition;
    // Where in the world the hit landed, and the controller that dealt it
    // (valid for the call; null for none).
    vec3 position{0, 0, 0};
    wire_Object* attacker = nullptr;
};

class qx_BoundedControllerVersion : public qx_ControllerVersion {
public:
    using qx_ControllerVersion::qx_ControllerVersion;
    qx_BoundedControllerVersion(const qx_BoundedControllerVersion& other) = default;
    wire_Version* clone() override { return new qx_BoundedControllerVersion(*this); }
};

class qx_BoundedController : public qx_Controller, public BoundOwner {
public:
    // The entry of the hit-mesh joint table.
    struct HitJoint {
        ModelJoint* joint;
        int32_t boundId;
    };

    explicit qx_BoundedController(bool makeVersion);
    qx_BoundedController(const char** cursor, const char* end, bool fromSave, bool makeVersion);
    ~qx_BoundedController() override;

    void destroy() override;
    // Lets go of the bound, the contacts and the touches: trigger events
    // hold their toucher weakly, so a touch kept until the memory goes
    // would keep both for good.
    void finalize() override;
    int getTypeId() override;
    const char* getTypeName() override { return "qx_BoundedController"; }
    bool setModel(qx_Model* model) override;
    bool callMethod(const char* method, int count, v_ScriptValue* args, v_ScriptThread** thread) override;
    bool isKindOf(const char* className) override;

    // -1 the main bound; another index the main bound's hit-mesh bound of
    // that id.
    virtual qx_ModelBound* getBound(int32_t index);
    // A hit-mesh bound by its place in the hit mesh; a negative index the
    // main bound when that is its place.
    virtual qx_ModelBound* getSubBound(int32_t index);
    // Takes the main bound into the collision system of the model's scene;
    // false (the bound not kept, still the caller's) when there is one
    // already, when the model is in no scene, or when the bound starts
    // closer than 1/8 to another.
    virtual bool setBound(qx_ModelBound* bound);
    virtual void removeBound();
    virtual void getCurrentPos(vec3& out);
    virtual void getLastPos(vec3& out) { getCurrentPos(out); }
    virtual void getVelocity(vec3& out);
    virtual void updateMotion() {}
    virtual void takeDamage(const DamageRecord* damage) { (void)damage; }
    virtual void kill(wire_Object* killer) { (void)killer; }
    virtual void push(const vec3& impulse) { (void)impulse; }
    virtual bool use(qx_BoundedController* user, int32_t amount, const vec3& vector);
    virtual void setPaused(bool paused) { (void)paused; }
    virtual void onTouchBegin(qx_ModelInteraction* interaction) { (void)interaction; }
    virtual void processInteractions() { processPendingContacts(nullptr); }
    // -1 and ids not in the table: null.
    virtual ModelJoint* findJointById(int32_t boundId);
    virtual ModelJoint* findJointByNameIndex(const qx_ModelBound* bound);
    // The model type's collision material of that number for one of the
    // controller's own bounds; null for any other bound or number.
    virtual qx_CollisionMat* getBoundMaterial(const qx_ModelBound* bound, int32_t index);
    virtual void onSceneReset() {}
    virtual void clearTouches();
    virtual bool removeFinishedTouches();
    virtual void teleportTo(const JointPose& frame) { (void)frame; }
    virtual void queueMove(const vec3& move, double span) { (void)move, (void)span; }
    virtual void setMoveVector(const vec3& move) { (void)move; }
    virtual void addImpulse(const vec3& impulse, float scale) { (void)impulse, (void)scale; }
    virtual void syncMoveFromModel(bool resetMotion) { (void)resetMotion; }
    virtual void signal() {}
    virtual void setAcceleration(const vec3& acceleration) { (void)acceleration; }
    virtual void setGravity(float gravity) { (void)gravity; }
    virtual void getGravity(float& out) { out = 0.0f; }

    // The collision code's calls.
    void updateJoints(qx_CollisionMap* map) override;
    void onInteraction(qx_ModelInteraction*) override {}
    void onInteractionEnded(qx_ModelInteraction*) override {}
    void onBump(qx_ModelInteraction* interaction) override { onTouchBegin(interaction); }
    void onTouch(qx_ModelInteraction*) override {}
    void addInteraction(qx_ModelInteraction* interaction, qx_ModelBound* own) override;
    void getVelocity(float out[3]) override;
    TriggerTouch* findTouchForJoint(const ModelJoint* joint) override;
    void addTouch(TriggerTouch* event) override;

    // Fires the triggers of the pending contacts and drops them; with a
    // filter only those whose interaction has a bound of the filter's.
    // Contacts that the triggers' scripts add wait for the next call; a
    // bound taken away meanwhile is deleted when the outermost call ends.
    void processPendingContacts(qx_BoundedController* filter);

    // The hit-mesh joint table, sorted by bound id.
    bool hitJointAt(int32_t position, int32_t& boundId, ModelJoint*& joint) const;
    int32_t boundIdOfJointNamed(const char* name) const;
    bool hasHitJoint(const ModelJoint* joint) const;
    const std::vector<HitJoint>& hitJoints() const { return hitJoints_; }
    size_t pendingContactCount() const { return contacts_.size(); }
    size_t touchCount() const { return touches_.size(); }
    qx_ModelBound* bound() const { return bound_; }

protected:
    // The collision system of the model's scene, or null.
    NBodySystem* collisionSystem();
    void clearHitJoints() { hitJoints_.clear(); }
    void addHitJoint(ModelJoint* joint, int32_t boundId) { hitJoints_.push_back({joint, boundId}); }
    void sortHitJoints();
    // While a walk of the contacts or a move of the bound is under way, a
    // bound taken away is kept until the last of them ends: the walk may
    // be firing its triggers, the move standing on it.
    void holdBounds() { ++boundHolds_; }
    void releaseBounds();

private:
    struct Contact {
        WeakRef<qx_ModelInteraction> interaction;
        qx_ModelBound* own = nullptr;
        bool hasVelocity = false;
        float velocity[3] = {0, 0, 0};
    };

    qx_ModelBound* bound_ = nullptr;
    std::list<Contact> contacts_;
    std::list<TriggerTouch*> touches_;  // one strong reference each
    int boundHolds_ = 0;                 // walks and moves under way
    std::vector<qx_ModelBound*> retiredBounds_;  // owned; removed during one
    std::vector<HitJoint> hitJoints_;
};
