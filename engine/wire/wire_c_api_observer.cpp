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
wire_Object* O(void* object) { return fromRef<wire_Object>(object); }
wire_ObserverObject* R(void* record) { return static_cast<wire_ObserverObject*>(record); }
idp_Buffer* B(void* buffer) { return static_cast<idp_Buffer*>(buffer); }
// The observer's part that is seen through the world's interface.
void* engineOf(wire_Observer* observer) { return static_cast<wire_WorldObserver*>(observer); }

}  // namespace

wire_ObserverRef* new_wire_Observer(wire_ObjectFactoryRef* factory, wire_WorldRef* world, void* handle,
                                    const wire_ObserverAPI* table) {
    auto* observer = new (std::nothrow) wire_ObserverSubclass(fromRef<wire_ObjectFactory>(factory),
                                                              fromRef<wire_World>(world), handle, table);
    return observer ? toRef<wire_ObserverRef>(engineOf(observer)) : nullptr;
}

// ---- base operations
void wire_Observer_finalize(wire_ObserverRef* o) { Obs(o)->wire_Observer::finalize(); }
void wire_Observer_beginFrame_double(wire_ObserverRef* o, double seconds) {
    Obs(o)->wire_Observer::beginFrame(seconds);
}
void wire_Observer_syncInbound(wire_ObserverRef* o) { Obs(o)->wire_Observer::syncInbound(); }
void wire_Observer_doUpdate(wire_ObserverRef* o) { Obs(o)->wire_Observer::doUpdate(); }
void wire_Observer_syncOutbound(wire_ObserverRef* o) { Obs(o)->wire_Observer::syncOutbound(); }
void wire_Observer_endFrame(wire_ObserverRef* o) {
    wire_World* world = Obs(o)->getWorld();
    Obs(o)->wire_Observer::endFrame(world ? world->getElapsedApp() : 0.0);
}
void wire_Observer_onGamePaused(wire_ObserverRef* o) { Obs(o)->wire_Observer::onGamePaused(); }
void wire_Observer_onGameResumed(wire_ObserverRef* o) { Obs(o)->wire_Observer::onGameResumed(); }
void wire_Observer_onGameReset(wire_ObserverRef* o) { Obs(o)->wire_Observer::onGameReset(); }
bool wire_Observer__processBuffer_uint_uint_pcchar(wire_ObserverRef* o, unsigned type, unsigned length,
                                                   const char* data) {
    return Obs(o)->wire_Observer::_processBuffer(type, length,
                                                 reinterpret_cast<const uint8_t*>(data));
}
void wire_Observer__disconnect(wire_ObserverRef* o) { Obs(o)->wire_Observer::_disconnect(); }
bool wire_Observer__challenge(wire_ObserverRef* o) { return Obs(o)->wire_Observer::_challenge(); }

// ---- connection control
void wire_Observer_connect(wire_ObserverRef* o) { Obs(o)->connect(); }
void wire_Observer_disconnect(wire_ObserverRef* o) { Obs(o)->disconnect(); }
void wire_Observer_doneSending(wire_ObserverRef* o) { Obs(o)->doneSending(); }
bool wire_Observer_makeDummyConnection(wire_ObserverRef* o) { return Obs(o)->makeDummyConnection(); }
bool wire_Observer_isDummy(wire_ObserverRef* o) { return Obs(o)->isDummy(); }
void wire_Observer_useClientConnectionSequence(wire_ObserverRef* o) { Obs(o)->useClientConnectionSequence(); }
void wire_Observer_keepAlive(wire_ObserverRef* o) { Obs(o)->keepAlive(); }
bool wire_Observer_isLocal(wire_ObserverRef* o) { return Obs(o)->isLocal(); }
uint32_t wire_Observer_getPeerProcess(wire_ObserverRef* o) { return o ? Obs(o)->peerProcess() : 0; }
void wire_Observer_getName_pchar_int(wire_ObserverRef* o, char* buffer, int size) {
    Obs(o)->getName(buffer, size);
}
unsigned wire_Observer_getStatus_const(wire_ObserverRef* o) { return Obs(o)->status(); }
int wire_Observer_getError(wire_ObserverRef* o) { return Obs(o)->getError(); }
void wire_Observer_setError(wire_ObserverRef* o, unsigned state, int code) { Obs(o)->setError(state, code); }
void wire_Observer__validate(wire_ObserverRef* o) { Obs(o)->_validate(); }
void wire_Observer__abortConnection_pcchar(wire_ObserverRef* o, const char* reason) {
    Obs(o)->_abortConnection(reason);
}
void wire_Observer__sendPacket_int(wire_ObserverRef* o, int flags) { Obs(o)->_sendPacket(flags); }

// ---- texts
const char* wire_Observer_getGreeting(wire_ObserverRef* o) { return Obs(o)->getGreeting(); }
void wire_Observer_setGreeting_pcchar(wire_ObserverRef* o, const char* text) { Obs(o)->setGreeting(text); }
const char* wire_Observer_getGoodbye(wire_ObserverRef* o) { return Obs(o)->getGoodbye(); }
void wire_Observer_setGoodbye_pcchar(wire_ObserverRef* o, const char* text) { Obs(o)->setGoodbye(text); }
const char* wire_Observer_getAppCode(wire_ObserverRef* o) { return Obs(o)->getAppCode(); }
void wire_Observer_setAppCode_pcchar(wire_ObserverRef* o, const char* text) { Obs(o)->setAppCode(text); }
const char* wire_Observer_getPeerGreeting(wire_ObserverRef* o) { return Obs(o)->getPeerGreeting(); }
void wire_Observer_setPeerGreeting_pcchar(wire_ObserverRef* o, const char* text) {
    Obs(o)->setPeerGreeting(text);
}
const char* wire_Observer_getPeerGoodbye(wire_ObserverRef* o) { return Obs(o)->getPeerGoodbye(); }
void wire_Observer_setPeerGoodbye_pcchar(wire_ObserverRef* o, const char* text) {
    Obs(o)->setPeerGoodbye(text);
}
const char* wire_Observer_getPeerAppCode(wire_ObserverRef* o) { return Obs(o)->getPeerAppCode(); }
void wire_Observer_setPeerAppCode_pcchar(wire_ObserverRef* o, const char* text) {
    Obs(o)->setPeerAppCode(text);
}

// ---- rates
void wire_Observer_setBandwidth_int_int(wire_ObserverRef* o, int outgoing, int incoming) {
    Obs(o)->setBandwidth(outgoing, incoming);
}
int wire_Observer_getPeerIncomingBandwidth(wire_ObserverRef* o) { return Obs(o)->getPeerIncomingBandwidth(); }
int wire_Observer_getPeerOutgoingBandwidth(wire_ObserverRef* o) { return Obs(o)->getPeerOutgoingBandwidth(); }
void wire_Observer_enableIncomingBandwidthMonitor_bool(wire_ObserverRef* o, bool on) {
    Obs(o)->enableIncomingBandwidthMonitor(on);
}
void wire_Observer_setPacketSize_int(wire_ObserverRef*, int size) { wire_Bandwidth::setPacketSize(size); }
int wire_Observer_getPacketSize(wire_ObserverRef*) { return wire_Bandwidth::getPacketSize(); }
void wire_Observer_setPacketRate_int(wire_ObserverRef*, int rate) { wire_Bandwidth::setPacketRate(rate); }
int wire_Observer_getPacketRate(wire_ObserverRef*) { return wire_Bandwidth::getPacketRate(); }
void wire_Observer_enablePingMonitor_bool(wire_ObserverRef* o, bool on) { Obs(o)->enablePingMonitor(on); }
void wire_Observer_resetPingMeasurement(wire_ObserverRef* o) { Obs(o)->resetPingMeasurement(); }
int wire_Observer_getPingMeasurement(wire_ObserverRef* o) { return Obs(o)->getPingMeasurement(); }
void wire_Observer_setLogging_int(wire_ObserverRef* o, int level) { Obs(o)->setLogging(level); }

// ---- game state
void wire_Observer_requestRemotePauseGame(wire_ObserverRef* o) { Obs(o)->requestRemotePauseGame(); }
void wire_Observer_requestRemoteResumeGame(wire_ObserverRef* o) { Obs(o)->requestRemoteResumeGame(); }
void wire_Observer_requestRemoteResetGame(wire_ObserverRef* o) { Obs(o)->requestRemoteResetGame(); }
bool wire_Observer_isRemoteGamePaused(wire_ObserverRef* o) { return Obs(o)->isRemoteGamePaused(); }
bool wire_Observer_areCreationsPending(wire_ObserverRef* o) { return Obs(o)->areCreationsPending(); }
bool wire_Observer_isFullySynced(wire_ObserverRef* o) { return Obs(o)->isFullySynced(); }

// ---- data: buffers are counted; a buffer handed in stays the caller's.
// Buffers go out as their handle cells, coming back in as their addresses.
void wire_Observer_send(wire_ObserverRef* o, idp_BufferRef* buffer) {
    Obs(o)->send(idp_Ref<idp_Buffer>::share(B(buffer)));
}
void wire_Observer__send(wire_ObserverRef* o, idp_BufferRef* buffer) {
    Obs(o)->_send(idp_Ref<idp_Buffer>::share(B(buffer)));
}
idp_BufferRef** wire_Observer_newBuffer_const(wire_ObserverRef* o, int length) {
    return static_cast<idp_BufferRef**>(idp_handOut(Obs(o)->newBuffer(length)));
}
idp_BufferRef** wire_Observer_receive(wire_ObserverRef* o) {
    return static_cast<idp_BufferRef**>(idp_handOut(Obs(o)->receive()));
}

// ---- links
int wire_Observer_getId(wire_ObserverRef* o) { return Obs(o)->getId(); }
void* wire_Observer_getWorld(wire_ObserverRef* o) { return wire_gameHandle(Obs(o)->getWorld()); }
void wire_Observer_setObjectFactory(wire_ObserverRef* o, wire_ObjectFactoryRef* factory) {
    if (auto* bridged = dynamic_cast<wire_ObserverSubclass*>(Obs(o)))
        bridged->setObjectFactory(fromRef<wire_ObjectFactory>(factory));
}
// The game's handle of the factory, as the game gave it.
void* wire_Observer_getObjectFactory(wire_ObserverRef* o) {
    auto* factory = dynamic_cast<wire_ObjectFactorySubclass*>(Obs(o)->objectFactory());
    return factory ? factory->gameHandle() : nullptr;
}
wire_ObserverObjectRef** wire_Observer_getObserverObject(wire_ObserverRef* o, wire_ObjectRef* object) {
    wire_ObserverObject* record = Obs(o)->getObserverObject(O(object));
    return record ? reinterpret_cast<wire_ObserverObjectRef**>(&record->handleCell) : nullptr;
}
bool wire_Observer_createdRemotely(wire_ObserverRef* o, wire_ObjectRef* object) {
    return Obs(o)->createdRemotely(O(object));
}
void wire_Observer_setAckNotify(wire_ObserverRef* o, wire_ObjectRef* object, bool on) {
    Obs(o)->setAckNotify(O(object), on);
}

// ---- per-object records
void* wire_ObserverObject_getObject(wire_ObserverObjectRef* r) { return wire_gameHandle(R(r)->getObject()); }
void* wire_ObserverObject_getVersion(wire_ObserverObjectRef* r) {
    return wire_gameHandle(R(r)->getVersion());
}
void wire_ObserverObject_getVersions(wire_ObserverObjectRef* r, void** out, int max) {
    if (!out || max <= 0) return;
    std::vector<wire_Version*> versions(size_t(max), nullptr);
    int n = R(r)->getVersions(versions.data(), max);
    for (int i = 0; i < n && i < max; ++i) out[i] = wire_gameHandle(versions[size_t(i)]);
}
bool wire_ObserverObject_hasVersions(wire_ObserverObjectRef* r) { return R(r)->hasVersions(); }
int wire_ObserverObject_numVersions(wire_ObserverObjectRef* r) { return R(r)->numVersions(); }
bool wire_ObserverObject_createdRemotely(wire_ObserverObjectRef* r) { return R(r)->createdRemotely(); }
bool wire_ObserverObject_isFullySynced(wire_ObserverObjectRef* r) { return R(r)->isFullySynced(); }
void wire_ObserverObject_setIsolated(wire_ObserverObjectRef* r, bool on) { R(r)->setIsolated(on); }
bool wire_ObserverObject_isIsolated(wire_ObserverObjectRef* r) { return R(r)->isIsolated(); }
void wire_ObserverObject_setAckNotify(wire_ObserverObjectRef* r, bool on) { R(r)->setAckNotify(on); }
void wire_ObserverObject_forceGroups(wire_ObserverObjectRef* r, unsigned groups) {
    R(r)->forceGroups(groups);
}
unsigned wire_ObserverObject_getForcedGroups(wire_ObserverObjectRef* r) { return R(r)->getForcedGroups(); }
