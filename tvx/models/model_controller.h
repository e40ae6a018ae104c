#pragma once
// The bounded controller that owns and moves its model. Each frame it takes
// the model from where its bound is to where the model's motion says it
// should be, in steps of whole eighths of a unit through the scene's
// collision system, sliding along the planes of the bounds it touches; the
// part of a move too small for an eighth is carried over to the next. It
// keeps the model's replicated position in step with its bound and binds
// the model's hit mesh to its joints. Script class "ModelController".
#include <cstdint>
#include <vector>

#include "tvx/framework/quaternion.h"
#include "tvx/models/bounded_controller.h"
#include "vorn2/clock.h"
#include "vorn2/streams.h"

class qx_ModelControllerVersion : public qx_BoundedControllerVersion {
public:
    using qx_BoundedControllerVersion::qx_BoundedControllerVersion;
    qx_ModelControllerVersion(const qx_ModelControllerVersion& other) = default;
    wire_Version* clone() override { return new qx_ModelControllerVersion(*this); }
};

// The version of a controller class that replicates no field of its own:
// the model controller's fields, under a version type of the class's own.
template <class Controller>
class qx_OwnControllerVersion : public qx_ModelControllerVersion {
public:
    using qx_ModelControllerVersion::qx_ModelControllerVersion;
    wire_Version* clone() override { return new qx_OwnControllerVersion(*this); }
};

class qx_ModelController : public qx_BoundedController {
public:
    // The effect type spawned for damage of the types of a mask.
    struct DamageEffect {
        uint32_t mask = 0;
        u_WeakPtr<wire_Object> effect;
    };

    static constexpr float kDefaultMaxStepSquared = 1073741824.0f;  // 2^30
    static constexpr int kMaxPasses = 8;

    explicit qx_ModelController(bool makeVersion);
    qx_ModelController(const char** cursor, const char* end, bool fromSave, bool makeVersion);
    ~qx_ModelController() override;

    void destroy() override;
    // Only takes the time: the motion is applied by updateMotion.
    void ageTo(const u_Time& time) override { targetTime_ = time; }
    double diffNew() override { return wire_Object::diffNew(); }
    int getTypeId() override;
    const char* getTypeName() override { return "qx_ModelController"; }
    void constructObject() override;
    // Lets go of the damage effects' types: weak references held until the
    // memory goes could hold each other's memory for good.
    void finalize() override;
    bool setModel(qx_Model* model) override;
    bool callMethod(const char* method, int count, v_ScriptValue* args, v_ScriptThread** thread) override;
    bool isKindOf(const char* className) override;
    bool setBound(qx_ModelBound* bound) override;
    void removeBound() override;
    void getLastPos(vec3& out) override { out = lastPos_; }
    // Called once a frame from the model's posing.
    void updateMotion() override;
    void setAcceleration(const vec3& acceleration) override;
    // A hit on a character shows the damage effect of its kind at the hit
    // joint (or free, where the model is not synchronized).
    void takeDamage(const DamageRecord* damage) override;
    // The scene's pull times the model type's "gravity".
    void setGravity(float gravity) override;
    void getGravity(float& out) override;
    int _saveFixupCount() override;
    int _saveSerializeLength() override;
    bool _saveSerialize(char** cursor, char*** fixups) override;

    virtual void clearMoveRemainder() { moveRemainder_.setZero(); }
    virtual void processMoves() {}
    virtual void onHiddenChanged(bool hidden) { (void)hidden; }
    // The priority at which the model's posing moves it.
    virtual int getState() { return state_; }
    // The frame the model should stand at and the part of the span it
    // covers; the base covers the whole span at once.
    virtual double getTransform(JointPose& frame, double span);
    // Clips the frame's move from the model's position to the contact
    // planes; false stops the step's passes.
    virtual bool resolveMove(JointPose& frame, double span);
    virtual void rebuildContactPlanes();

    // The move clipped to the planes of the main bound's touching contacts
    // (at most three constraints); nothing for a non-solid bound.
    void clipMoveToContacts(vec3& move) const;
    // The main bound's closest contact's normal, pointing away from the
    // other bound.
    bool getContactNormal(vec3& out);
    // The previous velocity reflected off the contact, scaled by the
    // restitution and scattered by the spread; at rest when it falls into
    // the contact too slowly. False when there is nothing to bounce.
    bool bounceOffContact(JointPose& frame, double span, float restitution, float spread);
    // Reads the model type's hit mesh into the main bound and binds its
    // named bounds to the model's joints of those names; false without a
    // main bound, a live model or a hit mesh, or when the mesh does not read.
    bool loadHitMesh();
    // The same from a stream (".CM") and a joint tree.
    bool loadHitMesh(GenericIORef* stream, ModelJoint* root, const char* modelName);

    // The live effect type of the first of the controller's own entries
    // whose mask shares a bit with `mask`, once it has a list of its own;
    // else the character model type's.
    wire_Object* getDamageEffect(uint32_t mask);
    // The controller's own list becomes a copy of this one.
    void setDamageEffects(const std::vector<DamageEffect>& list);
    const std::vector<DamageEffect>& damageEffects() const { return damageEffects_; }

    // The step the next updateMotion takes runs from the one to the other.
    u_Time lastStepTime() const { return lastStepTime_; }
    u_Time targetStepTime() const { return targetTime_; }
    const std::vector<vec3>& contactPlanes() const { return planes_; }
    const vec3& moveRemainder() const { return moveRemainder_; }
    bool isSliding() const { return sliding_; }
    void setPausedFlag(bool paused) { paused_ = paused; }
    bool isPausedFlag() const { return paused_; }
    // A client told by its server where its player stands re-bases its
    // motion clock to the server's time.
    void setLastStepTime(u_Time time) { lastStepTime_ = time; }
    void setMaxStepSquared(float value) { maxStepSquared_ = value; }
    void setStateValue(int state) { state_ = state; }

protected:
    // Moves the main bound by the step; the fraction of it done.
    float moveBoundBy(const vec3& step);

    // Normals of the main bound's touching contacts, each pointing away
    // from the other bound.
    std::vector<vec3> planes_;

private:
    std::vector<DamageEffect> damageEffects_;
    u_Time lastStepTime_ = 0;
    u_Time targetTime_ = 0;
    float maxStepSquared_ = kDefaultMaxStepSquared;
    int32_t state_ = 0;
    vec3 lastPos_{0, 0, 0};
    bool sliding_ = false;
    bool paused_ = false;
    bool ownDamageEffects_ = false;
    bool destroying_ = false;
    vec3 moveRemainder_{0, 0, 0};
};
