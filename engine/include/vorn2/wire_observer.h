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
#include "vorn2/wire_callbacks.h"

// A new observer of the world, with one reference in the born state; null
// when out of memory.
VORN2_API void* new_wire_Observer(void* factory, void* world, void* handle,
                                  const wire_ObserverAPI* table);

// base operations
VORN2_API void wire_Observer_finalize(void* observer);
VORN2_API void wire_Observer_beginFrame_double(void* observer, double seconds);
VORN2_API void wire_Observer_syncInbound(void* observer);
VORN2_API void wire_Observer_doUpdate(void* observer);
VORN2_API void wire_Observer_syncOutbound(void* observer);
VORN2_API void wire_Observer_endFrame(void* observer);
VORN2_API void wire_Observer_onGamePaused(void* observer);
VORN2_API void wire_Observer_onGameResumed(void* observer);
VORN2_API void wire_Observer_onGameReset(void* observer);
VORN2_API bool wire_Observer__processBuffer_uint_uint_pcchar(void* observer, unsigned type,
                                                             unsigned length, const char* data);
VORN2_API void wire_Observer__disconnect(void* observer);
VORN2_API bool wire_Observer__challenge(void* observer);

// connection control
VORN2_API void wire_Observer_connect(void* observer);
VORN2_API void wire_Observer_disconnect(void* observer);
VORN2_API void wire_Observer_doneSending(void* observer);
VORN2_API bool wire_Observer_makeDummyConnection(void* observer);
VORN2_API bool wire_Observer_isDummy(void* observer);
VORN2_API void wire_Observer_useClientConnectionSequence(void* observer);
VORN2_API void wire_Observer_keepAlive(void* observer);
VORN2_API bool wire_Observer_isLocal(void* observer);
VORN2_API void wire_Observer_getName_pchar_int(void* observer, char* buffer, int size);
VORN2_API unsigned wire_Observer_getStatus_const(void* observer);
VORN2_API int wire_Observer_getError(void* observer);
VORN2_API void wire_Observer_setError(void* observer, unsigned state, int code);
VORN2_API void wire_Observer__validate(void* observer);
VORN2_API void wire_Observer__abortConnection_pcchar(void* observer, const char* reason);
VORN2_API void wire_Observer__sendPacket_int(void* observer, int flags);

// texts
VORN2_API const char* wire_Observer_getGreeting(void* observer);
VORN2_API void wire_Observer_setGreeting_pcchar(void* observer, const char* text);
VORN2_API const char* wire_Observer_getGoodbye(void* observer);
VORN2_API void wire_Observer_setGoodbye_pcchar(void* observer, const char* text);
VORN2_API const char* wire_Observer_getAppCode(void* observer);
VORN2_API void wire_Observer_setAppCode_pcchar(void* observer, const char* text);
VORN2_API const char* wire_Observer_getPeerGreeting(void* observer);
VORN2_API void wire_Observer_setPeerGreeting_pcchar(void* observer, const char* text);
VORN2_API const char* wire_Observer_getPeerGoodbye(void* observer);
VORN2_API void wire_Observer_setPeerGoodbye_pcchar(void* observer, const char* text);
VORN2_API const char* wire_Observer_getPeerAppCode(void* observer);
VORN2_API void wire_Observer_setPeerAppCode_pcchar(void* observer, const char* text);

// rates
VORN2_API void wire_Observer_setBandwidth_int_int(void* observer, int outgoing, int incoming);
VORN2_API int wire_Observer_getPeerIncomingBandwidth(void* observer);
VORN2_API int wire_Observer_getPeerOutgoingBandwidth(void* observer);
VORN2_API void wire_Observer_enableIncomingBandwidthMonitor_bool(void* observer, bool on);
VORN2_API void wire_Observer_setPacketSize_int(void* observer, int size);
VORN2_API int wire_Observer_getPacketSize(void* observer);
VORN2_API void wire_Observer_setPacketRate_int(void* observer, int rate);
VORN2_API int wire_Observer_getPacketRate(void* observer);
VORN2_API void wire_Observer_enablePingMonitor_bool(void* observer, bool on);
VORN2_API void wire_Observer_resetPingMeasurement(void* observer);
VORN2_API int wire_Observer_getPingMeasurement(void* observer);
VORN2_API void wire_Observer_setLogging_int(void* observer, int level);

// game state
VORN2_API void wire_Observer_requestRemotePauseGame(void* observer);
VORN2_API void wire_Observer_requestRemoteResumeGame(void* observer);
VORN2_API void wire_Observer_requestRemoteResetGame(void* observer);
VORN2_API bool wire_Observer_isRemoteGamePaused(void* observer);
VORN2_API bool wire_Observer_areCreationsPending(void* observer);
VORN2_API bool wire_Observer_isFullySynced(void* observer);

// data: buffers are counted; a buffer handed in (by its address) stays the
// caller's; newBuffer and receive hand out the buffer's handle cell with one
// reference for the caller.
VORN2_API void wire_Observer_send(void* observer, void* buffer);
VORN2_API void wire_Observer__send(void* observer, void* buffer);
VORN2_API void* wire_Observer_newBuffer_const(void* observer, int length);
VORN2_API void* wire_Observer_receive(void* observer);

// links
VORN2_API int wire_Observer_getId(void* observer);
VORN2_API void* wire_Observer_getWorld(void* observer);
VORN2_API void wire_Observer_setObjectFactory(void* observer, void* factory);
VORN2_API void* wire_Observer_getObjectFactory(void* observer);
VORN2_API void* wire_Observer_getObserverObject(void* observer, void* object);
VORN2_API bool wire_Observer_createdRemotely(void* observer, void* object);
VORN2_API void wire_Observer_setAckNotify(void* observer, void* object, bool on);

// per-object records
VORN2_API void* wire_ObserverObject_getObject(void* record);
VORN2_API void* wire_ObserverObject_getVersion(void* record);
VORN2_API void wire_ObserverObject_getVersions(void* record, void** out, int max);
VORN2_API bool wire_ObserverObject_hasVersions(void* record);
VORN2_API int wire_ObserverObject_numVersions(void* record);
VORN2_API bool wire_ObserverObject_createdRemotely(void* record);
VORN2_API bool wire_ObserverObject_isFullySynced(void* record);
VORN2_API void wire_ObserverObject_setIsolated(void* record, bool on);
VORN2_API bool wire_ObserverObject_isIsolated(void* record);
VORN2_API void wire_ObserverObject_setAckNotify(void* record, bool on);
VORN2_API void wire_ObserverObject_forceGroups(void* record, unsigned groups);
VORN2_API unsigned wire_ObserverObject_getForcedGroups(void* record);
