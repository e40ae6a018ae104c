#pragma once
// The camera a human player looks through. On the client it follows a
// character model (its target): the player's own in first person at the
// model's "Camera" joint with head bob, kicks and lean, or from behind, in
// a free orbit around a model (spectating), left where it is, or in a
// slowly spiralling view after death. Every update it also places the
// sound listener. It stays on the machine that made it: peers see only
// the plain camera, and a saved game keeps its whole motion state.
#include <cstdint>
#include <string>

#include "tvx/framework/quaternion.h"
#include "tvx/framework/vec3.h"
#include "tvx/models/camera_object.h"
#include "tvx/rules/messages/message_services.h"
#include "vorn2/clock.h"

class ModelJoint;
class qx_Model;
class tvx_PlayerController;

// Nothing of its own travels or is saved: the plain camera's version.
class tvx_FPCameraVersion : public qx_CameraVersion {
public:
    using qx_CameraVersion::qx_CameraVersion;
    tvx_FPCameraVersion(const tvx_FPCameraVersion& other) = default;
    wire_Version* clone() override { return new tvx_FPCameraVersion(*this); }
};

class tvx_FPCamera : public qx_Camera {
public:
    static constexpr int kClassId = 0x44;
    enum Mode : int32_t { kFirstPerson = 0, kChase = 1, kOrbit = 2, kFixed = 3, kDeathView = 4 };
    // Lean directions of setLean.
    enum LeanDirection : int32_t { kLeanNone = 0, kLeanLeft = 1, kLeanRight = 2 };
    static constexpr float kOrbitStart = 50.0f;
    static constexpr float kOrbitNearest = 10.0f;
    static constexpr float kOrbitFarthest = 500.0f;
    // Pitch limit of the free look, 81 degrees.
    static constexpr float kMaxPitch = 1.4137167f;
    // The head turns about a neck this far below the eye.
    static constexpr float kNeckLength = 30.0f;
    static constexpr float kChaseDistance = 50.0f;
    // A camera stops this far short of what blocks its way back.
    static constexpr float kWallMargin = 30.0f;
    // The point ahead of the camera that must be in a room too.
    static constexpr float kViewAhead = 5.0f;
    // The saved record's fixed bytes, beside the mode and the joint name.
    static constexpr int kSavedFixedBytes = 145;

    // A local camera on `owner`, following `target` (null: none yet) at its
    // joint of `jointName`.
    tvx_FPCamera(qx_Model* target, const char* jointName, tvx_PlayerController* owner, bool makeVersion);
    // From a peer's creation data (the plain camera's) or a saved record.
    tvx_FPCamera(const char** cursor, const char* end, bool fromSave, bool makeVersion);
    ~tvx_FPCamera() override;

    void destroy() override;
    void ageTo(const u_Time& time) override;
    int getTypeId() override { return kClassId; }
    const char* getTypeName() override { return "tvx_FPCamera"; }
    void constructObject() override;
    // The target and the owner after the plain camera's chunk; a loaded
    // camera finds its joint again and is placed for its mode.
    void postSave(wire_SavedGame* saver) override;
    bool postLoad(wire_SavedGame* loader, int phase) override;
    int _saveFixupCount() override;
    int _saveSerializeLength() override;
    bool _saveSerialize(char** cursor, char*** fixups) override;
    // Active and placed in open space.
    bool isActive() override;

    // The old target no longer sees itself through this camera; the new one
    // is followed from its joint.
    void setTarget(qx_Model* model);
    // Takes the target's joint (its root joint without one of the name),
    // re-applies the mode and places the view and the listener at it.
    void attach();
    void setMode(int32_t mode);
    int32_t mode() const { return mode_; }
    // The lean moves towards none, or "strafe_roll_angle" × amount to the
    // left or the right, by "strafe_roll_rate" × dt.
    void setLean(float amount, int32_t direction, float dt);

    // The target and the owner while they live; dead ones are let go.
    qx_Model* liveTarget();
    tvx_PlayerController* liveOwner();
    ModelJoint* cameraJoint() const { return cameraJoint_; }
    const std::string& jointName() const { return jointName_; }
    bool viewClear() const { return viewClear_ != 0; }
    // The last pose the view was given: +Y looks, +Z is up.
    const Quaternion& placedOrientation() const { return placedOrientation_; }
    const vec3& placedPosition() const { return placedPosition_; }

    // Head roll and pitch of the first-person view, recomputed each update.
    float rollAngle = 0.0f;
    float pitchOffset = 0.0f;
    // 0..1, set by the player model from its speed.
    float bobStrength = 0.0f;
    float lean = 0.0f;
    // The kick goals (a hit raises them) and the angles moving towards them.
    tvx_ViewKick kick;
    tvx_ViewKick kickOffset;
    vec3 anchor{0, 0, 0};
    Quaternion viewOrientation{0, 0, 0, 1};
    float freeLookYaw = 0.0f;
    float freeLookPitch = 0.0f;
    float orbitDistance = kOrbitStart;
    Quaternion freeLookOrientation{0, 0, 0, 1};

    // One step of a kick angle towards its goal: fast out, slower back;
    // the goal drops to 0 once reached.
    static void stepKick(float& offset, float& goal, float dt);

private:
    void computeViewOrientation();
    void steerOrbit(float dt);
    // Places the view for the mode; false when it did not move.
    bool place();
    void placeFirstPerson();
    void placeChase();
    void placeOrbit();
    bool placeDeathView();
    // From `start` out to `wanted`, stopping short of what lies between.
    vec3 backAway(const vec3& start, const vec3& wanted) const;
    // Turns towards looking along `forward` with z up, by `weight`.
    void turnTowards(const vec3& forward, float weight);
    void show(const Quaternion& orientation, const vec3& position);
    void updateViewClear();
    void placeListener();
    void setOwnCameraFlag(bool on);
    bool readSaved(const char** cursor, const char* end);

    u_Time lastUpdate_ = 0;
    int32_t mode_ = kFirstPerson;
    ModelJoint* cameraJoint_ = nullptr;
    u_RefPtr<qx_Model> target_;
    u_RefPtr<tvx_PlayerController> owner_;
    Quaternion placedOrientation_{0, 0, 0, 1};
    vec3 placedPosition_{0, 0, 0};
    u_Time modeStart_ = 0;
    uint8_t viewClear_ = 0;
    std::string jointName_;
    bool destroyed_ = false;
};
