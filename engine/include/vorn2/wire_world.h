#pragma once
// The replicated world for the game module. `world` is the engine pointer
// that new_wire_World returned; objects and observers are passed as engine
// pointers and come back as the game's handles (null for none). An export
// named after an overridable operation runs the engine's base behaviour.
#include <stdint.h>

#include "vorn2/api.h"
#include "vorn2/clock.h"
#include "vorn2/wire_callbacks.h"
#include "vorn2/wire_refs.h"

// The parsed address record that the game hands over ("vorn2demo://x@udp::
// *:27777"): seven text parts in this order, each null when absent. The
// game's record may hold more after them; the engine reads only these.
typedef struct wire_AddressRecord {
    const char* scheme;
    const char* user;
    const char* transport;
    const char* address;
    const char* path;
    const char* fragment;
    const char* query;
} wire_AddressRecord;

// A new world with one reference in the born state; null when out of memory.
VORN2_API wire_WorldRef* new_wire_World(void* handle, const wire_WorldAPI* table);

VORN2_API bool wire_World_construct(wire_WorldRef* world);
VORN2_API void wire_World_destroy(wire_WorldRef* world);
VORN2_API bool wire_World_preConstruct(wire_WorldRef* world);
VORN2_API bool wire_World_postConstruct(wire_WorldRef* world);
VORN2_API void wire_World_preDestroy(wire_WorldRef* world);
VORN2_API void wire_World_postDestroy(wire_WorldRef* world);
VORN2_API bool wire_World_update(wire_WorldRef* world);
VORN2_API void wire_World_resetGame(wire_WorldRef* world);
VORN2_API void wire_World_pauseGame(wire_WorldRef* world);
VORN2_API void wire_World_resumeGame(wire_WorldRef* world, bool all);
VORN2_API bool wire_World_isGamePaused(wire_WorldRef* world);
VORN2_API void wire_World__pauseGame(wire_WorldRef* world);
VORN2_API void wire_World__resumeGame(wire_WorldRef* world);
VORN2_API bool wire_World_isFullyPaused(wire_WorldRef* world);
VORN2_API void wire_World_requestRemotePauseGame(wire_WorldRef* world);
VORN2_API void wire_World_requestRemoteResumeGame(wire_WorldRef* world);
VORN2_API void wire_World_requestRemoteResetGame(wire_WorldRef* world);
VORN2_API void wire_World_onPauseGameRequest(wire_WorldRef* world, wire_ObserverRef* observer);
VORN2_API void wire_World_onResumeGameRequest(wire_WorldRef* world, wire_ObserverRef* observer);
VORN2_API void wire_World_onResetGameRequest(wire_WorldRef* world, wire_ObserverRef* observer);
VORN2_API void wire_World_keepAlive(wire_WorldRef* world);
VORN2_API void wire_World__postSave(wire_WorldRef* world, wire_SavedGameRef* saver);
VORN2_API bool wire_World__postLoad(wire_WorldRef* world, wire_SavedGameRef* loader, int phase);
VORN2_API void wire_World_updateAddedRemovedObservers(wire_WorldRef* world);
VORN2_API void wire_World_syncInbound(wire_WorldRef* world);
VORN2_API void wire_World_ageObjects(wire_WorldRef* world);
VORN2_API void wire_World_delDeadObjects(wire_WorldRef* world);
VORN2_API void wire_World_updateObservers(wire_WorldRef* world);
VORN2_API void wire_World_syncOutbound(wire_WorldRef* world);
VORN2_API void wire_World_observerConnecting(wire_WorldRef* world, wire_ObserverRef* observer);
VORN2_API void wire_World_observerAdded(wire_WorldRef* world, wire_ObserverRef* observer);
VORN2_API void wire_World_observerDisconnecting(wire_WorldRef* world, wire_ObserverRef* observer);
VORN2_API void wire_World_observerDeleted(wire_WorldRef* world, wire_ObserverRef* observer);
VORN2_API void wire_World_objectAdded(wire_WorldRef* world, wire_ObjectRef* object);
VORN2_API void wire_World_objectDeleted(wire_WorldRef* world, wire_ObjectRef* object);
VORN2_API void wire_World_delObject(wire_WorldRef* world, wire_ObjectRef* object);
VORN2_API void wire_World_giveObject(wire_WorldRef* world, wire_ObjectRef* object);
VORN2_API void wire_World_commitAddDel(wire_WorldRef* world);

// Objects by table index: begin and next give the table size when no
// occupied slot follows.
VORN2_API bool wire_World_empty(wire_WorldRef* world);
VORN2_API unsigned wire_World_objectsBegin(wire_WorldRef* world);
VORN2_API unsigned wire_World_objectsNext(wire_WorldRef* world, unsigned index);
VORN2_API unsigned wire_World_objectsEnd(wire_WorldRef* world);
VORN2_API void* wire_World_getObject(wire_WorldRef* world, unsigned index);

// Observers. The world never adds an observer that accept or connect made:
// the caller does, with wire_World_addObserver.
VORN2_API void wire_World_addObserver(wire_WorldRef* world, wire_ObserverRef* observer);
VORN2_API void wire_World_delObserver(wire_WorldRef* world, wire_ObserverRef* observer);
VORN2_API void wire_World_delAllObservers(wire_WorldRef* world);
VORN2_API bool wire_World_hasObservers(wire_WorldRef* world);
VORN2_API int wire_World_numObservers(wire_WorldRef* world);
VORN2_API void* wire_World_observersBegin(wire_WorldRef* world);
VORN2_API void* wire_World_observersNext(wire_WorldRef* world, void* cursor);
VORN2_API void* wire_World_observersEnd(wire_WorldRef* world);
VORN2_API void* wire_World_getObserver_int(wire_WorldRef* world, int id);
VORN2_API void* wire_World_getObserver_pvoid(wire_WorldRef* world, void* cursor);
// At one observer, or at every one for a null observer.
VORN2_API void wire_World_forceGroups(wire_WorldRef* world, wire_ObjectRef* object, unsigned groups,
                                      wire_ObserverRef* observer);
VORN2_API void wire_World_dumpObjects(wire_WorldRef* world);

// Time and pacing.
VORN2_API const u_Time* wire_World_gameCurrent(wire_WorldRef* world);
VORN2_API const u_Time* wire_World_appCurrent(wire_WorldRef* world);
VORN2_API float wire_World_elapsedApp(wire_WorldRef* world);
VORN2_API float wire_World_elapsedGame(wire_WorldRef* world);
VORN2_API unsigned wire_World_getFrameCount(wire_WorldRef* world);
VORN2_API void wire_World__beginUpdate(wire_WorldRef* world);
VORN2_API void wire_World__endUpdate(wire_WorldRef* world);
VORN2_API void wire_World__tick(wire_WorldRef* world);
VORN2_API void wire_World__updateElapsed(wire_WorldRef* world);
VORN2_API void wire_World__sampleTime(wire_WorldRef* world);
VORN2_API void wire_World__resetElapsed(wire_WorldRef* world);
// Outbound synchronisation every `period` seconds; with `sleep` the frame
// waits for the next tick in wire_World_sleep (never during playback).
VORN2_API void wire_World_setTimer(wire_WorldRef* world, double period, bool sleep);
VORN2_API void wire_World_sleep(wire_WorldRef* world);
VORN2_API void wire_World_setBandwidth(wire_WorldRef* world, int incoming, int outgoing);
VORN2_API void wire_World_onBandwidthChanged(wire_WorldRef* world);

// Transports: created for the names "local" and "udp" found in the list;
// without any, the world has none, every call below does nothing and
// listen gives false. No transport accepts connections until the game sets
// a maximum.
VORN2_API void wire_World_initNetworkTransports(wire_WorldRef* world, const char* applicationName,
                                                const char* transports);
VORN2_API void wire_World_setMaxConnections(wire_WorldRef* world, int count);
VORN2_API void wire_World_setPassword(wire_WorldRef* world, const char* text);
VORN2_API bool wire_World_listen(wire_WorldRef* world, const wire_AddressRecord* address);
VORN2_API void wire_World_deafen(wire_WorldRef* world, const wire_AddressRecord* address);
VORN2_API void wire_World_poll(wire_WorldRef* world);
// The handle of a new observer (from the world's createObserver) that has
// taken over a pending incoming connection, or a new outgoing one, and
// started its connection sequence; null without one.
VORN2_API void* wire_World_accept(wire_WorldRef* world, const wire_AddressRecord* address);
VORN2_API void* wire_World_connect(wire_WorldRef* world, const wire_AddressRecord* address);
