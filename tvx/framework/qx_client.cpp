/*
 * Ties one peer's observer to its own object factory, rates objects and effects by relevance, and
 * packs or unpacks control messages around the base class's buffer handling. Incoming control
 * messages end at the game object; other buffers go to the base class.
 */
#include "tvx/framework/qx_client.h"

#include <algorithm>
#include <cstring>

#include "tvx/framework/control_message.h"
#include "tvx/framework/object_binding.h"
#include "tvx/framework/object_factory.h"
#include "tvx/framework/qx_game.h"
#include "vorn2/idp.h"
#include "vorn2/refcount.h"

namespace {

wire_ObjectFactory* factoryFor(wire_World* world) { return world ? world->createObjectFactory() : nullptr; }

}  // namespace

qx_Client::qx_Client(wire_World* world) : qx_Client(world, factoryFor(world)) {}

// Taking the factory as a parameter lets the same pointer reach the base class and factory_, which
// is initialised only after the base.
qx_Client::qx_Client(wire_World* world, wire_ObjectFactory* factory) : wire_Observer(factory, world), factory_(factory) {}

qx_Client::~qx_Client() {
    // Detaches the factory before it is deleted, so the observer is not left pointing at freed
    // memory.
    if (engine) wire_Observer_setObjectFactory(observer(), nullptr);
    delete factory_;
}

void qx_Client::finalize() {
    // Unlike a game reset, which only lets go of the reference, the end of the connection also
    // destroys the peer's object.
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

float qx_Client::getObjectWeight(wire_Object* object) {
    return object && object == ownObject_.get() ? 3.0f : 1.0f;
}

// The lower bound of 40 caps the result at 1 and rules out division by zero; 80 units give 0.5.
float qx_Client::distanceRelevance(float distance) { return 40.0f / std::max(distance, 40.0f); }

float qx_Client::creationRelevance(float distance, int durationMs, int range, float factor,
                                   float remainingSeconds) {
    // The ramp divides by the duration: a creation without one has none.
    if (durationMs > 0 && remainingSeconds / (double(durationMs) * 0.001) < 0.8) return -1.0f;
    // The range itself is already outside. Within it, 80 units and a factor of 2 give 0.5 * 2 = 1.
    if (range > 0 && distance >= float(range)) return -1.0f;
    return distanceRelevance(distance) * factor;
}

void qx_Client::sendControlMessage(unsigned code, const char* name, int a, int b) {
    if (!engine) return;
    // The length leaves out the terminating NUL, and a null name is sent as length 0.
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
    // The name pointer is valid only during this call, since message is a local. In a world that
    // is not a qx_Game the message is dropped but still counts as processed.
    if (auto* game = dynamic_cast<qx_Game*>(getWorld()))
        game->handleControlMessage(this, type, message.name.c_str(), message.a, message.b);
    return true;
}
