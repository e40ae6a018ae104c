// Flat exports of observers and of their per-object records. Each export
// named after an overridable operation runs the engine's base behaviour.
#include <new>

#include "engine/wire/bridge_handles.h"
#include "engine/wire/bridge_object.h"
#include "engine/wire/bridge_observer.h"
#include "engine/wire/wire_bandwidth.h"
#include "engine/wire/wire_observer_object.h"
#include "engine/wire/wire_world.h"
#include "vorn2/wire_observer.h"

namespace {

wire_Observer* Obs(void* observer) {
    return static_cast<wire_Observer*>(wire_observerFromEngine(observer));
}
wire_Object* O(void* object) { return static_cast<wire_Object*>(object); }
wire_ObserverObject* R(void* record) { return static_cast<wire_ObserverObject*>(record); }
idp_Buffer* B(void* buffer) { return static_cast<idp_Buffer*>(buffer); }
// The observer's part that is seen through the world's interface.
void* engineOf(wire_Observer* observer) { return static_cast<wire_WorldObserver*>(observer); }

}  // namespace

void* new_wire_Observer(void* factory, void* world, void* handle, const wire_ObserverAPI* table) {
    auto* observer = new (std::nothrow)
        wire_ObserverSubclass(static_cast<wire_ObjectFactory*>(factory),
                              static_cast<wire_World*>(world), handle, table);
    return observer ? engineOf(observer) : nullptr;
}

// ---- base operations
void wire_Observer_finalize(void* o) { Obs(o)->wire_Observer::finalize(); }
void wire_Observer_beginFrame_double(void* o, double seconds) {
    Obs(o)->wire_Observer::beginFrame(seconds);
}
void wire_Observer_syncInbound(void* o) { Obs(o)->wire_Observer::syncInbound(); }
void wire_Observer_doUpdate(void* o) { Obs(o)->wire_Observer::doUpdate(); }
void wire_Observer_syncOutbound(void* o) { Obs(o)->wire_Observer::syncOutbound(); }
void wire_Observer_endFrame(void* o) {
    wire_World* world = Obs(o)->getWorld();
    Obs(o)->wire_Observer::endFrame(world ? world->getElapsedApp() : 0.0);
}
void wire_Observer_onGamePaused(void* o) { Obs(o)->wire_Observer::onGamePaused(); }
void wire_Observer_onGameResumed(void* o) { Obs(o)->wire_Observer::onGameResumed(); }
void wire_Observer_onGameReset(void* o) { Obs(o)->wire_Observer::onGameReset(); }
bool wire_Observer__processBuffer_uint_uint_pcchar(void* o, unsigned type, unsigned length,
                                                   const char* data) {
    return Obs(o)->wire_Observer::_processBuffer(type, length,
                                                 reinterpret_cast<const uint8_t*>(data));
}
void wire_Observer__disconnect(void* o) { Obs(o)->wire_Observer::_disconnect(); }
bool wire_Observer__challenge(void* o) { return Obs(o)->wire_Observer::_challenge(); }

// ---- connection control
void wire_Observer_connect(void* o) { Obs(o)->connect(); }
void wire_Observer_disconnect(void* o) { Obs(o)->disconnect(); }
void wire_Observer_doneSending(void* o) { Obs(o)->doneSending(); }
bool wire_Observer_makeDummyConnection(void* o) { return Obs(o)->makeDummyConnection(); }
bool wire_Observer_isDummy(void* o) { return Obs(o)->isDummy(); }
void wire_Observer_useClientConnectionSequence(void* o) { Obs(o)->useClientConnectionSequence(); }
void wire_Observer_keepAlive(void* o) { Obs(o)->keepAlive(); }
bool wire_Observer_isLocal(void* o) { return Obs(o)->isLocal(); }
void wire_Observer_getName_pchar_int(void* o, char* buffer, int size) {
    Obs(o)->getName(buffer, size);
}
unsigned wire_Observer_getStatus_const(void* o) { return Obs(o)->status(); }
int wire_Observer_getError(void* o) { return Obs(o)->getError(); }
void wire_Observer_setError(void* o, unsigned state, int code) { Obs(o)->setError(state, code); }
void wire_Observer__validate(void* o) { Obs(o)->_validate(); }
void wire_Observer__abortConnection_pcchar(void* o, const char* reason) {
    Obs(o)->_abortConnection(reason);
}
void wire_Observer__sendPacket_int(void* o, int flags) { Obs(o)->_sendPacket(flags); }

// ---- texts
const char* wire_Observer_getGreeting(void* o) { return Obs(o)->getGreeting(); }
void wire_Observer_setGreeting_pcchar(void* o, const char* text) { Obs(o)->setGreeting(text); }
const char* wire_Observer_getGoodbye(void* o) { return Obs(o)->getGoodbye(); }
void wire_Observer_setGoodbye_pcchar(void* o, const char* text) { Obs(o)->setGoodbye(text); }
const char* wire_Observer_getAppCode(void* o) { return Obs(o)->getAppCode(); }
void wire_Observer_setAppCode_pcchar(void* o, const char* text) { Obs(o)->setAppCode(text); }
const char* wire_Observer_getPeerGreeting(void* o) { return Obs(o)->getPeerGreeting(); }
void wire_Observer_setPeerGreeting_pcchar(void* o, const char* text) {
    Obs(o)->setPeerGreeting(text);
}
const char* wire_Observer_getPeerGoodbye(void* o) { return Obs(o)->getPeerGoodbye(); }
void wire_Observer_setPeerGoodbye_pcchar(void* o, const char* text) {
    Obs(o)->setPeerGoodbye(text);
}
const char* wire_Observer_getPeerAppCode(void* o) { return Obs(o)->getPeerAppCode(); }
void wire_Observer_setPeerAppCode_pcchar(void* o, const char* text) {
    Obs(o)->setPeerAppCode(text);
}

// ---- rates
void wire_Observer_setBandwidth_int_int(void* o, int outgoing, int incoming) {
    Obs(o)->setBandwidth(outgoing, incoming);
}
int wire_Observer_getPeerIncomingBandwidth(void* o) { return Obs(o)->getPeerIncomingBandwidth(); }
int wire_Observer_getPeerOutgoingBandwidth(void* o) { return Obs(o)->getPeerOutgoingBandwidth(); }
void wire_Observer_enableIncomingBandwidthMonitor_bool(void* o, bool on) {
    Obs(o)->enableIncomingBandwidthMonitor(on);
}
void wire_Observer_setPacketSize_int(void*, int size) { wire_Bandwidth::setPacketSize(size); }
int wire_Observer_getPacketSize(void*) { return wire_Bandwidth::getPacketSize(); }
void wire_Observer_setPacketRate_int(void*, int rate) { wire_Bandwidth::setPacketRate(rate); }
int wire_Observer_getPacketRate(void*) { return wire_Bandwidth::getPacketRate(); }
void wire_Observer_enablePingMonitor_bool(void* o, bool on) { Obs(o)->enablePingMonitor(on); }
void wire_Observer_resetPingMeasurement(void* o) { Obs(o)->resetPingMeasurement(); }
int wire_Observer_getPingMeasurement(void* o) { return Obs(o)->getPingMeasurement(); }
void wire_Observer_setLogging_int(void* o, int level) { Obs(o)->setLogging(level); }

// ---- game state
void wire_Observer_requestRemotePauseGame(void* o) { Obs(o)->requestRemotePauseGame(); }
void wire_Observer_requestRemoteResumeGame(void* o) { Obs(o)->requestRemoteResumeGame(); }
void wire_Observer_requestRemoteResetGame(void* o) { Obs(o)->requestRemoteResetGame(); }
bool wire_Observer_isRemoteGamePaused(void* o) { return Obs(o)->isRemoteGamePaused(); }
bool wire_Observer_areCreationsPending(void* o) { return Obs(o)->areCreationsPending(); }
bool wire_Observer_isFullySynced(void* o) { return Obs(o)->isFullySynced(); }

// ---- data: buffers are counted; a buffer handed in stays the caller's.
// Buffers go out as their handle cells, coming back in as their addresses.
void wire_Observer_send(void* o, void* buffer) { Obs(o)->send(idp_Ref<idp_Buffer>::share(B(buffer))); }
void wire_Observer__send(void* o, void* buffer) {
    Obs(o)->_send(idp_Ref<idp_Buffer>::share(B(buffer)));
}
void* wire_Observer_newBuffer_const(void* o, int length) {
    return idp_handOut(Obs(o)->newBuffer(length));
}
void* wire_Observer_receive(void* o) { return idp_handOut(Obs(o)->receive()); }

// ---- links
int wire_Observer_getId(void* o) { return Obs(o)->getId(); }
void* wire_Observer_getWorld(void* o) { return wire_gameHandle(Obs(o)->getWorld()); }
void wire_Observer_setObjectFactory(void* o, void* factory) {
    if (auto* bridged = dynamic_cast<wire_ObserverSubclass*>(Obs(o)))
        bridged->setObjectFactory(static_cast<wire_ObjectFactory*>(factory));
}
// The game's handle of the factory, as the game gave it.
void* wire_Observer_getObjectFactory(void* o) {
    auto* factory = dynamic_cast<wire_ObjectFactorySubclass*>(Obs(o)->objectFactory());
    return factory ? factory->gameHandle() : nullptr;
}
void* wire_Observer_getObserverObject(void* o, void* object) {
    wire_ObserverObject* record = Obs(o)->getObserverObject(O(object));
    return record ? &record->handleCell : nullptr;
}
bool wire_Observer_createdRemotely(void* o, void* object) {
    return Obs(o)->createdRemotely(O(object));
}
void wire_Observer_setAckNotify(void* o, void* object, bool on) {
    Obs(o)->setAckNotify(O(object), on);
}

// ---- per-object records
void* wire_ObserverObject_getObject(void* r) { return wire_gameHandle(R(r)->getObject()); }
void* wire_ObserverObject_getVersion(void* r) { return wire_gameHandle(R(r)->getVersion()); }
void wire_ObserverObject_getVersions(void* r, void** out, int max) {
    if (!out || max <= 0) return;
    std::vector<wire_Version*> versions(size_t(max), nullptr);
    int n = R(r)->getVersions(versions.data(), max);
    for (int i = 0; i < n && i < max; ++i) out[i] = wire_gameHandle(versions[size_t(i)]);
}
bool wire_ObserverObject_hasVersions(void* r) { return R(r)->hasVersions(); }
int wire_ObserverObject_numVersions(void* r) { return R(r)->numVersions(); }
bool wire_ObserverObject_createdRemotely(void* r) { return R(r)->createdRemotely(); }
bool wire_ObserverObject_isFullySynced(void* r) { return R(r)->isFullySynced(); }
void wire_ObserverObject_setIsolated(void* r, bool on) { R(r)->setIsolated(on); }
bool wire_ObserverObject_isIsolated(void* r) { return R(r)->isIsolated(); }
void wire_ObserverObject_setAckNotify(void* r, bool on) { R(r)->setAckNotify(on); }
void wire_ObserverObject_forceGroups(void* r, unsigned groups) { R(r)->forceGroups(groups); }
unsigned wire_ObserverObject_getForcedGroups(void* r) { return R(r)->getForcedGroups(); }
