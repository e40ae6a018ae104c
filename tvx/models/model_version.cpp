#include "tvx/models/model_version.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "tvx/framework/api_clock.h"
#include "tvx/framework/wire_bytes.h"
#include "tvx/models/model.h"
#include "tvx/models/model_controller.h"
#include "tvx/models/model_type.h"
#include "tvx/models/packed_vector.h"

namespace {

constexpr double kInvPi = 0.3183098861837907;

qx_ModelVersion* as(wire_Version* v) { return static_cast<qx_ModelVersion*>(v); }

bool readVector(vec3& v, const char** cursor, const char* end) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(*cursor);
    if (!readPackedVector(v, &p, reinterpret_cast<const std::uint8_t*>(end))) return false;
    *cursor = reinterpret_cast<const char*>(p);
    return true;
}

void writeVector(const vec3& v, char** cursor) {
    *cursor = reinterpret_cast<char*>(writePackedVector(v, reinterpret_cast<std::uint8_t*>(*cursor)));
}

bool readBytes(void* out, int n, const char** cursor, const char* end) {
    if (*cursor > end || end - *cursor < n) return false;
    if (n > 0) std::memcpy(out, *cursor, size_t(n));
    *cursor += n;
    return true;
}

void writeRawFloats(const vec3& v, char** cursor) {
    for (float f : {v.x, v.y, v.z}) writeFloat(cursor, f);
}

bool readRawFloats(vec3& v, const char** cursor, const char* end) {
    float f[3];
    for (float& c : f)
        if (!readFloat(cursor, end, c)) return false;
    v.set(f[0], f[1], f[2]);
    return true;
}

// The packed bytes of an orientation in its own encoding, then decoded.
bool readOrientation(PackedQuaternion& q, const char** cursor, const char* end) {
    if (!readBytes(q.buffer, q.size(), cursor, end)) return false;
    q.decode();
    return true;
}

void writeOrientation(const PackedQuaternion& q, char** cursor) {
    const int n = q.size();
    std::memcpy(*cursor, q.buffer, size_t(n));
    *cursor += n;
}

double vectorMeasure(const vec3& a, const vec3& b) { return a == b ? 0.0 : double(a.distance(b)) * 0.1; }

double spinMeasure(const vec3& a, const vec3& b) {
    if (a == b) return 0.0;
    const vec3 zero{0, 0, 0};
    if (a == zero || b == zero) return 1.0;
    double c = double(a.dot(b)) / (double(a.length()) * double(b.length()));
    c = c > 1.0 ? 1.0 : c < -1.0 ? -1.0 : c;
    return std::acos(c) * kInvPi;
}

double quaternionMeasure(const Quaternion& a, const Quaternion& b) {
    if (a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w) return 0.0;
    const double dx = double(a.x) - b.x, dy = double(a.y) - b.y, dz = double(a.z) - b.z, dw = double(a.w) - b.w;
    return std::sqrt(dx * dx + dy * dy + dz * dz + dw * dw);
}

}  // namespace

qx_ModelVersion::qx_ModelVersion(qx_Model* model, const TransformRecord* creation) : wire_Version(model) {
    startTimes();
    setEncodings();
    if (creation) {
        position = creation->position;
        orientation.set(creation->rotation);
    } else {
        orientation.set(Quaternion{0, 0, 0, 1});
    }
    initialMotion();
}

qx_ModelVersion::qx_ModelVersion(qx_Model* model, float time, const char** cursor, const char* end)
    : wire_Version(model, time, cursor, end) {
    startTimes();
    setEncodings();
    orientation.set(Quaternion{0, 0, 0, 1});
    initialMotion();
    effectsSuppressed = true;
    readOk = isBound() && readGroups(cursor, end, groupMask(), ~0u);
    effectsSuppressed = false;
    position = basePosition;
    velocity = baseVelocity;
    if (model && model->isAutoface()) {
        applyAutoface();
        baseOrientation = orientation;
    }
}

qx_ModelVersion::qx_ModelVersion(qx_Model* model, const char** cursor, const char* end)
    : wire_Version(model, cursor, end) {
    startTimes();
    orientation.set(Quaternion{0, 0, 0, 1});
    baseOrientation = orientation;
    readOk = isBound() && readSaved(cursor, end);
}

qx_Model* qx_ModelVersion::model() const { return static_cast<qx_Model*>(getObject()); }

void qx_ModelVersion::startTimes() { baseTime = ageTime = gameClock().sample(); }

void qx_ModelVersion::setEncodings() {
    qx_Model* m = model();
    const int kind = m ? m->orientationKind() : qx_Model::kOrientationKind;
    orientation.setEncoding(kind);
    baseOrientation.setEncoding(kind);
}

void qx_ModelVersion::initialMotion() {
    basePosition = position;
    state = kMoving;
    baseOrientation = orientation;
    velocity.setZero();
    previousVelocity.setZero();
    baseVelocity.setZero();
    acceleration.setZero();
    spin.setZero();
    effectsSuppressed = false;
}

double qx_ModelVersion::secondsSince(const u_Time& time) const {
    return double(u_Time_diff(time, baseTime)) * gameClock().secondsPerTick;
}

void qx_ModelVersion::setBasePosition(const vec3& p) {
    basePosition = p;
    baseTime = gameClock().sample();
}
void qx_ModelVersion::setBaseVelocity(const vec3& v) {
    baseVelocity = v;
    baseTime = gameClock().sample();
}
void qx_ModelVersion::setBaseAcceleration(const vec3& a) {
    acceleration = a;
    baseTime = gameClock().sample();
}

void qx_ModelVersion::integrateMotion(const u_Time& time) {
    previousVelocity = velocity;
    const double dt = secondsSince(time);
    velocity.set(float(baseVelocity.x + acceleration.x * dt), float(baseVelocity.y + acceleration.y * dt),
                 float(baseVelocity.z + acceleration.z * dt));
    const double half = 0.5 * dt * dt;
    position.set(float(basePosition.x + baseVelocity.x * dt + acceleration.x * half),
                 float(basePosition.y + baseVelocity.y * dt + acceleration.y * half),
                 float(basePosition.z + baseVelocity.z * dt + acceleration.z * half));
}

void qx_ModelVersion::integrateRotation(const u_Time& time) {
    orientation = baseOrientation;
    if (spin == vec3{0, 0, 0}) return;
    const double omega = spin.length();
    const double dt = secondsSince(time);
    const double h = omega * dt * 0.1 * 0.5;
    const double s = std::sin(h) / omega;
    const Quaternion r{float(spin.x * s), float(spin.y * s), float(spin.z * s), float(std::cos(h))};
    Quaternion turned;
    turned.setProduct(baseOrientation.quaternion, r);
    orientation.set(turned);
}

void qx_ModelVersion::ageTo(const u_Time& time) {
    const std::uint32_t ahead = time - ageTime;
    if (ahead < 1 || ahead > 0xBFFFFFFFu) return;
    const vec3 before = position;
    if (state & kMoving) {
        if (qx_Model* m = model())
            m->integrateMotion(time);
        else
            integrateMotion(time);
    }
    integrateRotation(time);
    qx_Model* m = model();
    if (m && m->isAutoface()) applyAutoface();
    if (m && m->isSynchronized() && position != before) snapToEighth(position);
    ageTime = time;
}

void qx_ModelVersion::applyAutoface() {
    if (velocity.lengthSquared() < 0.0001f) return;
    mat3 r;
    orientation.quaternion.toMatrix(r);
    vec3 x = r.column(0);
    const vec3 y = r.column(1);
    vec3 d = velocity;
    x.normalize();
    d.normalize();
    const double c = d.dot(y);
    if (c > 0.999) return;
    vec3 nx, ny, nz;
    if (c >= -0.999) {
        ny = d;
        nx = d.cross(y);
    } else {
        // Straight backwards: a half turn about the model's up axis keeps a
        // right-handed frame.
        ny = d;
        nx = vec3{-x.x, -x.y, -x.z};
    }
    nz = nx.cross(ny);
    for (vec3* v : {&nx, &ny, &nz})
        if (v->length() > 0) v->normalize();
    mat3 m;
    m.setColumns(nx, ny, nz);
    Quaternion q;
    q.fromMatrix(m);
    orientation.set(q);
}

void qx_ModelVersion::resetMotion() { resetMotionAt(ageTime); }

void qx_ModelVersion::resetMotionAt(const u_Time& time) {
    qx_Model* m = model();
    if ((state & kMoving) && m) m->forceTransformGroups(nullptr);
    baseTime = time;
    basePosition = position;
    baseOrientation = orientation;
    baseVelocity = velocity;
    if (m && m->isSynchronized()) {
        snapToEighth(basePosition);
        snapToEighth(baseVelocity);
    }
}

void qx_ModelVersion::setHidden(bool hidden) {
    state = std::uint8_t(hidden ? state | kHidden : state & ~kHidden);
    qx_Model* m = model();
    if (!m) return;
    // The peers that receive the hiding hear it; a model that arrives
    // hidden makes no sound.
    if (!wire_Version_isLocal(version()) && !effectsSuppressed)
        if (qx_ModelType* t = m->modelType())
            m->givePlaySound(t->sound(hidden ? ModelTypeRecord::kSoundHide : ModelTypeRecord::kSoundUnhide));
    if (qx_ModelController* owner = m->liveOwningController()) owner->onHiddenChanged(hidden);
}

void qx_ModelVersion::setPickupMode(bool on) {
    state = std::uint8_t(on ? state | kPickupDisplay : state & ~kPickupDisplay);
    if (qx_Model* m = model(); m && !wire_Version_isLocal(version())) m->applyPickupSpin(on);
}

void qx_ModelVersion::applyStateByte(std::uint8_t incoming) {
    state = std::uint8_t((state & ~(kGravity | kMoving)) | (incoming & (kGravity | kMoving)));
    qx_Model* m = model();
    if ((state ^ incoming) & kHidden) {
        if (m)
            m->setHidden((incoming & kHidden) != 0);
        else
            setHidden((incoming & kHidden) != 0);
    }
    if ((state ^ incoming) & kPickupDisplay) setPickupMode((incoming & kPickupDisplay) != 0);
    if ((state ^ incoming) & kPickedUp) {
        if (m)
            m->togglePickup();
        else
            state ^= kPickedUp;
    }
    if ((state ^ incoming) & kCollisionMask) {
        state = std::uint8_t((state & ~kCollisionMask) | (incoming & kCollisionMask));
        if (m) m->onCollide();
    }
}

double qx_ModelVersion::diff(wire_Version* other) {
    double weight = wire_Version::diff(other);
    qx_ModelVersion* o = as(other);
    const double measures[5] = {
        vectorMeasure(position, o->position),
        vectorMeasure(velocity, o->velocity),
        quaternionMeasure(baseOrientation.quaternion, o->baseOrientation.quaternion),
        spinMeasure(spin, o->spin),
        double(std::popcount(unsigned(state ^ o->state))),
    };
    unsigned changed = 0;
    for (int g = 0; g < 5; ++g) {
        if (measures[g] > 0) changed |= 1u << g;
        weight += measures[g];
    }
    setGroupMask(groupMask() | changed);
    return weight;
}

int qx_ModelVersion::groupsLength(unsigned groups) const {
    int n = 0;
    if (groups & kGroupPosition) n += packedVectorSize(basePosition);
    if (groups & kGroupVelocity) n += packedVectorSize(baseVelocity) + packedVectorSize(acceleration);
    if (groups & kGroupOrientation) n += baseOrientation.size();
    if (groups & kGroupSpin) n += packedVectorSize(spin);
    if (groups & kGroupState) n += 1;
    return n;
}

void qx_ModelVersion::writeGroups(char** cursor, unsigned groups) const {
    if (groups & kGroupPosition) writeVector(basePosition, cursor);
    if (groups & kGroupVelocity) {
        writeVector(baseVelocity, cursor);
        writeVector(acceleration, cursor);
    }
    if (groups & kGroupOrientation) writeOrientation(baseOrientation, cursor);
    if (groups & kGroupSpin) writeVector(spin, cursor);
    if (groups & kGroupState) *(*cursor)++ = char(state);
}

bool qx_ModelVersion::readGroups(const char** cursor, const char* end, unsigned groups, unsigned accept) {
    vec3 v, a;
    if (groups & kGroupPosition) {
        if (!readVector(v, cursor, end)) return false;
        if ((accept & kGroupPosition) && v != basePosition) setBasePosition(v);
    }
    if (groups & kGroupVelocity) {
        if (!readVector(v, cursor, end) || !readVector(a, cursor, end)) return false;
        if (accept & kGroupVelocity) {
            if (v != baseVelocity) setBaseVelocity(v);
            if (a != acceleration) setBaseAcceleration(a);
        }
    }
    if (groups & kGroupOrientation) {
        PackedQuaternion scratch = baseOrientation;
        if (!readOrientation((accept & kGroupOrientation) ? baseOrientation : scratch, cursor, end)) return false;
    }
    if (groups & kGroupSpin) {
        if (!readVector(v, cursor, end)) return false;
        if (accept & kGroupSpin) spin = v;
    }
    if (groups & kGroupState) {
        if (*cursor >= end) return false;
        const auto incoming = std::uint8_t(*(*cursor)++);
        if ((accept & kGroupState) && incoming != state) applyStateByte(incoming);
    }
    return true;
}

bool qx_ModelVersion::_serializeVersion(wire_Version* source, char** cursor, char*** fixups, wire_Version* second,
                                        unsigned forcedGroups) {
    if (!wire_Version::_serializeVersion(source, cursor, fixups, second, forcedGroups)) return false;
    as(source)->writeGroups(cursor, groupMask() | forcedGroups);
    return true;
}

int qx_ModelVersion::fixupCount(wire_Version* source, unsigned forcedGroups) {
    return wire_Version::fixupCount(source, forcedGroups) + (wire_Version_isPrimary(version()) ? 1 : 0);
}

int qx_ModelVersion::serializeLength(wire_Version* source, unsigned forcedGroups) {
    return wire_Version::serializeLength(source, forcedGroups) + (wire_Version_isPrimary(version()) ? 5 : 0) +
           as(source)->groupsLength(groupMask() | forcedGroups);
}

bool qx_ModelVersion::_serializeObject(wire_Version* source, char** cursor, char*** fixups, wire_Version* second) {
    if (!wire_Version::_serializeObject(source, cursor, fixups, second)) return false;
    qx_Model* m = model();
    writeObjectRef(cursor, fixups, m ? m->type() : nullptr);
    *(*cursor)++ = char(m ? m->modelFlags() : 0);
    return true;
}

bool qx_ModelVersion::unserialize(int first, const char** cursor, const char* end, unsigned groups) {
    if (!wire_Version::unserialize(first, cursor, end, groups)) return false;
    return readGroups(cursor, end, groupMask(), groups);
}

int qx_ModelVersion::_saveFixupCount() { return wire_Version::_saveFixupCount(); }

int qx_ModelVersion::_saveSerializeLength() {
    return wire_Version::_saveSerializeLength() + packedVectorSize(position) + packedVectorSize(basePosition) +
           packedVectorSize(baseVelocity) + packedVectorSize(acceleration) + packedVectorSize(spin) +
           baseOrientation.size() + orientation.size() + 12 + 29;
}

bool qx_ModelVersion::_saveSerialize(char** cursor, char*** fixups) {
    if (!wire_Version::_saveSerialize(cursor, fixups)) return false;
    const u_Time now = gameClock().sample();
    const double spt = gameClock().secondsPerTick;
    writeVector(position, cursor);
    writeVector(basePosition, cursor);
    writeRawFloats(velocity, cursor);
    writeVector(baseVelocity, cursor);
    writeVector(acceleration, cursor);
    writeOrientation(baseOrientation, cursor);
    writeVector(spin, cursor);
    *(*cursor)++ = char(state);
    writeDouble(cursor, double(u_Time_diff(now, baseTime)) * spt);
    writeDouble(cursor, double(u_Time_diff(now, ageTime)) * spt);
    writeRawFloats(previousVelocity, cursor);
    writeOrientation(orientation, cursor);
    return true;
}

bool qx_ModelVersion::readSaved(const char** cursor, const char* end) {
    setEncodings();
    const u_Time now = gameClock().sample();
    const double tps = gameClock().ticksPerSecond;
    // Ages far outside the clock's range would not fit a tick count.
    auto ago = [&](double age) {
        const double ticks = std::round(age * tps);
        return ticks > -2147483648.0 && ticks < 2147483648.0 ? u_Time(now - u_Time(std::int32_t(ticks))) : now;
    };
    double baseAge = 0, currentAge = 0;
    if (!readVector(position, cursor, end) || !readVector(basePosition, cursor, end) ||
        !readRawFloats(velocity, cursor, end) || !readVector(baseVelocity, cursor, end) ||
        !readVector(acceleration, cursor, end) || !readOrientation(baseOrientation, cursor, end) ||
        !readVector(spin, cursor, end))
        return false;
    if (*cursor >= end) return false;
    state = std::uint8_t(*(*cursor)++);
    if (!readDouble(cursor, end, baseAge)) return false;
    baseTime = ago(baseAge);
    if (!readDouble(cursor, end, currentAge)) return false;
    ageTime = ago(currentAge);
    return readRawFloats(previousVelocity, cursor, end) && readOrientation(orientation, cursor, end);
}
