#include "tvx/scene/map_entity.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "tvx/framework/api_clock.h"
#include "tvx/framework/framework_classes.h"
#include "tvx/framework/object_factory.h"
#include "tvx/framework/tools.h"
#include "tvx/framework/wire_bytes.h"
#include "tvx/models/model.h"
#include "tvx/models/script_value_bytes.h"
#include "tvx/models/typed_joint.h"
#include "tvx/scene/collision_map.h"
#include "tvx/scene/model_interaction.h"
#include "vorn2/refcount.h"
#include "vorn2/script.h"
#include "vorn2/wire_object.h"

namespace {

ScriptMethodNames& entityNames() {
    static ScriptMethodNames names("MapEntity");
    return names;
}

// Seconds as a tick count on the game clock, held to what a 32-bit tick
// difference can say (a saved or scripted number may be anything).
int64_t ticksOf(double seconds) {
    const double ticks = seconds * gameClock().ticksPerSecond;
    if (!(ticks == ticks)) return 0;
    return std::llround(std::clamp(ticks, -2147483648.0, 2147483647.0));
}

// Milliseconds from now to the start, four bytes big-endian.
void writeStart(char** cursor, u_Time start) {
    const double seconds = double(u_Time_diff(start, gameClock().sample())) * gameClock().secondsPerTick;
    const int32_t ms = int32_t(std::floor(seconds * 1000.0 + 0.5));
    const uint32_t v = uint32_t(ms);
    for (int k = 3; k >= 0; --k) *(*cursor)++ = char(v >> (8 * k));
}

bool readStart(const char** cursor, const char* end, u_Time& start) {
    if (end - *cursor < 4) return false;
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v = v << 8 | uint8_t(*(*cursor)++);
    start = u_Time(int64_t(gameClock().sample()) + ticksOf(double(int32_t(v)) * 0.001));
    return true;
}

qx_DynamicMapEntityController* entityOf(v_ScriptObject* self) {
    return dynamic_cast<qx_DynamicMapEntityController*>(qx_Controller::fromScriptObject(self));
}

v_ScriptValue* resultOf(v_ScriptThread** thread) { return thread && *thread ? v_ScriptThread_getResult(*thread) : nullptr; }

const char* textOf(const v_ScriptValue& v) { return v.type == v_ScriptValue::String ? v.payload.text : nullptr; }

bool setFrame(v_ScriptObject* self, int count, v_ScriptValue* args, v_ScriptThread**) {
    auto* e = entityOf(self);
    if (!e || count < 2 || args[0].type != v_ScriptValue::Vector || args[1].type != v_ScriptValue::Vector) return false;
    e->setTargetFrame(args[0].payload.v, args[1].payload.v);
    return true;
}
bool setMovementScriptMethod(v_ScriptObject* self, int count, v_ScriptValue* args, v_ScriptThread**) {
    auto* e = entityOf(self);
    if (!e || count < 1 || args[0].type != v_ScriptValue::String) return false;
    const float offset = count > 1 && args[1].type == v_ScriptValue::Number ? args[1].payload.number : 0.0f;
    e->setMovementScript(textOf(args[0]), offset);
    return true;
}
bool getMovementScript(v_ScriptObject* self, int, v_ScriptValue*, v_ScriptThread** thread) {
    auto* e = entityOf(self);
    v_ScriptValue* r = resultOf(thread);
    if (!e || !e->state()) return false;
    if (r) r->setString(e->state()->movementScript.c_str());
    return true;
}
bool setMovementState(v_ScriptObject* self, int count, v_ScriptValue* args, v_ScriptThread**) {
    auto* e = entityOf(self);
    if (!e || count != 1 || !e->state()) return false;
    e->state()->movementState = args[0];
    return true;
}
bool getMovementState(v_ScriptObject* self, int, v_ScriptValue*, v_ScriptThread** thread) {
    auto* e = entityOf(self);
    v_ScriptValue* r = resultOf(thread);
    if (!e || !e->state()) return false;
    if (r) *r = e->state()->movementState;
    return true;
}
// A handler given as anything but a string clears it.
bool setUseHandlerMethod(v_ScriptObject* self, int count, v_ScriptValue* args, v_ScriptThread**) {
    auto* e = entityOf(self);
    if (!e || count != 1) return false;
    e->setUseHandler(textOf(args[0]));
    return true;
}
bool getUseHandler(v_ScriptObject* self, int, v_ScriptValue*, v_ScriptThread** thread) {
    auto* e = entityOf(self);
    if (!e) return false;
    if (v_ScriptValue* r = resultOf(thread)) r->setString(e->useHandler().c_str());
    return true;
}
bool setCollisionHandlerMethod(v_ScriptObject* self, int count, v_ScriptValue* args, v_ScriptThread**) {
    auto* e = entityOf(self);
    if (!e || count != 1) return false;
    e->setCollisionHandler(textOf(args[0]));
    return true;
}
bool getCollisionHandler(v_ScriptObject* self, int, v_ScriptValue*, v_ScriptThread** thread) {
    auto* e = entityOf(self);
    if (!e) return false;
    if (v_ScriptValue* r = resultOf(thread)) r->setString(e->collisionHandler().c_str());
    return true;
}

}  // namespace

// ---- version

qx_DynamicMapEntityControllerVersion::qx_DynamicMapEntityControllerVersion(wire_Object* object)
    : qx_MapEntityControllerVersion(object), movementStart(gameClock().sample()) {}

qx_DynamicMapEntityControllerVersion::qx_DynamicMapEntityControllerVersion(wire_Object* object, float time,
                                                                           const char** cursor, const char* end)
    : qx_MapEntityControllerVersion(object, time, cursor, end), movementStart(gameClock().sample()) {
    damaged = !readFields(cursor, end, ~0u);
}

qx_DynamicMapEntityControllerVersion::qx_DynamicMapEntityControllerVersion(wire_Object* object, const char** cursor,
                                                                           const char* end)
    : qx_MapEntityControllerVersion(object, cursor, end), movementStart(gameClock().sample()) {
    // A saved version holds both groups whatever its group mask.
    damaged = !readFields(cursor, end, ~0u);
}

double qx_DynamicMapEntityControllerVersion::diff(wire_Version* other) {
    double weight = qx_MapEntityControllerVersion::diff(other);
    auto* o = dynamic_cast<qx_DynamicMapEntityControllerVersion*>(other);
    if (!o) return weight;
    const double start =
        std::fabs(double(u_Time_diff(movementStart, o->movementStart)) * gameClock().secondsPerTick) * 100.0;
    const double script = movementScript != o->movementScript ? 1.0 : 0.0;
    unsigned changed = 0;
    if (start > 0) changed |= kGroupStart;
    if (script != 0) changed |= kGroupScript;
    setGroupMask(groupMask() | changed);
    return weight + start + script;
}

int qx_DynamicMapEntityControllerVersion::fieldsLength(unsigned groups) const {
    int n = 0;
    if (groups & kGroupStart) n += 4;
    if (groups & kGroupScript) n += varintStringSize(movementScript) + scriptValueSerializeLength(movementState);
    return n;
}

void qx_DynamicMapEntityControllerVersion::writeFields(char** cursor, unsigned groups) const {
    if (groups & kGroupStart) writeStart(cursor, movementStart);
    if (groups & kGroupScript) {
        writeVarintString(cursor, movementScript);
        auto* at = reinterpret_cast<uint8_t*>(*cursor);
        scriptValueSerialize(movementState, &at);
        *cursor = reinterpret_cast<char*>(at);
    }
}

bool qx_DynamicMapEntityControllerVersion::readFields(const char** cursor, const char* end, unsigned groups) {
    const unsigned present = groupMask() | (groups == ~0u ? (kGroupStart | kGroupScript) : 0u);
    if (present & kGroupStart) {
        u_Time start = 0;
        if (!readStart(cursor, end, start)) return false;
        if (groups & kGroupStart) movementStart = start;
    }
    if (present & kGroupScript) {
        std::string script;
        if (!readVarintString(cursor, end, script)) return false;
        v_ScriptValue value;
        auto* at = reinterpret_cast<const uint8_t*>(*cursor);
        if (!scriptValueUnserialize(value, &at, reinterpret_cast<const uint8_t*>(end))) return false;
        *cursor = reinterpret_cast<const char*>(at);
        if (groups & kGroupScript) {
            movementScript = script;
            movementState = value;
        }
    }
    return true;
}

bool qx_DynamicMapEntityControllerVersion::_serializeVersion(wire_Version* source, char** cursor, char*** fixups,
                                                             wire_Version* second, unsigned forcedGroups) {
    if (!qx_MapEntityControllerVersion::_serializeVersion(source, cursor, fixups, second, forcedGroups)) return false;
    if (auto* s = dynamic_cast<qx_DynamicMapEntityControllerVersion*>(source))
        s->writeFields(cursor, groupMask() | forcedGroups);
    return true;
}

int qx_DynamicMapEntityControllerVersion::serializeLength(wire_Version* source, unsigned forcedGroups) {
    auto* s = dynamic_cast<qx_DynamicMapEntityControllerVersion*>(source);
    return qx_MapEntityControllerVersion::serializeLength(source, forcedGroups) +
           (s ? s->fieldsLength(groupMask() | forcedGroups) : 0);
}

bool qx_DynamicMapEntityControllerVersion::unserialize(int first, const char** cursor, const char* end,
                                                       unsigned groups) {
    if (!qx_MapEntityControllerVersion::unserialize(first, cursor, end, groups)) return false;
    return readFields(cursor, end, groups);
}

int qx_DynamicMapEntityControllerVersion::_saveSerializeLength() {
    return qx_MapEntityControllerVersion::_saveSerializeLength() + fieldsLength(kGroupStart | kGroupScript);
}

bool qx_DynamicMapEntityControllerVersion::_saveSerialize(char** cursor, char*** fixups) {
    if (!qx_MapEntityControllerVersion::_saveSerialize(cursor, fixups)) return false;
    writeFields(cursor, kGroupStart | kGroupScript);
    return true;
}

// ---- the entity

bool qx_DynamicMapEntityController::Frame::operator==(const Frame& o) const {
    return std::memcmp(rotation, o.rotation, sizeof rotation) == 0 && std::memcmp(position, o.position, sizeof position) == 0;
}

qx_DynamicMapEntityController::qx_DynamicMapEntityController(int32_t hullIndex, bool makeVersion)
    : qx_MapEntityController(hullIndex, false), time_(gameClock().sample()) {
    if (makeVersion && isBound()) finishConstruction(new qx_DynamicMapEntityControllerVersion(this), false);
}

qx_DynamicMapEntityController::qx_DynamicMapEntityController(const char** cursor, const char* end, bool fromSave,
                                                             bool makeVersion)
    : qx_MapEntityController(cursor, end, fromSave, false), time_(gameClock().sample()) {
    if (!sectionRead_) return;
    if (fromSave) {
        // Seconds from the entity's time to the clock at saving.
        if (end - *cursor < 8) return;
        uint64_t bits = 0;
        for (int k = 0; k < 8; ++k) bits |= uint64_t(uint8_t(*(*cursor)++)) << (8 * k);
        double seconds;
        std::memcpy(&seconds, &bits, sizeof seconds);
        if (!std::isfinite(seconds)) return;
        time_ = u_Time(int64_t(gameClock().sample()) - ticksOf(seconds));
    }
    if (!makeVersion) return;
    auto* v = fromSave ? new qx_DynamicMapEntityControllerVersion(this, cursor, end)
                       : new qx_DynamicMapEntityControllerVersion(this, 0.0f, cursor, end);
    if (v->damaged) {
        // Nobody holds the version: a reference taken and dropped ends it,
        // and the object without a main version is dropped by the factory.
        u_Refcount_ref(v->engine);
        u_Refcount_deref(v->engine);
        v = nullptr;
    }
    finishConstruction(v, fromSave);
}

int qx_DynamicMapEntityController::getTypeId() { return kClassDynamicMapEntityController; }

void qx_DynamicMapEntityController::constructObject() {
    current_ = target_ = Frame{};
    wire_Object_shouldAge_bool(object(), true);
    qx_MapEntityController::constructObject();
}

qx_DynamicMapEntityController::~qx_DynamicMapEntityController() { releaseMovementThread(); }

void qx_DynamicMapEntityController::releaseMovementThread() {
    if (v_ScriptThread** t = movementThread_) {
        movementThread_ = nullptr;
        u_Refcount_deref(*t);
    }
}

bool qx_DynamicMapEntityController::postLoad(wire_SavedGame* loader, int phase) {
    // The section bound is built again; the movement the game saved stays.
    restoring_ = phase == 1;
    const bool ok = qx_MapEntityController::postLoad(loader, phase);
    restoring_ = false;
    return ok;
}

void qx_DynamicMapEntityController::finalize() {
    if (!isDead() && !wire_Object_isDestroyed_const(object())) destroy();
    releaseMovementThread();
    if (auto* v = state()) v->movementState.reset();
    qx_MapEntityController::finalize();
}

int qx_DynamicMapEntityController::_saveSerializeLength() { return qx_MapEntityController::_saveSerializeLength() + 8; }

bool qx_DynamicMapEntityController::_saveSerialize(char** cursor, char*** fixups) {
    if (!qx_MapEntityController::_saveSerialize(cursor, fixups)) return false;
    const double seconds = double(u_Time_diff(gameClock().sample(), time_)) * gameClock().secondsPerTick;
    uint64_t bits;
    std::memcpy(&bits, &seconds, sizeof bits);
    for (int k = 0; k < 8; ++k) *(*cursor)++ = char(bits >> (8 * k));
    return true;
}

qx_DynamicMapEntityControllerVersion* qx_DynamicMapEntityController::state() {
    return dynamic_cast<qx_DynamicMapEntityControllerVersion*>(getMainVersion());
}

double qx_DynamicMapEntityController::secondsMoving() {
    auto* v = state();
    return v ? double(u_Time_diff(time_, v->movementStart)) * gameClock().secondsPerTick : 0.0;
}

bool qx_DynamicMapEntityController::callOwn(const char* name, int count, v_ScriptValue* args) {
    v_ScriptThread** thread = v_ScriptKernel_newThread();
    if (!thread) return false;
    const bool answered = callMethod(name, count, args, thread);
    // A thread that waits goes on in the kernel, which holds it.
    u_Refcount_deref(*thread);
    return answered;
}

void qx_DynamicMapEntityController::setTargetFrame(const float rotation[4], const float position[3]) {
    std::memcpy(target_.rotation, rotation, sizeof target_.rotation);
    std::memcpy(target_.position, position, sizeof target_.position);
}

void qx_DynamicMapEntityController::setMovementScript(const char* name, float offset) {
    auto* v = state();
    if (!v) return;
    v->movementScript = name ? name : "";
    v->movementStart = u_Time(int64_t(time_) - ticksOf(double(offset)));
    if (v->movementScript.empty()) target_ = Frame{};
}

void qx_DynamicMapEntityController::updateMotion() {
    qx_MapEntityJoint* j = joint();
    if (!j) return;
    auto* v = state();
    if (v && !v->movementScript.empty()) {
        v_ScriptValue t;
        t.setNumber(float(secondsMoving()));
        const std::string script = v->movementScript;
        // The call of a frame before that still waits is ended: each frame
        // calls the script afresh, and no thread is left per frame.
        if (movementThread_ && v_ScriptThread_getState(*movementThread_) == V_SCRIPT_THREAD_WAITING)
            v_ScriptThread_terminate(*movementThread_, V_SCRIPT_THREAD_FINISHED);
        releaseMovementThread();
        movementThread_ = v_ScriptKernel_newThread();
        if (movementThread_) callMethod(script.c_str(), 1, &t, movementThread_);
    }
    if (!(joint() == j) || target_ == current_) return;
    // The joint at the target: its base turned by the target's rotation
    // (not normalised), then placed.
    const float x = target_.rotation[0], y = target_.rotation[1], z = target_.rotation[2], w = target_.rotation[3];
    const float r[9] = {1 - 2 * (y * y + z * z), 2 * (x * y - z * w),     2 * (x * z + y * w),
                        2 * (x * y + z * w),     1 - 2 * (x * x + z * z), 2 * (y * z - x * w),
                        2 * (x * z - y * w),     2 * (y * z + x * w),     1 - 2 * (x * x + y * y)};
    const bool base = x == 0 && y == 0 && z == 0 && w == 0;
    const Transform& b = j->base().forward;
    Transform local;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            float sum = 0;
            for (int k = 0; k < 3; ++k) sum += b.rotation.m[3 * row + k] * (base ? (k == col ? 1.0f : 0.0f) : r[3 * k + col]);
            local.rotation.m[3 * row + col] = sum;
        }
    const float p[3] = {target_.position[0], target_.position[1], target_.position[2]};
    const float bp[3] = {b.position.x, b.position.y, b.position.z};
    float lp[3];
    for (int row = 0; row < 3; ++row)
        lp[row] = b.rotation.m[3 * row] * p[0] + b.rotation.m[3 * row + 1] * p[1] + b.rotation.m[3 * row + 2] * p[2] + bp[row];
    local.position.set(lp[0], lp[1], lp[2]);
    j->setLocal(local, false);
    refreshSectionBound();
    qx_ModelBound* bound = this->bound();
    qx_CollisionMap* map = bound ? bound->hitMesh : nullptr;
    if (map && bound->nonSolid) {
        for (auto& part : map->bounds) {
            for (qx_ModelInteraction* i = part->solid; i; i = i->nextIn(part.get())) i->blocking = false;
            for (qx_ModelInteraction* i = part->nonSolid; i; i = i->nextIn(part.get())) i->blocking = false;
        }
        bound->updateInteractions(false, true);
        bool blocked = false;
        for (auto& part : map->bounds) {
            for (qx_ModelInteraction* i = part->solid; i && !blocked; i = i->nextIn(part.get())) blocked = i->blocking;
            for (qx_ModelInteraction* i = part->nonSolid; i && !blocked; i = i->nextIn(part.get())) blocked = i->blocking;
        }
        if (blocked) {
            // Taken one update later, when the contact is no longer new.
            if (wire_Object_isLocal(object()) && !collisionHandler_.empty()) {
                v_ScriptValue t;
                t.setNumber(float(secondsMoving()));
                const std::string handler = collisionHandler_;
                callOwn(handler.c_str(), 1, &t);
            }
            return;
        }
    }
    current_ = target_;
}

bool qx_DynamicMapEntityController::use(qx_BoundedController* user, int32_t amount, const vec3&) {
    if (!wire_Object_isLocal(object()) || useHandler_.empty()) return false;
    v_ScriptValue args[3];
    args[0].setObject(user ? user->scriptObject() : nullptr);
    args[1].setNumber(float(amount));
    args[2].setNumber(float(secondsMoving()));
    const std::string handler = useHandler_;
    return callOwn(handler.c_str(), 3, args);
}

void qx_DynamicMapEntityController::updateJoints(qx_CollisionMap* map) {
    if (qx_MapEntityJoint* j = joint()) j->updateWorld();
    qx_MapEntityController::updateJoints(map);
}

bool qx_DynamicMapEntityController::isDynamic() {
    qx_MapEntityJoint* j = joint();
    return j && (j->jointFlags() & ModelJoint::kDynamic);
}

void qx_DynamicMapEntityController::setJoint(qx_MapEntityJoint* j) {
    qx_MapEntityController::setJoint(j);
    onJointAttached();
}

void qx_DynamicMapEntityController::onJointAttached() {
    if (restoring_) {
        refreshSectionBound();
        return;
    }
    // A replica keeps the movement its server sent: a door that opened
    // before this peer joined stays open here.
    if (auto* v = state(); v && wire_Object_isLocal(object())) {
        v->movementState.reset();
        v->movementScript.clear();
    }
    qx_MapEntityJoint* j = joint();
    if (!j || !(j->jointFlags() & ModelJoint::kDynamic)) return;
    j->restoreBase();
    char value[256];
    Tools::getTextParam(value, sizeof value, j->name().c_str(), "on_create");
    value[std::strcspn(value, ";")] = '\0';
    // Names at white space and commas, in order.
    for (char* at = value; *at;) {
        at += std::strspn(at, " \t,");
        const size_t n = std::strcspn(at, " \t,");
        if (n == 0) break;
        const std::string name(at, n);
        at += n;
        callOwn(name.c_str(), 0, nullptr);
    }
    refreshSectionBound();
}

// ---- scripts

bool qx_DynamicMapEntityController::callMethod(const char* method, int count, v_ScriptValue* args,
                                               v_ScriptThread** thread) {
    const char* full = entityNames().fullName(method);
    if (full && v_ScriptKernel_callMethod(thread ? *thread : nullptr, this, full, count, args)) return true;
    return qx_MapEntityController::callMethod(method, count, args, thread);
}

bool qx_DynamicMapEntityController::isKindOf(const char* className) {
    return (className && std::string_view(className) == "MapEntity") || qx_MapEntityController::isKindOf(className);
}

void qx_DynamicMapEntityController::registerScriptMethods() {
    v_ScriptObject_registerMethodFunction("MapEntity::setFrame", setFrame);
    v_ScriptObject_registerMethodFunction("MapEntity::setMovementScript", setMovementScriptMethod);
    v_ScriptObject_registerMethodFunction("MapEntity::getMovementScript", getMovementScript);
    v_ScriptObject_registerMethodFunction("MapEntity::setMovementState", setMovementState);
    v_ScriptObject_registerMethodFunction("MapEntity::getMovementState", getMovementState);
    v_ScriptObject_registerMethodFunction("MapEntity::setUseHandler", setUseHandlerMethod);
    v_ScriptObject_registerMethodFunction("MapEntity::getUseHandler", getUseHandler);
    v_ScriptObject_registerMethodFunction("MapEntity::setCollisionHandler", setCollisionHandlerMethod);
    v_ScriptObject_registerMethodFunction("MapEntity::getCollisionHandler", getCollisionHandler);
}

wire_Object* createDynamicMapEntityControllerObject(const char** cursor, const char* end, bool fromSave) {
    return createFromStream<qx_DynamicMapEntityController>(cursor, end, fromSave);
}
