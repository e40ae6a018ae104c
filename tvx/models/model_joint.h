#pragma once
// A node of a model's skeleton: a coordinate system with the rest pose it
// was loaded with (its base), a name, the rotation order of its animation
// angles and a word of joint flags. Animations move joints by poses.
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/runtime/shared/ref_string.h"
#include "tvx/framework/quaternion.h"
#include "tvx/framework/transform.h"
#include "tvx/models/csystem.h"
#include "tvx/models/joint_pose_ops.h"
#include "vorn2/geometry.h"

class ModelJoint : public CSystem {
public:
    // Joint flags.
    static constexpr uint32_t kDynamic = 0x1;
    static constexpr uint32_t kHidden = 0x2;
    static constexpr uint32_t kFlag2 = 0x4;
    static constexpr uint32_t kCastsShadows = 0x20;
    static constexpr uint32_t kDisabled = 0x40;
    static constexpr uint32_t kDriven = 0x400;
    static constexpr uint32_t kLoadMark = 0x1000;
    static constexpr uint32_t kModelOwnsLight = 0x10000;
    // X by angle 0, then Y by angle 1, then Z by angle 2.
    static constexpr uint32_t kDefaultRotationCode = 0xB181;

    ModelJoint();
    // From a joint record: its flag word (the driven bit cleared), rotation
    // code and base transform (3x3 rotation by rows, then position). The
    // local transform stays the identity until `restoreBase`. A singular
    // base rotation gets the identity as its reverse.
    ModelJoint(uint32_t flags, uint32_t rotationCode, const float base[12]);
    // From an angle record: the rotation the code builds from the angles,
    // its columns scaled, and the position.
    ModelJoint(uint32_t flags, uint32_t rotationCode, const vec3& angles, const vec3& scale, const vec3& position);
    ~ModelJoint() override;
    // How many joints were ever deleted: a joint found earlier lives on
    // while this stays the same, so a caller may keep what it found.
    static uint64_t deletions() { return deletions_; }

    void reset() override;
    virtual void applyTransform() {}
    virtual void setLocalFromPair(const TransformPair& pair) { setLocalPair(pair, false); }
    virtual void setScaledPose(const ScaledJointPose& pose);
    // What ModelJoint's setScaledPose does, inline for the frame's pose
    // write: an unscaled pose is rigid, its reverse the transpose.
    void writeScaledPose(const ScaledJointPose& pose) {
        mat3 r;
        pose.q.toMatrix(r);
        const float* m = r.m;
        const float sx = pose.scale.x, sy = pose.scale.y, sz = pose.scale.z;
        const mat3 scaled{{m[0] * sx, m[1] * sy, m[2] * sz, m[3] * sx, m[4] * sy, m[5] * sz, m[6] * sx, m[7] * sy,
                           m[8] * sz}};
        if (pose.flags & ScaledJointPose::kScaled)
            setLocal(Transform{scaled, pose.position}, false);
        else
            setLocalRigid(scaled, pose.position);
    }
    virtual void setRigidPose(const JointPose& pose);
    virtual void getLocalPair(TransformPair& out) const { out = local(); }
    // Rotation and position of the local transform, weight 1, event 0; the
    // flag word is left as it was.
    virtual void getPose(JointPose& out);
    virtual int32_t getJointType() const { return -1; }
    virtual bool isJointType(int32_t code) const { return code == -1; }
    virtual const RefString& setName(const char* text);
    virtual void captureBase();
    virtual void restoreBase() { setLocalFromPair(base_); }
    virtual void setDynamic(bool on) { setFlag(kDynamic, on); }
    virtual void setHidden(bool on) { setFlag(kHidden, on); }
    virtual void setDisabled(bool on) { setFlag(kDisabled, on); }
    virtual void setFlag2(bool on) { setFlag(kFlag2, on); }
    virtual void setCastsShadows(bool on) { setFlag(kCastsShadows, on); }

    void resetBase();
    // applyTransform on this joint, then on each child's subtree in order.
    void applyTransformTree();
    // Pre-order, this joint first; names compared byte for byte.
    ModelJoint* findByName(const char* text);
    ModelJoint* findByName(const RefString& text) { return findByName(text.c_str()); }
    int32_t collectByName(std::vector<ModelJoint*>& out, const char* text);
    int32_t collectByType(std::vector<ModelJoint*>& out, int32_t code);
    // A world transform (quaternion and position) in this joint's frame.
    void worldToLocalPose(JointPose& out, const Quaternion& rotation, const vec3& position);
    // Removes (detaches and deletes) every child subtree the predicate
    // empties; true when this joint, a child without children of its own
    // left, should go too. A root never goes.
    bool pruneTree(const std::function<bool(ModelJoint*)>& predicate);
    // Detaches and deletes the whole tree below and with the root.
    static void deleteTree(ModelJoint* root);
    static bool isLoadMarked(ModelJoint* joint) { return joint && (joint->jointFlags_ & kLoadMark); }

    const RefString& name() const { return name_; }
    uint32_t jointFlags() const { return jointFlags_; }
    void setJointFlags(uint32_t flags) { jointFlags_ = flags; }
    uint32_t rotationCode() const { return rotationCode_; }
    void setRotationCode(uint32_t code) { rotationCode_ = code; }
    const TransformPair& base() const { return base_; }

protected:
    void setFlag(uint32_t bit, bool on) { jointFlags_ = on ? jointFlags_ | bit : jointFlags_ & ~bit; }

    uint32_t rotationCode_ = kDefaultRotationCode;
    TransformPair base_;
    RefString name_;
    uint32_t jointFlags_ = kDynamic;

private:
    void setBase(const Transform& forward);

    static inline uint64_t deletions_ = 0;
};

// The plain joint that moves (or, hidden, hides) one mesh geometry.
class ModelMeshJoint : public ModelJoint {
public:
    // Driven when the geometry is not null.
    explicit ModelMeshJoint(GeometryRef* geometry);
    ModelMeshJoint(GeometryRef* geometry, uint32_t flags, uint32_t rotationCode, const float base[12]);

    void applyTransform() override;
    int32_t getJointType() const override { return 0; }
    bool isJointType(int32_t code) const override { return code == 0 || code == -1; }
    GeometryRef* geometry() const { return geometry_; }

private:
    GeometryRef* geometry_;
};
