#include "tvx/models/joint_pose_ops.h"

#include <cmath>
#include <cstring>

#include "tvx/framework/mat3.h"
#include "tvx/framework/wire_bytes.h"

void ScaledJointPose::setScale(const vec3& s) {
    scale = s;
    updateScaledFlag();
}

namespace jointpose {

void fromKey(JointPose& out, uint32_t rotationCode, const AnimKey& key) {
    mat3 rotation;
    rotation.setRotationSequence(rotationCode, EulerSinCos(key.angles.x, key.angles.y, key.angles.z));
    out.q.fromMatrix(rotation);
    out.position = key.position;
    out.weight = 1.0f;
    out.event = key.event;
    out.flags = 3;
}

void fromKey(ScaledJointPose& out, uint32_t rotationCode, const AnimKey& key) {
    fromKey(static_cast<JointPose&>(out), rotationCode, key);
    out.scale = key.scale;
}

void fromMatrix(JointPose& out, const float transform[12]) {
    mat3 rotation;
    std::memcpy(rotation.m, transform, sizeof rotation.m);
    out.q.fromMatrix(rotation);
    out.position = vec3{transform[9], transform[10], transform[11]};
    out.weight = 0;
    out.event = 0;
    out.flags = 0;
}

void slerp(ScaledJointPose& out, const ScaledJointPose& a, float t, const ScaledJointPose& b) {
    slerp(out, a, t, b, arcBetween(a.q, b.q));
}

bool read(JointPose& pose, GenericIORef* stream) {
    char bytes[40];
    int32_t got = 0;
    if (!stream || !GenericOI_read(stream, bytes, 40, &got) || got != 40) return false;
    const char* at = bytes;
    const char* end = bytes + 40;
    float fields[8];
    uint32_t event = 0, flags = 0;
    for (float& field : fields) readFloat(&at, end, field);
    readU32(&at, end, event);
    readU32(&at, end, flags);
    pose.q = Quaternion{fields[0], fields[1], fields[2], fields[3]};
    pose.position = vec3{fields[4], fields[5], fields[6]};
    pose.weight = fields[7];
    pose.event = int32_t(event);
    pose.flags = flags;
    return true;
}

void write(const JointPose& pose, GenericIORef* stream) {
    if (!stream) return;
    char bytes[40];
    char* at = bytes;
    for (const float field : {pose.q.x, pose.q.y, pose.q.z, pose.q.w, pose.position.x, pose.position.y,
                              pose.position.z, pose.weight})
        writeFloat(&at, field);
    writeU32(&at, uint32_t(pose.event));
    writeU32(&at, pose.flags);
    GenericOI_write(stream, bytes, 40);
}

}  // namespace jointpose
