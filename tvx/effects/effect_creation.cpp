#include "tvx/effects/effect_creation.h"

#include <cmath>

#include "tvx/effects/effect.h"
#include "tvx/effects/effect_bytes.h"
#include "tvx/effects/effect_type.h"
#include "tvx/framework/api_clock.h"
#include "tvx/framework/framework_classes.h"
#include "tvx/framework/object_factory.h"
#include "tvx/framework/game/qx_client.h"
#include "tvx/framework/wire_bytes.h"
#include "tvx/models/model.h"
#include "tvx/models/transform_record.h"
#include "vorn2/runtime.h"
#include "vorn2/wire_object.h"

using namespace effectbytes;

qx_EffectCreation::qx_EffectCreation(qx_EffectType* type, bool makeVersion) : type_(type) {
    batch_.type = u_WeakPtr<qx_EffectType>(type);
    lastTime_ = gameClock().sample();
    if (makeVersion && isBound()) {
        constructObject();
        constructReceivedVersion(this, new qx_EffectCreationVersion(this));
    }
    initialiseRemaining();
}

qx_EffectCreation::qx_EffectCreation(const char** cursor, const char* end, bool fromSave, bool makeVersion)
    : wire_Object(cursor, end, fromSave, makeVersion) {
    lastTime_ = gameClock().sample();
    if (!isBound() || !cursor || !*cursor) return;
    if (!(fromSave ? readSave(cursor, end) : readSpawnBatchNetwork(batch_, cursor, end))) return;
    if (!makeVersion) return;
    if (fromSave) {
        constructSavedVersion(this, new qx_EffectCreationVersion(this, cursor, end));
    } else {
        constructObject();
        constructReceivedVersion(this, new qx_EffectCreationVersion(this, 0.0f, cursor, end));
    }
}

void qx_EffectCreation::initialiseRemaining() {
    qx_EffectType* t = type();
    if (!t) return;
    remaining_ = t->lifeSpan() * 0.001;
    if (t->lifeSpan() >= 0) remaining_ += t->startDelay() * 0.001;
}

int qx_EffectCreation::getTypeId() { return kClassEffectCreation; }

qx_EffectType* qx_EffectCreation::type() const { return type_.isDead() ? nullptr : type_.get(); }

wire_Version* qx_EffectCreation::cloneMainVersion() {
    wire_Version* main = getMainVersion();
    return main ? main->clone() : nullptr;
}

void qx_EffectCreation::constructObject() {
    wire_Object::constructObject();
    remaining_ = 0;
    wire_Object_shouldAge_bool(object(), true);
}

void qx_EffectCreation::destroy() {
    if (!isBound() || wire_Object_isDestroyed_const(object())) return;
    batch_.clear();
    type_.reset();
    wire_Object::destroy();
}

void qx_EffectCreation::ageTo(const u_Time& time) {
    const double seconds = double(u_Time_diff(time, lastTime_)) * gameClock().secondsPerTick;
    if (seconds == 0) return;
    lastTime_ = time;
    wire_Object::ageTo(time);
    if (!wire_Object_isLocal(object())) return;
    remaining_ -= seconds;
    if (remaining_ <= 0) destroy();
}

void qx_EffectCreation::createdFrom(wire_Observer* observer) {
    wire_Object::createdFrom(observer);
    qx_Model* parent = batch_.parent.isDead() ? nullptr : batch_.parent.get();
    qx_EffectType* t = batch_.liveType();
    const bool orphaned = (batch_.unionMask & EffectSpawnEntry::kParent) && !parent;
    if (t && !orphaned) {
        for (EffectSpawnEntry& e : batch_.entries) {
            e.setParent(parent);
            const JointPose frame(e.orientation, e.position, 0, 0, 0);
            if (parent) {
                if (!parent->isDead()) t->spawn(parent, e.joint, frame, false, nullptr, false);
            } else {
                t->spawnAt(frame, false, nullptr, false);
            }
        }
    }
    destroy();
}

const JointPose& qx_EffectCreation::updateFrame() {
    if (!batch_.parent.isDead()) {
        const JointPose f = batch_.parent->getFrame();
        frame_.q = f.q;
        frame_.position = f.position;
    } else {
        batch_.parent.reset();
        if (!batch_.entries.empty()) {
            frame_.position = batch_.entries.front().position;
            frame_.q = batch_.entries.front().orientation;
        }
    }
    return frame_;
}

float qx_EffectCreation::relevanceFrom(const vec3& viewpoint) {
    qx_EffectType* t = batch_.liveType();
    if (!t) return -1.0f;
    const vec3& p = updateFrame().position;
    const double dx = double(p.x) - viewpoint.x, dy = double(p.y) - viewpoint.y, dz = double(p.z) - viewpoint.z;
    const float d = float(std::sqrt(dx * dx + dy * dy + dz * dz));
    return qx_Client::creationRelevance(d, t->lifeSpan(), t->maxCreationDistance(), t->importance(),
                                        float(remaining_));
}

float qx_EffectCreation::getRelevance(wire_Observer* observer, int mode) {
    if (auto* client = dynamic_cast<qx_Client*>(observer)) return client->getCreationRelevance(this, mode);
    return 1.0f;
}

// ---- the creation data

int qx_EffectCreationVersion::fixupCount(wire_Version* source, unsigned forcedGroups) {
    qx_EffectCreation* c = creation();
    return wire_Version::fixupCount(source, forcedGroups) +
           (c && wire_Version_isPrimary(version()) ? spawnBatchNetworkFixups(c->batch()) : 0);
}

int qx_EffectCreationVersion::serializeLength(wire_Version* source, unsigned forcedGroups) {
    qx_EffectCreation* c = creation();
    return wire_Version::serializeLength(source, forcedGroups) +
           (c && wire_Version_isPrimary(version()) ? spawnBatchNetworkLength(c->batch()) : 0);
}

bool qx_EffectCreationVersion::_serializeObject(wire_Version* source, char** cursor, char*** fixups,
                                                wire_Version* second) {
    if (!wire_Version::_serializeObject(source, cursor, fixups, second)) return false;
    if (qx_EffectCreation* c = creation(); c && wire_Version_isPrimary(version()))
        writeSpawnBatchNetwork(c->batch(), cursor, fixups);
    return true;
}

qx_EffectCreation* qx_EffectCreationVersion::creation() const {
    return dynamic_cast<qx_EffectCreation*>(getObject());
}

// ---- the saved record

int qx_EffectCreation::_saveFixupCount() { return wire_Object::_saveFixupCount() + int(batch_.entries.size()) + 3; }

int qx_EffectCreation::_saveSerializeLength() {
    int n = wire_Object::_saveSerializeLength() + varUintSize(std::uint32_t(batch_.entries.size()));
    for (const EffectSpawnEntry& e : batch_.entries) n += e.byteLength();
    return n + 9 + signedVarint32Size(reserved_) + 48;
}

bool qx_EffectCreation::_saveSerialize(char** cursor, char*** fixups) {
    if (!wire_Object::_saveSerialize(cursor, fixups)) return false;
    writeVarUint(cursor, std::uint32_t(batch_.entries.size()));
    for (const EffectSpawnEntry& e : batch_.entries) e.writeBytes(cursor, fixups);
    writeObjectRef(cursor, fixups, batch_.liveType());
    writeObjectRef(cursor, fixups, batch_.parent.isDead() ? nullptr : batch_.parent.get());
    putU8(cursor, batch_.unionMask);
    writeObjectRef(cursor, fixups, type());
    writeSignedVarint32(cursor, reserved_);
    putF64(cursor, double(u_Time_diff(gameClock().sample(), lastTime_)) * gameClock().secondsPerTick);
    putF64(cursor, remaining_);
    auto* bytes = reinterpret_cast<std::uint8_t*>(*cursor);
    writeTransformRecord(TransformRecord{frame_.q, frame_.position}, &bytes);
    *cursor = reinterpret_cast<char*>(bytes);
    return true;
}

bool qx_EffectCreation::readSave(const char** cursor, const char* end) {
    batch_.clear();
    std::uint32_t count = 0;
    if (!readVarUint(cursor, end, count) || count > std::uint32_t((end - *cursor) / EffectSpawnEntry::kFixedBytes))
        return false;
    std::vector<EffectSpawnEntry> entries(count);
    for (EffectSpawnEntry& e : entries)
        if (!e.readBytes(cursor, end)) return false;
    wire_Object* type = nullptr;
    wire_Object* parent = nullptr;
    wire_Object* own = nullptr;
    std::uint8_t mask = 0;
    double since = 0;
    TransformRecord frame;
    if (!readObjectRef(cursor, end, type) || !readObjectRef(cursor, end, parent) || !getU8(cursor, end, mask) ||
        !readObjectRef(cursor, end, own) || !readSignedVarint32(cursor, end, reserved_) ||
        !getF64(cursor, end, since) || !getF64(cursor, end, remaining_))
        return false;
    auto* bytes = reinterpret_cast<const std::uint8_t*>(*cursor);
    if (!readTransformRecord(frame, &bytes, reinterpret_cast<const std::uint8_t*>(end))) return false;
    *cursor = reinterpret_cast<const char*>(bytes);
    // A saved batch larger than a creation sends is cut to what it sends,
    // and its union mask follows the entries kept.
    if (entries.size() > size_t(EffectSpawnBatch::kMaxEntries)) {
        slog("^1Effect creation: %u saved entries, %d kept", count, EffectSpawnBatch::kMaxEntries);
        entries.resize(size_t(EffectSpawnBatch::kMaxEntries));
    }
    batch_.entries = std::move(entries);
    batch_.type = u_WeakPtr<qx_EffectType>(dynamic_cast<qx_EffectType*>(type));
    batch_.parent = u_WeakPtr<qx_Model>(dynamic_cast<qx_Model*>(parent));
    batch_.unionMask = batch_.entries.size() > 1 ? EffectSpawnBatch::kSeveral : 0;
    for (const EffectSpawnEntry& e : batch_.entries) batch_.unionMask |= e.mask;
    type_ = u_WeakPtr<qx_EffectType>(dynamic_cast<qx_EffectType*>(own));
    const double ticks = since * gameClock().ticksPerSecond;
    lastTime_ = gameClock().sample() -
                (std::isfinite(ticks) && std::fabs(ticks) < 4294967296.0 ? u_Time(std::int64_t(ticks)) : 0);
    frame_.q = frame.rotation;
    frame_.position = frame.position;
    return true;
}

wire_Object* createEffectCreationObject(const char** cursor, const char* end, bool fromSave) {
    return createFromStream<qx_EffectCreation>(cursor, end, fromSave);
}
