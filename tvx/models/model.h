#pragma once
// The visible thing of the game world: a replicated object whose motion
// lives in its qx_ModelVersion, which every peer integrates on its own. The
// model holds its type weakly; a model whose type is gone ends.
#include <cstdint>
#include <vector>

#include "engine/runtime/shared/script_value.h"
#include "tvx/framework/object_binding.h"
#include "tvx/framework/quaternion.h"
#include "tvx/models/joint_pose_ops.h"
#include "tvx/models/model_version.h"
#include "tvx/models/transform_record.h"

class ControllerScene;
class Animation;
class AnimTrack;
class ModelScene;
class qx_Joint;
class Light;
class ModelJoint;
class qx_AnimController;
class qx_ModelType;
class qx_Random;
struct qx_SoundInstanceRef;
struct qx_SoundRef;
class qx_JointControl;
class qx_ModelController;
struct GeometryRef;

class qx_Model : public wire_Object, public v_ScriptObject {
public:
    // Model flags: bits 0-2 the orientation encoding, bits 3-7 the 1-based
    // material map index.
    static constexpr std::uint8_t kEncodingMask = 0x07;
    static constexpr int kOrientationKind = 4;
    // Behaviour flags.
    static constexpr std::uint8_t kAutoface = 2;
    static constexpr std::uint8_t kRandomBounce = 4;
    static constexpr std::uint8_t kVisibilityUnknown = 255;

    // `type` is held weakly; an autoface type's orientations are not sent.
    qx_Model(wire_Object* type, bool autoface, const TransformRecord* creation, bool makeVersion);
    // From creation data (the type reference and the flags) or a saved
    // record.
    qx_Model(const char** cursor, const char* end, bool fromSave, bool makeVersion);
    ~qx_Model() override;
    using wire_Object::isDead;

    void destroy() override;
    // One frame: motion, controllers, joint controls, the root joint,
    // visibility and what follows the model.
    void ageTo(const u_Time& time) override;
    double diffNew() override { return 400.0; }
    int getTypeId() override;
    const char* getTypeName() override { return "qx_Model"; }
    wire_Version* cloneMainVersion() override;
    void constructObject() override;
    // The joint tree goes here: its joints hold the model weakly.
    void finalize() override;
    void createdFrom(wire_Observer* observer) override;
    // A client rates it by its distance from the client's viewpoint.
    float getRelevance(wire_Observer* observer, int mode) override;
    bool hasGroups() override { return true; }
    bool isNetStatic() override { return false; }
    int _saveFixupCount() override;
    int _saveSerializeLength() override;
    bool _saveSerialize(char** cursor, char*** fixups) override;

    virtual void integrateMotion(const u_Time& time);
    virtual void setHidden(bool hidden);
    // The picked-up state bit flips; a client shows it with the type's
    // pickup sound.
    virtual void togglePickup();
    // A collision: the type's collide sound on a client, a random tumble
    // for a bouncing model, and on the owner the collision counter moves on
    // so that every receiver shows it too.
    virtual void onCollide();
    // A remote pickup on display spins about the vertical when its type
    // says so.
    void applyPickupSpin(bool onDisplay);

    qx_ModelVersion* state() const { return static_cast<qx_ModelVersion*>(getMainVersion()); }
    // The live type, null once it is dead.
    wire_Object* type() const;
    // The live type as a model type, null for another kind of object.
    qx_ModelType* modelType() const;
    std::uint8_t modelFlags() const { return modelFlags_; }
    int orientationKind() const { return modelFlags_ & kEncodingMask; }
    std::uint8_t behaviourFlags() const { return behaviourFlags_; }
    bool isAutoface() const { return (behaviourFlags_ & kAutoface) != 0; }
    bool isSynchronized();
    std::uint8_t visibility() const { return visibility_; }
    bool visibilityTestsOn() const { return visibilityTestsOn_; }
    float spareValue = 0.4f;
    std::uint32_t spareWord = 0;

    // Motion through the main version.
    qx_ModelVersion* getTransform(Quaternion& rotation, vec3& position) const;
    JointPose getFrame() const;
    void setTransform(const Quaternion& rotation, const vec3& position);
    void setFrame(const JointPose& pose);
    void setAcceleration(const vec3& a);
    // The velocity's parts along the local axes chosen by bits 16 (x),
    // 8 (y) and 32 (z); false and zero for none.
    bool getAxisVelocity(vec3& out, unsigned axes) const;
    // Resend position and velocity (3), orientation and spin (12) or all
    // four (15) to one observer, or every one for null.
    void forceTransformGroups(wire_Observer* observer);
    void forceRotationGroups(wire_Observer* observer);
    void forceMotionGroups(wire_Observer* observer);

    // ---- the type, its scene and what the type gives the model
    // The scene that owns the model's type; null without one.
    ModelScene* getScene() const;
    int32_t materialMapIndex() const { return modelFlags_ >> 3; }
    // The type's material map of that name (none when it has no such map).
    void setMaterialMap(const char* name);
    void setRandomBounce(bool on);
    // With the gravity bit set, the type's gravity factor times the scene's
    // vertical gravity joins the vertical acceleration.
    void applyGravity(ModelScene* scene);
    // After the record: controllers, the frames since the last ageing, the
    // typed joints' own data and the sounds; the tree is built again by the
    // type and pruned of joints the save does not name.
    void postSave(wire_SavedGame* saver) override;
    bool postLoad(wire_SavedGame* loader, int phase) override;

    // The mesh's view bounds (min x, y, z, max x, y, z), null without a
    // mesh; setting them tests the visibility again.
    const float* getViewBounds() const;
    void setViewBounds(const float bounds[6]);

    // ---- joint queries; null (false) without a root joint
    // The first joint of the name, depth first.
    ModelJoint* findJoint(const char* name) const;
    // Relies on every joint's children being in ascending id order.
    qx_Joint* findJointById(int32_t id) const;
    ModelJoint* findMeshJoint(int32_t meshIndex) const;
    // The typed joint nearest the point (world positions brought up to
    // date); the first of equals.
    qx_Joint* findNearestJoint(const vec3& point) const;
    bool getRootWorldTransform(Quaternion& rotation, vec3& position) const;
    bool getJointWorldTransform(const char* name, Quaternion& rotation, vec3& position) const;
    // The typed joints of the subtree, in pre-order.
    static void collectTypedJoints(ModelJoint* joint, std::vector<qx_Joint*>& out);
    // A pose relative to the named joint in world space; nothing without it.
    void localPoseToWorldAtJoint(const char* name, const JointPose& pose, JointPose& out) const;
    // -1 (null) for a joint that is no waypoint.
    static int32_t numWaypointLinks(ModelJoint* joint);
    static qx_Joint* getWaypointLink(ModelJoint* joint, int32_t i);

    // ---- the script class "Model", which scripts hold weakly
    virtual bool callMethod(const char* name, int count, v_ScriptValue* args, v_ScriptThread** thread);
    virtual bool getValue(const char* name, v_ScriptValue* result);
    virtual bool setValue(const char* name, v_ScriptValue* value);
    virtual bool isKindOf(const char* typeName) const;
    // "Model::getJoint", once at the game's construction.
    static void registerScriptFunctions();
    static const v_ScriptObjectTable kScriptTable;

    // The level scene the model is in, null outside one: the scene sets it
    // when it takes the model and clears it when it lets the model go.
    ControllerScene* scene() const { return scene_; }
    void setScene(ControllerScene* scene) { scene_ = scene; }
    // ---- the joint tree and what is derived from it
    ModelJoint* rootJoint() const { return rootJoint_; }
    // The model takes the tree over; a tree it held before is deleted.
    void setRootJoint(ModelJoint* root);
    void setJointsChanged() { jointsChanged_ = true; }
    bool jointsChanged() const { return jointsChanged_; }
    void setControlsChanged() { controlsChanged_ = true; }
    bool controlsChanged() const { return controlsChanged_; }
    // The controls run each frame, in application order.
    const std::vector<qx_JointControl*>& jointControls() const { return jointControls_; }
    // A control its joint destroys leaves the run list at once.
    void forgetJointControl(qx_JointControl* control);
    // The lights of the driven light joints; null outside them.
    int32_t numEntries() const { return int32_t(lights_.size()); }
    Light* getEntry(int32_t index) const;
    // The engine mesh (not owned here) and its sub-meshes.
    void* mesh() const { return mesh_; }
    void setMesh(void* mesh) { mesh_ = mesh; }
    int32_t numSubMeshes() const;
    GeometryRef* getSubMesh(int32_t index) const;

    // ---- controllers
    // Appended with a strong reference; nothing for null.
    void addController(wire_Object* controller);
    const std::vector<u_RefPtr<wire_Object>>& controllers() const { return controllers_; }
    // The controller that moves the model, held strongly; it takes part in
    // the posing step at its own priority (its state).
    void setOwningController(qx_ModelController* controller);
    qx_ModelController* owningController() const { return owningController_; }
    // The owning controller while it lives; a dead one is dropped.
    qx_ModelController* liveOwningController();

    // ---- the steps of one frame, each callable on its own
    void applyJointControls(const u_Time& time);
    void rebuildJointControls();
    void removeDeadControllers();
    // The root joint placed at the main version's position and orientation,
    // then the visibility test.
    virtual void updateRootJoint();
    void updateVisibility();
    void rebuildDrivenJoints();
    // The mesh joints push their transforms into their geometries.
    void applyJointTransforms();
    const std::vector<ModelJoint*>& meshJoints() const { return meshJoints_; }
    const std::vector<ModelJoint*>& otherDrivenJoints() const { return otherDrivenJoints_; }

    // ---- sounds that follow the model (shared with the sound thread: their
    // references are the thread-safe ones)
    // A new instance of the sound played at the model; the caller owns one
    // reference (null without a sound or a sound system).
    qx_SoundInstanceRef* playSound(qx_SoundRef* sound);
    // The instance played at the model; the model follows it weakly.
    qx_SoundInstanceRef* playSoundInstance(qx_SoundInstanceRef* instance);
    // A one-shot sound: the sound system keeps it until it ends, or, when it
    // loops, the model keeps it until the model ends.
    void givePlaySound(qx_SoundRef* sound);
    // Live instances move to the model; ended ones are let go.
    void updateSoundPositions();
    int32_t numSounds() const { return int32_t(sounds_.size()); }
    int32_t numHeldSounds() const { return int32_t(heldSounds_.size()); }

    // ---- animations of the type's table, by index or by name (any case);
    // an unknown name or an index outside the table does nothing (null,
    // false, -1). Each runs as a qx_AnimController of the model, made on
    // every peer and never replicated.
    // The name with the suffix, else the name alone when a suffix was given.
    int32_t findAnimationVariant(const char* name, const char* suffix) const;
    // Another animation of the groups it meets finishes; one of the same
    // animation or class runs at the new rate; the same animation restarts
    // instead of playing twice. The rate is speed over the animation's own
    // (1 without one), at least 0.3.
    qx_AnimController* startAnimation(int32_t index, float speed);
    // The same, joining the phase of the animations of its class that play.
    qx_AnimController* startLayeredAnimation(int32_t index, float speed);
    // Layered for an animation with a group, else plain.
    void startAnimationAuto(int32_t index, float speed);
    qx_AnimController* playAnimation(const char* name, float speed);
    qx_AnimController* playLayeredAnimation(const char* name, float speed);
    void playAnimationAuto(const char* name, float speed);
    // Fading in or running.
    bool isAnimationPlaying(const char* name) const;
    bool isAnimationIndexPlaying(int32_t index) const;
    // Destroyed now, or asked to fade out from where they are.
    void stopAnimation(const char* name, bool destroyNow);
    void stopAnimationIndex(int32_t index, bool destroyNow);
    void stopAnimationsByMask(uint32_t mask, bool destroyNow);
    void stopAllAnimations(bool destroyNow);
    // One line per animation controller on the standard output.
    void dumpAnimations() const;
    // Mesh joints back to their base poses.
    void resetMeshJoints();

    // ---- presentation
    // Turns the model to face the game's camera: its y axis away from the
    // camera, its z axis towards the image's up; nothing without a camera.
    void orientToCamera();
    // spin = axis scaled to length 10, times the rate (zero for a zero
    // axis), on the 1/8 grid for a synchronized model in a scene.
    vec3 setSpin(const vec3& axis, float rate);
    // r x max, r in [0, 1) from the generator's next value.
    static float randomUniform(qx_Random& random, float max);
    // The generator of the models' presentation, which nothing else draws
    // from.
    static qx_Random& presentationRandom();
    // A model of the named type made through this model's scene, living on
    // this peer only, whose joint of the first name follows this model's
    // joint of the second (a track controller copying the hidden state, in
    // first person). Null without a scene or for an unknown type.
    u_RefPtr<qx_Model> spawnTrackedModel(const char* typeName, const char* jointName, const char* targetJointName);

    // How the level's scene answers for a model; installed by the scene.
    // Without it every model with a live type counts as placed in a scene
    // that keeps no visibility data.
    struct SceneHooks {
        bool (*hasScene)(const qx_Model* model) = nullptr;
        // 1 potentially visible, 0 not, -1 no visibility data; `transform`
        // is the forward 3x4 (rotation rows, then position) of the root.
        int32_t (*isPotentiallyVisible)(qx_Model* model, const float* transform) = nullptr;
    };
    static void setSceneHooks(const SceneHooks& hooks);

protected:
    // Whether the stream constructor read the type and the flags.
    bool streamRead() const { return streamRead_; }
    // The orientation encoding of the versions made after this (flag bits
    // 0-2); a kind whose motion is a turn about the vertical sends less.
    void setOrientationKind(int kind);
    // The root joint at that orientation and position, then the visibility
    // test: what updateRootJoint does with the main version's.
    void placeRootJoint(const Quaternion& q, const vec3& position);

private:
    void setType(wire_Object* type);
    void forceGroups(unsigned groups, wire_Observer* observer);

    wire_Object* type_ = nullptr;  // weakly held
    std::uint8_t modelFlags_ = 0;
    std::uint8_t behaviourFlags_ = 0;
    std::uint8_t visibility_ = kVisibilityUnknown;
    bool visibilityTestsOn_ = false;
    bool controlsChanged_ = false;
    bool jointsChanged_ = true;
    std::int32_t lastAgedFrame_ = -1;
    ControllerScene* scene_ = nullptr;
    bool streamRead_ = false;
    bool hasScene() const;
    void releaseSounds();
    // Lets go of the controllers, joint controls, lights and sounds it holds.
    void releaseHeld();
    Animation* animationAt(int32_t index) const;
    int32_t animationIndex(const char* name) const;
    static float animationRate(const Animation* animation, float speed);
    qx_AnimController* startAnimationAt(int32_t index, float speed, bool layered);
    // Finishes or destroys the animation controllers chosen.
    void stopAnimations(const Animation* only, uint32_t mask, bool all, bool destroyNow);
    // The same with the world's frame count, which the joints note as the
    // frame they were posed in: asked once for all of them.
    void applyJointControls(const u_Time& time, uint32_t frame);
    // One run of equal controls ends: its blend goes to the joint.
    void applyBlend(qx_Joint* joint, ScaledJointPose& blend, int32_t blended, uint32_t frame);
    // The end of the whole runs of animation steps off the root joint that
    // start at `from` (`from` itself when there are none).
    size_t animationStretch(size_t from) const;
    // Those steps' samples, then their runs' blends applied.
    void applyAnimationStretch(size_t from, size_t end, uint32_t frame);

    ModelJoint* rootJoint_ = nullptr;
    std::vector<qx_JointControl*> jointControls_;  // entries of destroyed controls are null
    // The run list as the frame's walk reads it, entry for entry, while the
    // controls have not changed since it was built: an animation control's
    // track and controller beside its joint, so the walk samples the track
    // without visiting the control (null track: the control applies
    // itself).
    struct PoseStep {
        qx_Joint* joint;
        AnimTrack* track;
        qx_AnimController* owner;
        std::int32_t priority;
        std::int32_t precedence;
        std::uint32_t lastKey;  // where the track's last key search ended
    };
    std::vector<PoseStep> poseSteps_;
    std::vector<Light*> lights_;
    std::vector<ModelJoint*> meshJoints_;
    std::vector<ModelJoint*> otherDrivenJoints_;
    std::vector<u_RefPtr<wire_Object>> controllers_;
    qx_ModelController* owningController_ = nullptr;  // held strongly
    bool rootPlaced_ = false;
    void* mesh_ = nullptr;
    std::vector<qx_SoundInstanceRef*> sounds_;      // held weakly
    std::vector<qx_SoundInstanceRef*> heldSounds_;  // held strongly
};
