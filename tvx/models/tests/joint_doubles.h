#pragma once
// What the joint and posing tests share: a world with a model type, joint
// records assembled byte by byte as a model folder holds them, joint trees
// read from those bytes, and a controller that attaches controls of chosen
// priority, precedence and pose.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tvx/framework/tests/binding_doubles.h"
#include "tvx/framework/tests/constructed_world.h"
#include "tvx/models/joint_control.h"
#include "tvx/models/model.h"
#include "tvx/models/typed_joint.h"
#include "vorn2/refcount.h"
#include "vorn2/wire_world.h"

// One joint record: the fixed 80 bytes, then 32-bit kind data words.
struct JointSpec {
    explicit JointSpec(int16_t k, std::vector<int32_t> words = {}) : kind(k), data(std::move(words)) {}
    JointSpec& withChildren(int16_t n) { return children = n, *this; }
    JointSpec& withUser(uint16_t v) { return user = v, *this; }
    JointSpec& withName(int16_t i) { return name = i, *this; }
    JointSpec& withText(int16_t i) { return text = i, *this; }

    int16_t kind = -1;
    int16_t children = 0;
    uint32_t flags = 1;
    uint16_t user = 0;
    int16_t name = -1;
    int16_t text = -1;
    float base[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    std::vector<int32_t> data;
};

inline void putLE(std::vector<uint8_t>& out, size_t at, uint32_t v, int bytes) {
    for (int b = 0; b < bytes; ++b) out[at + size_t(b)] = uint8_t(v >> (8 * b));
}

inline std::vector<uint8_t> jointRecord(const JointSpec& s) {
    std::vector<uint8_t> r(80 + 4 * s.data.size(), 0);
    putLE(r, 0, uint32_t(r.size()), 4);
    putLE(r, 8, uint16_t(s.children), 2);
    putLE(r, 10, uint16_t(s.kind), 2);
    putLE(r, 12, s.flags, 4);
    putLE(r, 16, s.user, 2);
    putLE(r, 20, uint16_t(s.name), 2);
    putLE(r, 22, uint16_t(s.text), 2);
    putLE(r, 24, 0xB181, 4);
    for (int i = 0; i < 12; ++i) {
        uint32_t bits;
        std::memcpy(&bits, &s.base[i], 4);
        putLE(r, size_t(28 + 4 * i), bits, 4);
    }
    for (size_t i = 0; i < s.data.size(); ++i) putLE(r, 80 + 4 * i, uint32_t(s.data[i]), 4);
    return r;
}

// A joint tree's records in pre-order, each with its child count set.
inline std::vector<uint8_t> jointFile(const std::vector<JointSpec>& preOrder) {
    std::vector<uint8_t> out;
    for (const JointSpec& s : preOrder) {
        std::vector<uint8_t> r = jointRecord(s);
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}

// Reads the records of `bytes` in pre-order into joints under `parent`;
// `all` collects every joint built, in record order.
inline qx_Joint* readJointTree(const JointBuild& build, const std::vector<uint8_t>& bytes, size_t& at,
                               qx_Joint* parent, std::vector<qx_Joint*>& all) {
    if (at + 4 > bytes.size()) return nullptr;
    const uint32_t size = uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
                          uint32_t(bytes[at + 3]) << 24;
    JointRecord record(bytes.data() + at, int32_t(size));
    at += size;
    qx_Joint* joint = qx_Joint::create(build, record);
    all.push_back(joint);
    if (joint) {
        joint->setId(int32_t(all.size()) - 1);
        if (parent) joint->setParent(parent);
        joint->restoreBase();
    }
    for (int16_t c = 0; c < record.childCount(); ++c) readJointTree(build, bytes, at, joint, all);
    return joint;
}

// A world holding a model type and models of it.
struct JointWorld : ConstructedWorld {
    JointWorld() {
        type = u_RefPtr<Probe>::adopt(new Probe("a model type"));
    }
    ~JointWorld() {
        for (auto& m : models) m->destroy();
        models.clear();
        for (auto& c : controllers) c->destroy();
        controllers.clear();
        type->destroy();
        type.reset();
    }
    qx_Model* model() {
        models.push_back(u_RefPtr<qx_Model>::adopt(new qx_Model(type.get(), false, nullptr, true)));
        return models.back().get();
    }
    Probe* probe(const char* kind) {
        controllers.push_back(u_RefPtr<Probe>::adopt(new Probe(kind)));
        return controllers.back().get();
    }
    u_RefPtr<Probe> type;
    std::vector<u_RefPtr<qx_Model>> models;
    std::vector<u_RefPtr<Probe>> controllers;
};

// A control that gives a fixed pose and notes its applications and its end.
class FixedControl : public qx_JointControl {
public:
    FixedControl(wire_Object* controller, qx_Joint* joint, int32_t priority, int32_t precedence, JointPose pose,
                 std::vector<std::string>* log = nullptr, std::string label = "")
        : qx_JointControl(controller, joint), pose_(pose), log_(log), label_(std::move(label)) {
        setPriority(priority);
        setPrecedence(precedence);
    }
    ~FixedControl() override { note("~" + label_); }
    void apply(qx_Joint*, qx_ModelVersion*, const u_Time&, ScaledJointPose& out) override {
        note(label_);
        static_cast<JointPose&>(out) = pose_;
    }

private:
    void note(const std::string& what) {
        if (log_) log_->push_back(what);
    }
    JointPose pose_;
    std::vector<std::string>* log_;
    std::string label_;
};

inline JointPose poseAt(const Quaternion& q, const vec3& p, float weight) { return JointPose(q, p, weight, 0, 0); }
