// Flat exports of the replicated world. Each export named after an
// overridable operation runs the engine's base behaviour, never the game's
// override, so that the game's callback can extend it.
#include <iterator>
#include <new>

#include "engine/wire/bridge_handles.h"
#include "engine/wire/bridge_world.h"
#include "engine/wire/url.h"
#include "engine/wire/wire_game_loader.h"
#include "engine/wire/wire_game_saver.h"
#include "engine/wire/wire_object.h"
#include "engine/wire/wire_world_timing.h"
#include "vorn2/wire_world.h"

namespace {

// A reference holds the address of the wire_World base, as new_wire_World stored it, so it must be
// read back as that type and not as the subclass.
wire_World* W(void* world) { return fromRef<wire_World>(world); }
wire_Object* O(void* object) { return fromRef<wire_Object>(object); }
// Observer references have their own conversion and do not go through fromRef, so an observer must
// not be passed to W or O, nor a world or object to this.
wire_WorldObserver* Obs(void* observer) { return wire_observerFromEngine(observer); }

// Builds the URL by value from the record's parts. A null record gives a default URL, so listen,
// deafen, accept and connect can be called with a null address.
URL urlOf(const wire_AddressRecord* a) {
    if (!a) return URL();
    return URL::fromParts(a->scheme, a->user, a->transport, a->address, a->path, a->fragment,
                          a->query);
}

// Observer cursors are positions in the world's list, counted from 1; the
// end cursor is one past the last.
void* cursorAt(size_t position) { return reinterpret_cast<void*>(uintptr_t(position)); }
// A cursor is a number carried in a pointer and must not be dereferenced. Counting from 1 leaves
// null, which is position 0, outside the valid range.
size_t positionOf(void* cursor) { return size_t(reinterpret_cast<uintptr_t>(cursor)); }

}  // namespace

// Makes the subclass that carries the game's handle and table, but converts it to its wire_World
// base first, because W reads the reference back as that type. The non-throwing new means a failed
// allocation raises no exception here; toRef is then given null.
wire_WorldRef* new_wire_World(void* handle, const wire_WorldAPI* table) {
    auto* world = new (std::nothrow) wire_WorldSubclass(handle, table);
    return toRef<wire_WorldRef>(static_cast<wire_World*>(world));
}

// construct and destroy are called without naming the class, so a virtual override runs if there
// is one. The same goes for the other unqualified calls below, such as pauseGame and resumeGame.
bool wire_World_construct(wire_WorldRef* world) { return W(world)->construct(); }
void wire_World_destroy(wire_WorldRef* world) { W(world)->destroy(); }
// The wire_World:: prefix turns off virtual dispatch. Without it, a game callback that calls this
// export to run the base behaviour would come straight back to itself and recurse without end. A
// new export for an overridable operation needs the same prefix.
bool wire_World_preConstruct(wire_WorldRef* world) { return W(world)->wire_World::preConstruct(); }
bool wire_World_postConstruct(wire_WorldRef* world) { return W(world)->wire_World::postConstruct(); }
void wire_World_preDestroy(wire_WorldRef* world) { W(world)->wire_World::preDestroy(); }
void wire_World_postDestroy(wire_WorldRef* world) { W(world)->wire_World::postDestroy(); }
bool wire_World_update(wire_WorldRef* world) { return W(world)->wire_World::update(); }
void wire_World_resetGame(wire_WorldRef* world) { W(world)->wire_World::resetGame(); }
void wire_World_pauseGame(wire_WorldRef* world) { W(world)->pauseGame(); }
void wire_World_resumeGame(wire_WorldRef* world, bool all) { W(world)->resumeGame(all); }
bool wire_World_isGamePaused(wire_WorldRef* world) { return W(world)->isGamePaused(); }
void wire_World__pauseGame(wire_WorldRef* world) { W(world)->wire_World::_pauseGame(); }
void wire_World__resumeGame(wire_WorldRef* world) { W(world)->wire_World::_resumeGame(); }
bool wire_World_isFullyPaused(wire_WorldRef* world) { return W(world)->wire_World::isFullyPaused(); }
void wire_World_requestRemotePauseGame(wire_WorldRef* world) {
    W(world)->wire_World::requestRemotePauseGame();
}
void wire_World_requestRemoteResumeGame(wire_WorldRef* world) {
    W(world)->wire_World::requestRemoteResumeGame();
}
void wire_World_requestRemoteResetGame(wire_WorldRef* world) {
    W(world)->wire_World::requestRemoteResetGame();
}
void wire_World_onPauseGameRequest(wire_WorldRef* world, wire_ObserverRef* observer) {
    W(world)->wire_World::onPauseGameRequest(Obs(observer));
}
void wire_World_onResumeGameRequest(wire_WorldRef* world, wire_ObserverRef* observer) {
    W(world)->wire_World::onResumeGameRequest(Obs(observer));
}
void wire_World_onResetGameRequest(wire_WorldRef* world, wire_ObserverRef* observer) {
    W(world)->wire_World::onResetGameRequest(Obs(observer));
}
void wire_World_keepAlive(wire_WorldRef* world) { W(world)->wire_World::keepAlive(); }
void wire_World__postSave(wire_WorldRef* world, wire_SavedGameRef* saver) {
    // The reference is turned back into u_Refcount first and only then cast down to
    // wire_GameSaver, so that the compiler can adjust the address between base and derived class.
    // The cast is unchecked: the caller must pass a non-null saver and not a loader, although both
    // share the wire_SavedGameRef type.
    W(world)->wire_World::_postSave(*static_cast<wire_GameSaver*>(fromRef<u_Refcount>(saver)));
}
bool wire_World__postLoad(wire_WorldRef* world, wire_SavedGameRef* loader, int phase) {
    // As in _postSave, except that the reference must be a loader. wire_GameLoader::loadPost runs
    // this operation with phases 1, 2 and 3 in that order, so a callback should pass on the phase
    // it was given.
    return W(world)->wire_World::_postLoad(*static_cast<wire_GameLoader*>(fromRef<u_Refcount>(loader)),
                                           phase);
}
void wire_World_updateAddedRemovedObservers(wire_WorldRef* world) {
    W(world)->wire_World::updateAddedRemovedObservers();
}
void wire_World_syncInbound(wire_WorldRef* world) { W(world)->wire_World::syncInbound(); }
void wire_World_ageObjects(wire_WorldRef* world) { W(world)->wire_World::ageObjects(); }
void wire_World_delDeadObjects(wire_WorldRef* world) { W(world)->wire_World::delDeadObjects(); }
void wire_World_updateObservers(wire_WorldRef* world) { W(world)->wire_World::updateObservers(); }
void wire_World_syncOutbound(wire_WorldRef* world) { W(world)->wire_World::syncOutbound(); }
void wire_World_observerConnecting(wire_WorldRef* world, wire_ObserverRef* observer) {
    W(world)->wire_World::observerConnecting(Obs(observer));
}
void wire_World_observerAdded(wire_WorldRef* world, wire_ObserverRef* observer) {
    W(world)->wire_World::observerAdded(Obs(observer));
}
void wire_World_observerDisconnecting(wire_WorldRef* world, wire_ObserverRef* observer) {
    W(world)->wire_World::observerDisconnecting(Obs(observer));
}
void wire_World_observerDeleted(wire_WorldRef* world, wire_ObserverRef* observer) {
    W(world)->wire_World::observerDeleted(Obs(observer));
}
void wire_World_objectAdded(wire_WorldRef* world, wire_ObjectRef* object) {
    W(world)->wire_World::objectAdded(O(object));
}
void wire_World_objectDeleted(wire_WorldRef* world, wire_ObjectRef* object) {
    W(world)->wire_World::objectDeleted(O(object));
}
void wire_World_delObject(wire_WorldRef* world, wire_ObjectRef* object) {
    W(world)->wire_World::delObject(O(object));
}
void wire_World_giveObject(wire_WorldRef* world, wire_ObjectRef* object) {
    W(world)->wire_World::giveObject(O(object));
}
void wire_World_commitAddDel(wire_WorldRef* world) { W(world)->commitAddDel(); }
bool wire_World_empty(wire_WorldRef* world) { return W(world)->empty(); }
// Objects are walked by index: start here, step with objectsNext and stop when the index equals
// objectsEnd. The world chooses the step, so a caller should not assume that the next index is one
// higher.
unsigned wire_World_objectsBegin(wire_WorldRef* world) { return W(world)->objectsBegin(); }
unsigned wire_World_objectsNext(wire_WorldRef* world, unsigned index) { return W(world)->objectsNext(index); }
unsigned wire_World_objectsEnd(wire_WorldRef* world) { return W(world)->objectsEnd(); }
// Gives the game its own handle for the object and not the engine pointer, as the exports that
// return an observer do.
void* wire_World_getObject(wire_WorldRef* world, unsigned index) {
    return wire_gameHandle(W(world)->getObject(index));
}
void wire_World_addObserver(wire_WorldRef* world, wire_ObserverRef* observer) {
    W(world)->addObserver(Obs(observer));
}
void wire_World_delObserver(wire_WorldRef* world, wire_ObserverRef* observer) {
    W(world)->delObserver(Obs(observer));
}
void wire_World_delAllObservers(wire_WorldRef* world) { W(world)->delAllObservers(); }
bool wire_World_hasObservers(wire_WorldRef* world) { return W(world)->hasObservers(); }
int wire_World_numObservers(wire_WorldRef* world) { return W(world)->numObservers(); }
// The first cursor is 1 whether or not there are observers. With none, the end cursor is 0 + 1 = 1
// as well, so a loop stops at once; with three, it visits 1, 2 and 3 and stops at 4.
void* wire_World_observersBegin(wire_WorldRef*) { return cursorAt(1); }
void* wire_World_observersNext(wire_WorldRef*, void* cursor) { return cursorAt(positionOf(cursor) + 1); }
// The end follows the list's present size, so adding or deleting observers during a walk can
// change both where it stops and which observer a cursor means.
void* wire_World_observersEnd(wire_WorldRef* world) { return cursorAt(W(world)->observers().size() + 1); }
void* wire_World_getObserver_int(wire_WorldRef* world, int id) {
    return wire_gameHandle(W(world)->getObserver(id));
}
void* wire_World_getObserver_pvoid(wire_WorldRef* world, void* cursor) {
    const auto& list = W(world)->observers();
    size_t position = positionOf(cursor);
    // Null, the end cursor and anything beyond it give null instead of a step outside the list.
    if (position < 1 || position > list.size()) return nullptr;
    // Position 1 is the front, so cursor 3 moves two steps from begin.
    return wire_gameHandle(*std::next(list.begin(), long(position - 1)));
}
void wire_World_forceGroups(wire_WorldRef* world, wire_ObjectRef* object, unsigned groups,
                            wire_ObserverRef* observer) {
    // A null observer is passed on as null without going through Obs.
    W(world)->forceGroups(O(object), groups, observer ? Obs(observer) : nullptr);
}
void wire_World_dumpObjects(wire_WorldRef* world) { W(world)->wire_World::dumpObjects(); }

const u_Time* wire_World_gameCurrent(wire_WorldRef* world) { return W(world)->gameCurrent(); }
const u_Time* wire_World_appCurrent(wire_WorldRef* world) { return W(world)->appCurrent(); }
float wire_World_elapsedApp(wire_WorldRef* world) { return W(world)->getElapsedApp(); }
float wire_World_elapsedGame(wire_WorldRef* world) { return W(world)->getElapsedGame(); }
unsigned wire_World_getFrameCount(wire_WorldRef* world) { return W(world)->getFrameCount(); }
void wire_World__beginUpdate(wire_WorldRef* world) { W(world)->_beginUpdate(); }
void wire_World__endUpdate(wire_WorldRef* world) { W(world)->_endUpdate(); }
void wire_World__tick(wire_WorldRef* world) { W(world)->_tick(); }
void wire_World__updateElapsed(wire_WorldRef* world) { W(world)->_updateElapsed(); }
void wire_World__sampleTime(wire_WorldRef* world) { W(world)->_sampleTime(); }
void wire_World__resetElapsed(wire_WorldRef* world) { W(world)->_resetElapsed(); }
void wire_World_setTimer(wire_WorldRef* world, double period, bool sleep) {
    // The period and the sleep flag go to the world's pacer, the same object that wire_World_sleep
    // uses, and not to its application or game clock.
    wire_setTimer(W(world)->pacer(), period, sleep);
}
void wire_World_sleep(wire_WorldRef* world) { wire_sleep(W(world)->pacer()); }
void wire_World_setBandwidth(wire_WorldRef* world, int incoming, int outgoing) {
    W(world)->setBandwidth(incoming, outgoing);
}
void wire_World_onBandwidthChanged(wire_WorldRef* world) { W(world)->onBandwidthChanged(); }

void wire_World_initNetworkTransports(wire_WorldRef* world, const char* applicationName,
                                      const char* transports) {
    W(world)->initNetworkTransports(applicationName, transports);
}
void wire_World_setMaxConnections(wire_WorldRef* world, int count) { W(world)->setMaxConnections(count); }
void wire_World_setPassword(wire_WorldRef* world, const char* text) { W(world)->setPassword(text); }
bool wire_World_listen(wire_WorldRef* world, const wire_AddressRecord* address) {
    return W(world)->listen(urlOf(address));
}
void wire_World_deafen(wire_WorldRef* world, const wire_AddressRecord* address) {
    W(world)->deafen(urlOf(address));
}
void wire_World_poll(wire_WorldRef* world) { W(world)->poll(); }
void* wire_World_accept(wire_WorldRef* world, const wire_AddressRecord* address) {
    return wire_gameHandle(W(world)->accept(urlOf(address)));
}
void* wire_World_connect(wire_WorldRef* world, const wire_AddressRecord* address) {
    return wire_gameHandle(W(world)->connect(urlOf(address)));
}
