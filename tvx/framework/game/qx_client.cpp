#include "tvx/framework/game/qx_client.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tvx/effects/effect_creation.h"
#include "tvx/framework/control_message.h"
#include "tvx/framework/object_binding.h"
#include "tvx/framework/object_factory.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/models/model.h"
#include "vorn2/idp.h"
#include "vorn2/refcount.h"

namespace {

float distanceBetween(const vec3& a, const vec3& b) {
    const double dx = double(a.x) - b.x, dy = double(a.y) - b.y, dz = double(a.z) - b.z;
    return float(std::sqrt(dx * dx + dy * dy + dz * dz));
}

// The position of a model's main version; false for anything else.
bool modelPosition(wire_Object* object, vec3& out) {
    auto* model = dynamic_cast<qx_Model*>(object);
    if (!model || !model->state()) return false;
    out = model->state()->position;
    return true;
}

wire_ObjectFactory* factoryFor(wire_World* world) { return world ? world->createObjectFactory() : nullptr; }

}  // namespace

qx_Client::qx_Client(wire_World* world) : qx_Client(world, factoryFor(world)) {}

qx_Client::qx_Client(wire_World* world, wire_ObjectFactory* factory) : wire_Observer(factory, world), factory_(factory) {}

qx_Client::~qx_Client() {
    if (engine) wire_Observer_setObjectFactory(observer(), nullptr);
    delete factory_;
}

void qx_Client::finalize() {
    if (ownObject_) ownObject_->destroy();
    ownObject_.reset();
    wire_Observer::finalize();
}

void qx_Client::onGameReset() {
    ownObject_.reset();
    scene_.reset();
    wire_Observer::onGameReset();
}

void qx_Client::syncOutbound() { wire_Observer::syncOutbound(); }

bool qx_Client::getViewpoint(JointPose& pose) {
    auto* model = dynamic_cast<qx_Model*>(ownObject_.get());
    if (!model || !model->state()) return false;
    pose = model->getFrame();
    return true;
}

float qx_Client::getRelevance(wire_Object* object, int) {
    JointPose view;
    if (!getViewpoint(view) || !object || object->isDead()) return 1.0f;
    if (object == ownObject_.get()) return 8.0f;
    vec3 position;
    if (!modelPosition(object, position)) return 1.0f;
    return distanceRelevance(distanceBetween(position, view.position));
}

float qx_Client::getCreationRelevance(qx_EffectCreation* creation, int mode) {
    JointPose view;
    if (!creation || mode != 0 || !getViewpoint(view)) return 1.0f;
    return creation->relevanceFrom(view.position);
}

float qx_Client::getPointRelevance(const vec3& point) {
    vec3 position;
    if (!modelPosition(ownObject_.get(), position)) return 1.0f;
    return 1.0f / std::max(distanceBetween(position, point), 0.25f);
}

float qx_Client::getObjectWeight(wire_Object* object) {
    return object && object == ownObject_.get() ? 3.0f : 1.0f;
}

float qx_Client::distanceRelevance(float distance) { return 40.0f / std::max(distance, 40.0f); }

float qx_Client::creationRelevance(float distance, int durationMs, int range, float factor,
                                   float remainingSeconds) {
    // The ramp divides by the duration: a creation without one is offered
    // until its time has run out.
    if (durationMs > 0 && remainingSeconds / (double(durationMs) * 0.001) < double(0.8f)) return -1.0f;
    if (durationMs == 0 && remainingSeconds < 0.0f) return -1.0f;
    if (range > 0 && distance >= float(range)) return -1.0f;
    return distanceRelevance(distance) * factor;
}

void qx_Client::sendControlMessage(unsigned code, const char* name, int a, int b) {
    if (!engine) return;
    uint32_t n = name ? uint32_t(std::strlen(name)) : 0;
    idp_BufferRef** cell = wire_Observer_newBuffer_const(observer(), int(kControlHeaderSize + n));
    idp_BufferRef* buffer = cell ? *cell : nullptr;
    if (!buffer) return;
    idp_Buffer_setType(buffer, int(code));
    writeControlMessage(static_cast<char*>(idp_Buffer_getData(buffer)), a, b, name, n);
    wire_Observer__send(observer(), buffer);
    u_Refcount_deref(buffer);
}

bool qx_Client::_processBuffer(unsigned type, unsigned length, const char* data) {
    if (!isControlCode(type)) return wire_Observer::_processBuffer(type, length, data);
    ControlMessage message;
    if (!readControlMessage(length, data, message)) return false;
    if (auto* game = dynamic_cast<qx_Game*>(getWorld()))
        game->handleControlMessage(this, type, message.name.c_str(), message.a, message.b);
    return true;
}
