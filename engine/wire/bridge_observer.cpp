/*
 * Hands the observer's frame steps, messages and connection events to the game's function table,
 * each with the game's handle as first argument. The bridge adds no order or checks of its own;
 * the engine's order of calls is the one the game sees.
 */
#include "engine/wire/bridge_observer.h"

static_assert(sizeof(wire_ObserverAPI) == 13 * sizeof(void*));

wire_ObserverSubclass::wire_ObserverSubclass(wire_ObjectFactory* factory, wire_World* world,
                                             void* handle, const wire_ObserverAPI* api)
    : wire_Bridged(handle), api_(api), factory_(factory) {
    // The handle, table and factory are set before this body runs, so anything setWorld calls on
    // this object finds them ready.
    setWorld(world);
}

wire_ObserverSubclass::~wire_ObserverSubclass() { api_->destroyGameObject(gameHandle()); }

void wire_ObserverSubclass::finalize() { api_->finalize(gameHandle()); }
void wire_ObserverSubclass::beginFrame(double frameSeconds) {
    api_->beginFrame(gameHandle(), frameSeconds);
}
void wire_ObserverSubclass::syncInbound() { api_->syncInbound(gameHandle()); }
void wire_ObserverSubclass::doUpdate() { api_->doUpdate(gameHandle()); }
void wire_ObserverSubclass::syncOutbound() { api_->syncOutbound(gameHandle()); }
// The elapsed time is dropped because the table's entry takes only the handle.
void wire_ObserverSubclass::endFrame(double) { api_->endFrame(gameHandle()); }
void wire_ObserverSubclass::onGamePaused() { api_->onGamePaused(gameHandle()); }
void wire_ObserverSubclass::onGameResumed() { api_->onGameResumed(gameHandle()); }
void wire_ObserverSubclass::onGameReset() { api_->onGameReset(gameHandle()); }
// The bytes are not copied, and length must fit in an unsigned int.
bool wire_ObserverSubclass::_processBuffer(uint32_t type, size_t length, const uint8_t* data) {
    return api_->_processBuffer(gameHandle(), type, unsigned(length),
                                reinterpret_cast<const char*>(data));
}
void wire_ObserverSubclass::_disconnect() { api_->_disconnect(gameHandle()); }
bool wire_ObserverSubclass::_challenge() { return api_->_challenge(gameHandle()); }
