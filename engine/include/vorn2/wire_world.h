#pragma once
// The replicated world for the game module. `world` is the engine pointer
// that new_wire_World returned; objects and observers are passed as engine
// pointers and come back as the game's handles (null for none). An export
// named after an overridable operation runs the engine's base behaviour.
#include <stdint.h>

#include "vorn2/api.h"
#include "vorn2/clock.h"
#include "vorn2/wire_callbacks.h"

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
VORN2_API void* new_wire_World(void* handle, const wire_WorldAPI* table);

VORN2_API bool wire_World_construct(void* world);
VORN2_API void wire_World_destroy(void* world);
VORN2_API bool wire_World_preConstruct(void* world);
VORN2_API bool wire_World_postConstruct(void* world);
VORN2_API void wire_World_preDestroy(void* world);
VORN2_API void wire_World_postDestroy(void* world);
VORN2_API bool wire_World_update(void* world);
VORN2_API void wire_World_resetGame(void* world);
VORN2_API void wire_World_pauseGame(void* world);
VORN2_API void wire_World_resumeGame(void* world, bool all);
VORN2_API bool wire_World_isGamePaused(void* world);
VORN2_API void wire_World__pauseGame(void* world);
VORN2_API void wire_World__resumeGame(void* world);
VORN2_API bool wire_World_isFullyPaused(void* world);
VORN2_API void wire_World_requestRemotePauseGame(void* world);
VORN2_API void wire_World_requestRemoteResumeGame(void* world);
VORN2_API void wire_World_requestRemoteResetGame(void* world);
VORN2_API void wire_World_onPauseGameRequest(void* world, void* observer);
VORN2_API void wire_World_onResumeGameRequest(void* world, void* observer);
VORN2_API void wire_World_onResetGameRequest(void* world, void* observer);
VORN2_API void wire_World_keepAlive(void* world);
VORN2_API void wire_World__postSave(void* world, void* saver);
VORN2_API bool wire_World__postLoad(void* world, void* loader, int phase);
VORN2_API void wire_World_updateAddedRemovedObservers(void* world);
VORN2_API void wire_World_syncInbound(void* world);
VORN2_API void wire_World_ageObjects(void* world);
VORN2_API void wire_World_delDeadObjects(void* world);
VORN2_API void wire_World_updateObservers(void* world);
VORN2_API void wire_World_syncOutbound(void* world);
VORN2_API void wire_World_observerConnecting(void* world, void* observer);
VORN2_API void wire_World_observerAdded(void* world, void* observer);
VORN2_API void wire_World_observerDisconnecting(void* world, void* observer);
VORN2_API void wire_World_observerDeleted(void* world, void* observer);
VORN2_API void wire_World_objectAdded(void* world, void* object);
VORN2_API void wire_World_objectDeleted(void* world, void* object);
VORN2_API void wire_World_delObject(void* world, void* object);
VORN2_API void wire_World_giveObject(void* world, void* object);
VORN2_API void wire_World_commitAddDel(void* world);

// Objects by table index: begin and next give the table size when no
// occupied slot follows.
VORN2_API bool wire_World_empty(void* world);
VORN2_API unsigned wire_World_objectsBegin(void* world);
VORN2_API unsigned wire_World_objectsNext(void* world, unsigned index);
VORN2_API unsigned wire_World_objectsEnd(void* world);
VORN2_API void* wire_World_getObject(void* world, unsigned index);

// Observers. The world never adds an observer that accept or connect made:
// the caller does, with wire_World_addObserver.
VORN2_API void wire_World_addObserver(void* world, void* observer);
VORN2_API void wire_World_delObserver(void* world, void* observer);
VORN2_API void wire_World_delAllObservers(void* world);
VORN2_API bool wire_World_hasObservers(void* world);
VORN2_API int wire_World_numObservers(void* world);
VORN2_API void* wire_World_observersBegin(void* world);
VORN2_API void* wire_World_observersNext(void* world, void* cursor);
VORN2_API void* wire_World_observersEnd(void* world);
VORN2_API void* wire_World_getObserver_int(void* world, int id);
VORN2_API void* wire_World_getObserver_pvoid(void* world, void* cursor);
// At one observer, or at every one for a null observer.
VORN2_API void wire_World_forceGroups(void* world, void* object, unsigned groups, void* observer);
VORN2_API void wire_World_dumpObjects(void* world);

// Time and pacing.
VORN2_API const u_Time* wire_World_gameCurrent(void* world);
VORN2_API const u_Time* wire_World_appCurrent(void* world);
VORN2_API float wire_World_elapsedApp(void* world);
VORN2_API float wire_World_elapsedGame(void* world);
VORN2_API unsigned wire_World_getFrameCount(void* world);
VORN2_API void wire_World__beginUpdate(void* world);
VORN2_API void wire_World__endUpdate(void* world);
VORN2_API void wire_World__tick(void* world);
VORN2_API void wire_World__updateElapsed(void* world);
VORN2_API void wire_World__sampleTime(void* world);
VORN2_API void wire_World__resetElapsed(void* world);
// Outbound synchronisation every `period` seconds; with `sleep` the frame
// waits for the next tick in wire_World_sleep (never during playback).
VORN2_API void wire_World_setTimer(void* world, double period, bool sleep);
VORN2_API void wire_World_sleep(void* world);
VORN2_API void wire_World_setBandwidth(void* world, int incoming, int outgoing);
VORN2_API void wire_World_onBandwidthChanged(void* world);

// Transports: created for the names "local" and "udp" found in the list;
// without any, the world has none, every call below does nothing and
// listen gives false. No transport accepts connections until the game sets
// a maximum.
VORN2_API void wire_World_initNetworkTransports(void* world, const char* applicationName,
                                                const char* transports);
VORN2_API void wire_World_setMaxConnections(void* world, int count);
VORN2_API void wire_World_setPassword(void* world, const char* text);
VORN2_API bool wire_World_listen(void* world, const wire_AddressRecord* address);
VORN2_API void wire_World_deafen(void* world, const wire_AddressRecord* address);
VORN2_API void wire_World_poll(void* world);
// The handle of a new observer (from the world's createObserver) that has
// taken over a pending incoming connection, or a new outgoing one, and
// started its connection sequence; null without one.
VORN2_API void* wire_World_accept(void* world, const wire_AddressRecord* address);
VORN2_API void* wire_World_connect(void* world, const wire_AddressRecord* address);
