// A joint in a saved game: one chunk with its flags, the age of its last
// pose, its user value and local transform, then its controls by priority,
// each with its controller and its own record.
#include <bit>
#include <cstring>
#include <map>
#include <vector>

#include "tvx/framework/object_binding.h"
#include "tvx/framework/saved_game.h"
#include "tvx/framework/wire_bytes.h"
#include "tvx/models/controller.h"
#include "tvx/models/joint_control.h"
#include "tvx/models/typed_joint.h"

namespace {

constexpr int kChunkId = 0;
// After the three varints: rotation, position, the orthonormal byte.
constexpr size_t kTransformBytes = 49;

void putFloat(std::vector<uint8_t>& out, float f) {
    const uint32_t bits = std::bit_cast<uint32_t>(f);
    for (int b = 0; b < 4; ++b) out.push_back(uint8_t(bits >> (8 * b)));
}

float takeFloat(const uint8_t*& p) {
    uint32_t bits = 0;
    for (int b = 0; b < 4; ++b) bits |= uint32_t(*p++) << (8 * b);
    return std::bit_cast<float>(bits);
}

void putVarints(std::vector<uint8_t>& out, int32_t flags, int32_t age, uint32_t user) {
    char buffer[16];
    char* cursor = buffer;
    writeSignedVarint32(&cursor, flags);
    writeSignedVarint32(&cursor, age);
    writeVarUint(&cursor, user);
    out.insert(out.end(), buffer, cursor);
}

uint32_t zigzag(int32_t v) { return v >= 0 ? uint32_t(v) << 1 : ~(uint32_t(v) << 1); }
int32_t unzigzag(uint32_t v) { return (v & 1) ? ~int32_t(v >> 1) : int32_t(v >> 1); }

}  // namespace

void qx_Joint::encodeSaveChunk(std::vector<uint8_t>& out, uint32_t frames) const {
    const int32_t age = poseFrame_ == kNeverPosed ? -1 : int32_t(frames - uint32_t(poseFrame_));
    putVarints(out, int32_t(jointFlags_), age, userValue_);
    for (float f : local_.forward.rotation.m) putFloat(out, f);
    const vec3& p = local_.forward.position;
    for (float f : {p.x, p.y, p.z}) putFloat(out, f);
    out.push_back((flags_ & kOrthonormal) ? 1 : 0);
}

bool qx_Joint::applySaveChunk(const uint8_t* data, size_t size, uint32_t frames) {
    const char* cursor = reinterpret_cast<const char*>(data);
    const char* end = cursor + (data ? size : 0);
    int32_t flags = 0, age = 0;
    uint32_t user = 0;
    if (!readSignedVarint32(&cursor, end, flags) || !readSignedVarint32(&cursor, end, age) ||
        !readVarUint(&cursor, end, user) || size_t(end - cursor) < kTransformBytes)
        return false;
    // Hidden as saved: a joint built hidden (a map entity's, until its
    // controller takes it) may have been shown.
    setHidden((flags & int32_t(kHidden)) != 0);
    if (flags & int32_t(kDriven)) setDriven(true);
    poseFrame_ = age == -1 ? kNeverPosed : int32_t(frames - uint32_t(age));
    userValue_ = uint16_t(user);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(cursor);
    Transform local;
    for (float& f : local.rotation.m) f = takeFloat(p);
    local.position.x = takeFloat(p);
    local.position.y = takeFloat(p);
    local.position.z = takeFloat(p);
    setLocal(local, *p != 0);
    return true;
}

void qx_Joint::save(wire_SavedGame* saver) {
    if (!saver) return;
    purgeDeadControls();
    std::vector<uint8_t> chunk;
    encodeSaveChunk(chunk, frameCount());
    wire_GameSaver_beginChunk(saver->saved(), kChunkId);
    saver->write(chunk.data(), int(chunk.size()));
    wire_GameSaver_endChunk(saver->saved(), kChunkId);

    // A controller outside the world is not in the save: its controls
    // could not be made again.
    auto saved = [](const qx_JointControl* c) { return c->controller() && c->controller()->getWorld(); };
    std::map<int32_t, std::vector<qx_JointControl*>> kept;
    for (const auto& [priority, list] : controls_)
        for (qx_JointControl* c : list)
            if (saved(c)) kept[priority].push_back(c);
    wire_GameSaver pointers(*saver);
    writeSavedVarUint(saver, uint32_t(kept.size()));
    for (const auto& [priority, list] : kept) {
        writeSavedVarUint(saver, zigzag(priority));
        writeSavedVarUint(saver, uint32_t(list.size()));
        for (qx_JointControl* c : list) {
            pointers.writePointer(c->controller());
            c->save(saver);
        }
    }
}

bool qx_Joint::load(wire_SavedGame* loader, int phase) {
    if (!loader) return false;
    if (phase == 2) {
        for (auto& [priority, list] : controls_)
            for (qx_JointControl* c : list)
                if (!c->load(loader, 2)) return false;
        return true;
    }
    if (phase != 1) return true;
    char* begin = nullptr;
    const char* end = nullptr;
    if (!wire_GameLoader_readChunk_rpchar_crpchar(loader->saved(), &begin, &end) || !begin || end < begin) return false;
    const bool applied = applySaveChunk(reinterpret_cast<const uint8_t*>(begin), size_t(end - begin), frameCount());
    wire_GameLoader_freeChunk(loader->saved());
    if (!applied) return false;

    wire_GameLoader objects(*loader);
    // A priority is its value and its count of controls, each control a
    // pointer and two varints: 2 and 3 bytes at least.
    uint32_t entries = 0;
    if (!readSavedCount(loader, 2, entries)) return false;
    for (uint32_t e = 0; e < entries; ++e) {
        const int32_t priority = unzigzag(readSavedVarUint(loader));
        uint32_t count = 0;
        if (!readSavedCount(loader, 3, count)) return false;
        for (uint32_t i = 0; i < count; ++i) {
            u_RefPtr<wire_Object> controller = objects.readObjectPointer();
            auto* maker = dynamic_cast<qx_Controller*>(controller.get());
            if (!maker) return false;
            qx_JointControl* control = maker->createJointControl(this);
            if (!control) return false;
            if (!control->load(loader, 1)) {
                delete control;
                return false;
            }
            controls_[priority].push_back(control);
        }
    }
    return true;
}
