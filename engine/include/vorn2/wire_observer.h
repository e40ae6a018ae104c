#pragma once
// Observers (one per connection to a peer) and their per-object records for
// the game module. `observer` is the engine pointer that new_wire_Observer
// returned; objects come back as the game's handles. A record is reached
// through the address of its handle cell (wire_Observer_getObserverObject),
// whose content is the engine pointer the wire_ObserverObject_* functions
// take. Buffers are counted idp_Buffer handles: one handed in stays the
// caller's, one handed out carries a reference for the caller.
#include <stdint.h>

#include "vorn2/api.h"
#include "vorn2/idp.h"
#include "vorn2/wire_callbacks.h"
#include "vorn2/wire_refs.h"

// A new observer of the world, with one reference in the born state; null
// when out of memory.
VORN2_API wire_ObserverRef* new_wire_Observer(wire_ObjectFactoryRef* factory, wire_WorldRef* world,
                                              void* handle, const wire_ObserverAPI* table);

// base operations
VORN2_API void wire_Observer_finalize(wire_ObserverRef* observer);
VORN2_API void wire_Observer_beginFrame_double(wire_ObserverRef* observer, double seconds);
VORN2_API void wire_Observer_syncInbound(wire_ObserverRef* observer);
VORN2_API void wire_Observer_doUpdate(wire_ObserverRef* observer);
VORN2_API void wire_Observer_syncOutbound(wire_ObserverRef* observer);
VORN2_API void wire_Observer_endFrame(wire_ObserverRef* observer);
VORN2_API void wire_Observer_onGamePaused(wire_ObserverRef* observer);
VORN2_API void wire_Observer_onGameResumed(wire_ObserverRef* observer);
VORN2_API void wire_Observer_onGameReset(wire_ObserverRef* observer);
VORN2_API bool wire_Observer__processBuffer_uint_uint_pcchar(wire_ObserverRef* observer, unsigned type,
                                                             unsigned length, const char* data);
VORN2_API void wire_Observer__disconnect(wire_ObserverRef* observer);
VORN2_API bool wire_Observer__challenge(wire_ObserverRef* observer);

// connection control
VORN2_API void wire_Observer_connect(wire_ObserverRef* observer);
VORN2_API void wire_Observer_disconnect(wire_ObserverRef* observer);
VORN2_API void wire_Observer_doneSending(wire_ObserverRef* observer);
VORN2_API bool wire_Observer_makeDummyConnection(wire_ObserverRef* observer);
VORN2_API bool wire_Observer_isDummy(wire_ObserverRef* observer);
VORN2_API void wire_Observer_useClientConnectionSequence(wire_ObserverRef* observer);
VORN2_API void wire_Observer_keepAlive(wire_ObserverRef* observer);
VORN2_API bool wire_Observer_isLocal(wire_ObserverRef* observer);
// The id of the process at the other end of a connection over the local
// transport, as the system vouches for it; 0 over any other.
VORN2_API uint32_t wire_Observer_getPeerProcess(wire_ObserverRef* observer);
VORN2_API void wire_Observer_getName_pchar_int(wire_ObserverRef* observer, char* buffer, int size);
VORN2_API unsigned wire_Observer_getStatus_const(wire_ObserverRef* observer);
VORN2_API int wire_Observer_getError(wire_ObserverRef* observer);
VORN2_API void wire_Observer_setError(wire_ObserverRef* observer, unsigned state, int code);
VORN2_API void wire_Observer__validate(wire_ObserverRef* observer);
VORN2_API void wire_Observer__abortConnection_pcchar(wire_ObserverRef* observer, const char* reason);
VORN2_API void wire_Observer__sendPacket_int(wire_ObserverRef* observer, int flags);

// texts
VORN2_API const char* wire_Observer_getGreeting(wire_ObserverRef* observer);
VORN2_API void wire_Observer_setGreeting_pcchar(wire_ObserverRef* observer, const char* text);
VORN2_API const char* wire_Observer_getGoodbye(wire_ObserverRef* observer);
VORN2_API void wire_Observer_setGoodbye_pcchar(wire_ObserverRef* observer, const char* text);
VORN2_API const char* wire_Observer_getAppCode(wire_ObserverRef* observer);
VORN2_API void wire_Observer_setAppCode_pcchar(wire_ObserverRef* observer, const char* text);
VORN2_API const char* wire_Observer_getPeerGreeting(wire_ObserverRef* observer);
VORN2_API void wire_Observer_setPeerGreeting_pcchar(wire_ObserverRef* observer, const char* text);
VORN2_API const char* wire_Observer_getPeerGoodbye(wire_ObserverRef* observer);
VORN2_API void wire_Observer_setPeerGoodbye_pcchar(wire_ObserverRef* observer, const char* text);
VORN2_API const char* wire_Observer_getPeerAppCode(wire_ObserverRef* observer);
VORN2_API void wire_Observer_setPeerAppCode_pcchar(wire_ObserverRef* observer, const char* text);

// rates
VORN2_API void wire_Observer_setBandwidth_int_int(wire_ObserverRef* observer, int outgoing, int incoming);
VORN2_API int wire_Observer_getPeerIncomingBandwidth(wire_ObserverRef* observer);
VORN2_API int wire_Observer_getPeerOutgoingBandwidth(wire_ObserverRef* observer);
VORN2_API void wire_Observer_enableIncomingBandwidthMonitor_bool(wire_ObserverRef* observer, bool on);
VORN2_API void wire_Observer_setPacketSize_int(wire_ObserverRef* observer, int size);
VORN2_API int wire_Observer_getPacketSize(wire_ObserverRef* observer);
VORN2_API void wire_Observer_setPacketRate_int(wire_ObserverRef* observer, int rate);
VORN2_API int wire_Observer_getPacketRate(wire_ObserverRef* observer);
VORN2_API void wire_Observer_enablePingMonitor_bool(wire_ObserverRef* observer, bool on);
VORN2_API void wire_Observer_resetPingMeasurement(wire_ObserverRef* observer);
VORN2_API int wire_Observer_getPingMeasurement(wire_ObserverRef* observer);
VORN2_API void wire_Observer_setLogging_int(wire_ObserverRef* observer, int level);

// game state
VORN2_API void wire_Observer_requestRemotePauseGame(wire_ObserverRef* observer);
VORN2_API void wire_Observer_requestRemoteResumeGame(wire_ObserverRef* observer);
VORN2_API void wire_Observer_requestRemoteResetGame(wire_ObserverRef* observer);
VORN2_API bool wire_Observer_isRemoteGamePaused(wire_ObserverRef* observer);
VORN2_API bool wire_Observer_areCreationsPending(wire_ObserverRef* observer);
VORN2_API bool wire_Observer_isFullySynced(wire_ObserverRef* observer);

// data: buffers are counted; a buffer handed in (by its address) stays the
// caller's; newBuffer and receive hand out the buffer's handle cell with one
// reference for the caller.
VORN2_API void wire_Observer_send(wire_ObserverRef* observer, idp_BufferRef* buffer);
VORN2_API void wire_Observer__send(wire_ObserverRef* observer, idp_BufferRef* buffer);
VORN2_API idp_BufferRef** wire_Observer_newBuffer_const(wire_ObserverRef* observer, int length);
VORN2_API idp_BufferRef** wire_Observer_receive(wire_ObserverRef* observer);

// links
VORN2_API int wire_Observer_getId(wire_ObserverRef* observer);
VORN2_API void* wire_Observer_getWorld(wire_ObserverRef* observer);
VORN2_API void wire_Observer_setObjectFactory(wire_ObserverRef* observer, wire_ObjectFactoryRef* factory);
VORN2_API void* wire_Observer_getObjectFactory(wire_ObserverRef* observer);
VORN2_API wire_ObserverObjectRef** wire_Observer_getObserverObject(wire_ObserverRef* observer,
                                                                   wire_ObjectRef* object);
VORN2_API bool wire_Observer_createdRemotely(wire_ObserverRef* observer, wire_ObjectRef* object);
VORN2_API void wire_Observer_setAckNotify(wire_ObserverRef* observer, wire_ObjectRef* object, bool on);

// per-object records
VORN2_API void* wire_ObserverObject_getObject(wire_ObserverObjectRef* record);
VORN2_API void* wire_ObserverObject_getVersion(wire_ObserverObjectRef* record);
VORN2_API void wire_ObserverObject_getVersions(wire_ObserverObjectRef* record, void** out, int max);
VORN2_API bool wire_ObserverObject_hasVersions(wire_ObserverObjectRef* record);
VORN2_API int wire_ObserverObject_numVersions(wire_ObserverObjectRef* record);
VORN2_API bool wire_ObserverObject_createdRemotely(wire_ObserverObjectRef* record);
VORN2_API bool wire_ObserverObject_isFullySynced(wire_ObserverObjectRef* record);
VORN2_API void wire_ObserverObject_setIsolated(wire_ObserverObjectRef* record, bool on);
VORN2_API bool wire_ObserverObject_isIsolated(wire_ObserverObjectRef* record);
VORN2_API void wire_ObserverObject_setAckNotify(wire_ObserverObjectRef* record, bool on);
VORN2_API void wire_ObserverObject_forceGroups(wire_ObserverObjectRef* record, unsigned groups);
VORN2_API unsigned wire_ObserverObject_getForcedGroups(wire_ObserverObjectRef* record);
