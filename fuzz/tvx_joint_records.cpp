// Joint records and saved joint chunks from arbitrary bytes: each record
// (its size word held to what is left) builds the joint of its kind under
// the one before, which answers its type tests, texts and links; a chunk
// applied to a joint and written again applies to the same transform.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/scene/shared/light.h"
#include "fuzz/tvx_fuzz_streams.h"
#include "tvx/framework/string_table.h"
#include "tvx/models/typed_joint.h"

namespace {

uint32_t wordAt(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static StringTable* strings = [] {
        auto* t = new StringTable;
        for (const char* s : {"root", "grunt", "gate", "float x; x = 1;"}) t->findOrAdd(s);
        return t;
    }();
    static Light light;
    JointBuild build{nullptr, strings, [](int32_t i) { return i == 0 ? &light : nullptr; }};

    std::vector<qx_Joint*> joints;
    size_t at = 0;
    while (size - at >= 4 && joints.size() < 64) {
        const size_t declared = wordAt(data + at);
        const size_t length = declared < 4 ? 4 : declared > size - at ? size - at : declared;
        JointRecord record(data + at, int32_t(length));
        at += length;
        qx_Joint* joint = qx_Joint::create(build, record);
        if (!joint) continue;
        if (!joints.empty()) joint->setParent(joints.back());
        joint->restoreBase();
        if (!joint->isJointType(-1) || !joint->isKindOf("Joint")) std::abort();
        if (joint->getJointType() != -1 && !joint->isJointType(joint->getJointType())) std::abort();
        (void)joint->getText().c_str();
        joint->applyTransform();
        joints.push_back(joint);
    }
    if (joints.empty()) return 0;

    // What is left: links, then a saved chunk.
    GenericIORef* rest = new_ArrayIO(true, 64);
    GenericOI_write(rest, data + at, int32_t(size - at));
    GenericOI_Seek(rest, 0, 0);
    joints.back()->readLinks(int32_t((size - at) / 4), rest, joints);
    delete_GenericIO(rest);
    for (int32_t i = 0; i < joints.back()->numLinks(); ++i) (void)joints.back()->getLink(i);

    qx_Joint* target = joints.front();
    if (target->applySaveChunk(data + at, size - at, 1000)) {
        std::vector<uint8_t> again;
        target->encodeSaveChunk(again, 1000);
        const Transform before = target->local().forward;
        if (!target->applySaveChunk(again.data(), again.size(), 1000)) std::abort();
        if (std::memcmp(&before, &target->local().forward, sizeof before) != 0) std::abort();
    }
    ModelJoint::deleteTree(joints.front());
    return 0;
}
