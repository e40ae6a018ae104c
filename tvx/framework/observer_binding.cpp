/*
 * Connects a game-side observer with its engine counterpart in both directions. The engine calls
 * the entries of kTable with the cell given at construction; an entry recovers the object and
 * calls a virtual method, so an override in a derived class runs. The base versions of those
 * methods call the engine's export for the same step. An override that still wants the engine's
 * behaviour therefore has to call the base method.
 */
#include "tvx/framework/observer_binding.h"

#include "tvx/framework/object_binding.h"
#include "tvx/framework/object_factory.h"
#include "tvx/framework/observer_object.h"
#include "tvx/framework/world_binding.h"
#include "vorn2/runtime.h"

struct ObserverEntries {
    static wire_Observer* o(void* cell) { return fromCell<wire_Observer>(cell); }

    // The virtual destructor makes this delete the derived connection as a whole; the handle is
    // dead afterwards.
    static void destroyGameObject(void* h) { delete o(h); }
    static void finalize(void* h) { o(h)->finalize(); }
    static void beginFrame(void* h, double seconds) { o(h)->beginFrame(seconds); }
    static void syncInbound(void* h) { o(h)->syncInbound(); }
    static void doUpdate(void* h) { o(h)->doUpdate(); }
    static void syncOutbound(void* h) { o(h)->syncOutbound(); }
    static void endFrame(void* h) { o(h)->endFrame(); }
    static void onGamePaused(void* h) { o(h)->onGamePaused(); }
    static void onGameResumed(void* h) { o(h)->onGameResumed(); }
    static void onGameReset(void* h) { o(h)->onGameReset(); }
    static bool processBuffer(void* h, unsigned type, unsigned length, const char* data) {
        return o(h)->_processBuffer(type, length, data);
    }
    static void disconnect(void* h) { o(h)->_disconnect(); }
    static bool challenge(void* h) { return o(h)->_challenge(); }
};

// The entries are matched to the table's fields by position. Several share a signature, so
// swapping two of them would still compile and send the engine's call to the wrong method.
const wire_ObserverAPI wire_Observer::kTable = {
    ObserverEntries::destroyGameObject,
    ObserverEntries::finalize,
    ObserverEntries::beginFrame,
    ObserverEntries::syncInbound,
    ObserverEntries::doUpdate,
    ObserverEntries::syncOutbound,
    ObserverEntries::endFrame,
    ObserverEntries::onGamePaused,
    ObserverEntries::onGameResumed,
    ObserverEntries::onGameReset,
    ObserverEntries::processBuffer,
    ObserverEntries::disconnect,
    ObserverEntries::challenge,
};

wire_Observer::wire_Observer(wire_ObjectFactory* factory, wire_World* world) {
    engine = new_wire_Observer(factory ? factory->factory() : nullptr, engineOf<wire_WorldRef>(world), cell(),
                               &kTable);
    // Construction does not throw on failure, so callers have to ask isBound() before they use the
    // observer.
    if (!engine) slog("^1wire_Observer: the engine could not make it");
}

wire_Observer::~wire_Observer() = default;

// These base methods pass observer() on without asking isBound(); that check belongs to the
// caller.
void wire_Observer::beginFrame(double seconds) { wire_Observer_beginFrame_double(observer(), seconds); }
void wire_Observer::syncInbound() { wire_Observer_syncInbound(observer()); }
void wire_Observer::doUpdate() { wire_Observer_doUpdate(observer()); }
void wire_Observer::syncOutbound() { wire_Observer_syncOutbound(observer()); }
void wire_Observer::endFrame() { wire_Observer_endFrame(observer()); }
void wire_Observer::onGamePaused() { wire_Observer_onGamePaused(observer()); }
void wire_Observer::onGameResumed() { wire_Observer_onGameResumed(observer()); }
void wire_Observer::onGameReset() { wire_Observer_onGameReset(observer()); }
void wire_Observer::finalize() { wire_Observer_finalize(observer()); }
bool wire_Observer::_processBuffer(unsigned type, unsigned length, const char* data) {
    return wire_Observer__processBuffer_uint_uint_pcchar(observer(), type, length, data);
}
void wire_Observer::_disconnect() { wire_Observer__disconnect(observer()); }
bool wire_Observer::_challenge() { return wire_Observer__challenge(observer()); }

void wire_Observer::setObjectFactory(wire_ObjectFactory* factory) {
    wire_Observer_setObjectFactory(observer(), factory ? factory->factory() : nullptr);
}
// The factory's constructor registers its plain address with the engine rather than a cell, hence
// the direct cast here where getWorld uses fromCell.
wire_ObjectFactory* wire_Observer::getObjectFactory() const {
    return static_cast<wire_ObjectFactory*>(wire_Observer_getObjectFactory(observer()));
}
wire_World* wire_Observer::getWorld() const { return fromCell<wire_World>(wire_Observer_getWorld(observer())); }
bool wire_Observer::createdRemotely(u_RefPtr<wire_Object> object) {
    return wire_Observer_createdRemotely(observer(), engineOf<wire_ObjectRef>(object.get()));
}
void wire_Observer::setAckNotify(u_RefPtr<wire_Object> object, bool on) {
    wire_Observer_setAckNotify(observer(), engineOf<wire_ObjectRef>(object.get()), on);
}
// The engine returns a cell, and the holder built from it takes its own reference, which the
// caller's copy then keeps.
wire_ObserverObject wire_Observer::getObserverObject(u_RefPtr<wire_Object> object) {
    return wire_ObserverObject(wire_Observer_getObserverObject(observer(), engineOf<wire_ObjectRef>(object.get())));
}
