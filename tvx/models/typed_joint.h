#pragma once
// The joints of a model built from a model folder: a model joint that knows
// its model, carries the controls that controllers attach to it, is saved
// with the model and is the script object "Joint". The record's kind code
// chooses what the joint means (a mesh to move, a light, a camera, a sound,
// a start point, a waypoint, a trigger, a map entity).
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "engine/runtime/shared/ref_string.h"
#include "engine/runtime/shared/script_value.h"
#include "tvx/models/model_joint.h"
#include "vorn2/streams.h"

class Light;
class StringTable;
class qx_JointControl;
class qx_Model;
class wire_Object;
class wire_SavedGame;

// One joint record of a model folder's joint tree, read where it lies,
// little-endian. Kind data past the record's end reads as `missing`.
class JointRecord {
public:
    static constexpr int32_t kHeaderSize = 80;

    JointRecord(const uint8_t* bytes, int32_t size) : bytes_(bytes), size_(bytes ? size : 0) {}
    bool isComplete() const { return size_ >= kHeaderSize; }
    int32_t size() const { return size_; }

    int16_t childCount() const { return int16_t(u16(8)); }
    int16_t kind() const { return int16_t(u16(10)); }
    uint32_t flags() const { return uint32_t(i32(12)); }
    uint16_t userValue() const { return u16(16); }
    int16_t nameIndex() const { return int16_t(u16(20, 0xFFFF)); }
    int16_t textIndex() const { return int16_t(u16(22, 0xFFFF)); }
    uint32_t rotationCode() const { return uint32_t(i32(24)); }
    // Rotation by rows, then position.
    void base(float out[12]) const;

    int32_t i32(int32_t offset, int32_t missing = 0) const;
    uint16_t u16(int32_t offset, uint16_t missing = 0) const;

private:
    const uint8_t* bytes_;
    int32_t size_;
};

// What a joint takes from the model type building a model.
struct JointBuild {
    qx_Model* model = nullptr;  // the model being built: the joints' owner
    const StringTable* strings = nullptr;
    // The type's light record of an index, null past them.
    std::function<const Light*(int32_t)> typeLight;
};

class qx_Joint : public ModelJoint, public v_ScriptObject {
public:
    // Record kinds.
    enum Kind : int32_t {
        kPlain = -1,
        kMesh = 0,
        kLight = 1,
        kCamera = 2,
        kSound = 3,
        kStart = 12,
        kPlayerStart = 13,
        kTeleportDest = 14,
        kMonsterStart = 15,
        kWaypoint = 16,
        kTrigger = 17,
        kMapEntity = 20,
        kMeshAlternative = 1026,
    };
    // The priority that ends a collection walk.
    static constexpr int32_t kNoPriority = 0x7FFF;

    qx_Joint(const JointBuild& build, const JointRecord& record);
    ~qx_Joint() override;

    // The joint of the record's kind; null for a record shorter than its
    // fixed part.
    static qx_Joint* create(const JointBuild& build, const JointRecord& record);
    // The sixteen "Joint::" natives and the kinds' own.
    static void registerScriptFunctions();
    // The typed joint of a script object of a joint, else null.
    static qx_Joint* fromScript(v_ScriptObject* object);

    void reset() override;
    CSystem* setParent(CSystem* parent, CSystem* before = nullptr) override;
    void setScaledPose(const ScaledJointPose& pose) final;
    // The same in a model's frame update, which works out its world's frame
    // count once for all its joints: `frame` when the joint is `model`'s.
    void setFramePose(const ScaledJointPose& pose, const qx_Model* model, uint32_t frame) {
        poseFrame_ = int32_t(owner_ == model ? frame : frameCount());
        if (pose.weight == 0.0f) return;
        if (parent_)
            writeScaledPose(pose);
        else
            moveOwner(pose);
    }
    // Asks the cache for what setFramePose touches, ahead of the call: a
    // frame poses thousands of joints that do not stay in the cache.
    // Each field by its own address: the joint need not start a cache line.
    void prefetchPose() const {
        const char* forward = reinterpret_cast<const char*>(&local_.forward);
        __builtin_prefetch(&flags_, 1);
        __builtin_prefetch(&parent_);
        __builtin_prefetch(forward, 1);
        __builtin_prefetch(forward + sizeof local_.forward - 1, 1);
        __builtin_prefetch(&poseFrame_, 1);
        __builtin_prefetch(&owner_);
    }
    void setRigidPose(const JointPose& pose) override;

    virtual void save(wire_SavedGame* saver);
    virtual bool load(wire_SavedGame* loader, int phase);
    virtual bool callMethod(const char* name, int count, v_ScriptValue* args, v_ScriptThread** thread);
    virtual bool getValue(const char* name, v_ScriptValue* result);
    virtual bool setValue(const char* name, v_ScriptValue* value);
    virtual bool isKindOf(const char* typeName) const;

    // ---- controls
    // Null does nothing. A new priority gets its own list; in a list the
    // controls stay grouped by ascending precedence, a new one after those
    // of its precedence.
    void addJointControl(qx_JointControl* control);
    // Destroys the control; false when it is not attached here.
    bool removeJointControl(qx_JointControl* control);
    // Destroys the controls whose controller is gone; their priorities stay.
    void purgeDeadControls();
    // Appends the live controls of the first precedence of priority p from
    // this subtree (destroying dead ones met there) and answers the smallest
    // priority above p in use in the subtree, kNoPriority for none.
    int32_t collectControls(int32_t priority, std::vector<qx_JointControl*>& out);
    // The same over any joint's subtree, typed or not.
    static int32_t collectTree(ModelJoint* joint, int32_t priority, std::vector<qx_JointControl*>& out);
    const std::map<int32_t, std::vector<qx_JointControl*>>& controls() const { return controls_; }

    // ---- fields
    int32_t id() const { return id_; }
    void setId(int32_t id) { id_ = id; }
    // -1 when never posed (a joint posed at frame -1, as a loaded one may
    // be, reads the same: before every frame).
    int32_t poseFrame() const { return poseFrame_ == kNeverPosed ? -1 : poseFrame_; }
    int16_t textIndex() const { return textIndex_; }
    uint16_t userValue() const { return userValue_; }
    void setUserValue(uint16_t value) { userValue_ = value; }
    const RefString& getText() const { return text_; }
    // The live owner, null once it is gone.
    qx_Model* owner() const;
    bool isOwnerDead() const { return owner() == nullptr; }
    void setDriven(bool on);

    // ---- links (waypoint graphs); not owned, may hold null
    // `count` signed 32-bit joint numbers from the stream; a number names a
    // joint of the table (null ones included), others are skipped.
    void readLinks(int32_t count, GenericIORef* stream, const std::vector<qx_Joint*>& table);
    void addLink(qx_Joint* joint) { links_.push_back(joint); }
    // Links to the joints for which `gone` holds become null.
    void dropLinks(bool (*gone)(ModelJoint*));
    int32_t numLinks() const { return int32_t(links_.size()); }
    qx_Joint* getLink(int32_t i) const { return i >= 0 && i < numLinks() ? links_[size_t(i)] : nullptr; }

    // ---- the saved chunk: flags, frame age, user value, local transform
    void encodeSaveChunk(std::vector<uint8_t>& out, uint32_t frameCount) const;
    // False for a chunk too short for its fields; what was applied stays.
    bool applySaveChunk(const uint8_t* data, size_t size, uint32_t frameCount);

    static const v_ScriptObjectTable kScriptTable;

protected:
    // The current frame of the owner's world (0 without one).
    uint32_t frameCount() const;
    // A control leaves its list and the owner's run list, then goes.
    void discardControl(qx_JointControl* control);
    // Pose bookkeeping shared by the overrides: true when the pose is to be
    // applied to the joint itself.
    bool notePose(const JointPose& pose, uint32_t frame);
    // The root's pose moves the model itself.
    void moveOwner(const JointPose& pose);

private:
    std::map<int32_t, std::vector<qx_JointControl*>> controls_;
    int32_t id_ = -1;
    // Apart from every frame a load can place a pose at: a joint posed one
    // frame before a fresh world's first stays posed in the next save.
    static constexpr int32_t kNeverPosed = INT32_MIN;
    int32_t poseFrame_ = kNeverPosed;
    int16_t textIndex_ = -1;
    uint16_t userValue_ = 0;
    RefString text_;
    qx_Model* owner_ = nullptr;  // weakly held
    std::vector<qx_Joint*> links_;
};

class qx_MeshJoint : public qx_Joint {
public:
    qx_MeshJoint(const JointBuild& build, const JointRecord& record);
    void reset() override;
    void applyTransform() override;
    int32_t getJointType() const override { return kMesh; }
    bool isJointType(int32_t code) const override { return code == kMesh || code == kPlain; }
    bool isKindOf(const char* typeName) const override;

    // Driven exactly while there is a geometry.
    void setGeometry(GeometryRef* geometry);
    GeometryRef* geometry() const { return geometry_; }
    int32_t meshIndex() const { return meshIndex_; }

private:
    int32_t meshIndex_;
    GeometryRef* geometry_ = nullptr;
};

// A movable part of the level: hidden until the scene binds its entity.
class qx_MapEntityJoint : public qx_MeshJoint {
public:
    qx_MapEntityJoint(const JointBuild& build, const JointRecord& record);
    ~qx_MapEntityJoint() override;
    void reset() override;
    int32_t getJointType() const override { return kMapEntity; }
    bool isJointType(int32_t code) const override { return code == kMapEntity || code == kMesh || code == kPlain; }
    bool isKindOf(const char* typeName) const override;
    bool callMethod(const char* name, int count, v_ScriptValue* args, v_ScriptThread** thread) override;

    uint16_t mapEntityIndex() const { return mapEntityIndex_; }
    // The entity is held weakly; `script` is its script object.
    void setMapEntity(wire_Object* entity, v_ScriptObject* script);
    // Null once the entity is gone.
    v_ScriptObject* mapEntityScript() const;

private:
    uint16_t mapEntityIndex_;
    wire_Object* mapEntity_ = nullptr;
    v_ScriptObject* mapEntityScript_ = nullptr;
};

class qx_LightJoint : public qx_Joint {
public:
    qx_LightJoint(const JointBuild& build, const JointRecord& record);
    ~qx_LightJoint() override;
    void reset() override;
    void applyTransform() override;
    int32_t getJointType() const override { return kLight; }
    bool isJointType(int32_t code) const override { return code == kLight || code == kPlain; }
    bool isKindOf(const char* typeName) const override;
    Light* light() const { return light_; }

private:
    void dropLight();
    Light* light_ = nullptr;
};

class CameraView;

class qx_CameraJoint : public qx_Joint {
public:
    qx_CameraJoint(const JointBuild& build, const JointRecord& record);
    ~qx_CameraJoint() override;
    void reset() override;
    // The view looks along the joint's +Y, the image's up along its +Z.
    void applyTransform() override;
    int32_t getJointType() const override { return kCamera; }
    bool isJointType(int32_t code) const override { return code == kCamera || code == kPlain; }
    bool isKindOf(const char* typeName) const override;
    float cameraPitch = 0.0f;
    CameraView* view() const { return view_; }

private:
    CameraView* view_;
};

class qx_SoundJoint : public qx_Joint {
public:
    qx_SoundJoint(const JointBuild& build, const JointRecord& record);
    void reset() override;
    void applyTransform() override {}
    // The plain pose; a pose event of a local model asks for sound event - 1.
    void setRigidPose(const JointPose& pose) override;
    int32_t getJointType() const override { return kSound; }
    bool isJointType(int32_t code) const override { return code == kSound || code == kPlain; }
    bool isKindOf(const char* typeName) const override;
    int32_t playingSound = -1;
    int32_t pendingSound = -1;
    bool isLocal() const { return isLocal_; }

private:
    bool isLocal_;
};

class qx_StartJoint : public qx_Joint {
public:
    qx_StartJoint(const JointBuild& build, const JointRecord& record);
    void reset() override;
    int32_t getJointType() const override { return kStart; }
    bool isJointType(int32_t code) const override { return code == kStart || code == kPlain; }
    bool isKindOf(const char* typeName) const override;
    int32_t startValue;
    const RefString& startText() const { return startText_; }
    const RefString& spawnTypeName() const { return spawnTypeName_; }

private:
    RefString startText_;
    RefString spawnTypeName_;
};

class qx_PlayerStartJoint : public qx_StartJoint {
public:
    using qx_StartJoint::qx_StartJoint;
    int32_t getJointType() const override { return kPlayerStart; }
    bool isJointType(int32_t code) const override { return code == kPlayerStart || qx_StartJoint::isJointType(code); }
    bool isKindOf(const char* typeName) const override;
};

class qx_MonsterStartJoint : public qx_StartJoint {
public:
    using qx_StartJoint::qx_StartJoint;
    int32_t getJointType() const override { return kMonsterStart; }
    bool isJointType(int32_t code) const override { return code == kMonsterStart || qx_StartJoint::isJointType(code); }
    bool isKindOf(const char* typeName) const override;
};

class qx_TeleportDestJoint : public qx_Joint {
public:
    qx_TeleportDestJoint(const JointBuild& build, const JointRecord& record);
    void reset() override;
    int32_t getJointType() const override { return kTeleportDest; }
    bool isJointType(int32_t code) const override { return code == kTeleportDest || code == kPlain; }
    int32_t teleportValue;
    int32_t teleportTarget;
};

// A point of the opponents' paths; its text is script code run with the
// joint as its argument.
class qx_WaypointJoint : public qx_Joint {
public:
    qx_WaypointJoint(const JointBuild& build, const JointRecord& record);
    ~qx_WaypointJoint() override;
    int32_t getJointType() const override { return kWaypoint; }
    bool isJointType(int32_t code) const override { return code == kWaypoint || code == kPlain; }
    bool isKindOf(const char* typeName) const override;
    const RefString& waypointName() const { return waypointName_; }
    // The script function of the text; null without one.
    const char* functionName() const { return functionName_; }

private:
    RefString waypointName_;
    const char* functionName_ = nullptr;
    bool holdsScript_ = false;
};

class qx_TriggerJoint : public qx_Joint {
public:
    using qx_Joint::qx_Joint;
    int32_t getJointType() const override { return kTrigger; }
    bool isJointType(int32_t code) const override { return code == kTrigger || code == kPlain; }
    bool isKindOf(const char* typeName) const override;
};
