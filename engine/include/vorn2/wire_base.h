#pragma once
// C++ only: callback-table entries that run the engine's base behaviour of
// an operation, so that a game class fills its table with them and sets only
// the operations it overrides (and those without a base: destroyGameObject,
// clone, createObserver, createObjectFactory, the factory's entries).
//
// Every entry receives handles: the address of the game's cell that holds
// the engine object's address. An entry passes the base export the engine
// pointer held in each handle's cell (a saved game's cell likewise), and
// turns a handle that the base returns into the engine pointer the table's
// entry must return.
#include "vorn2/wire_callbacks.h"
#include "vorn2/wire_object.h"
#include "vorn2/wire_observer.h"
#include "vorn2/wire_world.h"

#ifdef __cplusplus
#include <type_traits>

namespace wire_base {

// The engine pointer in a handle's cell; null for a null handle.
inline void* engineOf(void* handle) { return handle ? *static_cast<void**>(handle) : nullptr; }
template <class Ref>
Ref* engineOf(void* handle) {
    return static_cast<Ref*>(engineOf(handle));
}

// The cell at a fixed place in a game object: the engine object's address,
// the cell's own address the handle the engine knows the game object by.
template <class Ref>
struct Cell {
    using EngineType = Ref;
    Ref* engine = nullptr;
    void* handle() { return &engine; }
};
// The game object that derives from Cell<T::EngineType> behind a handle.
template <class T>
T* objectOf(void* handle) {
    return static_cast<T*>(static_cast<Cell<typename T::EngineType>*>(handle));
}

// How an entry receives what its base export takes: a bridged object or a
// saved game as its handle, anything else as it is.
template <class P>
struct Arg {
    using type = P;
    static P from(P value) { return value; }
};
template <class Ref>
struct HandleArg {
    using type = void*;
    static Ref* from(void* handle) { return static_cast<Ref*>(engineOf(handle)); }
};
template <>
struct Arg<wire_WorldRef*> : HandleArg<wire_WorldRef> {};
template <>
struct Arg<wire_ObjectRef*> : HandleArg<wire_ObjectRef> {};
template <>
struct Arg<wire_VersionRef*> : HandleArg<wire_VersionRef> {};
template <>
struct Arg<wire_ObserverRef*> : HandleArg<wire_ObserverRef> {};
template <>
struct Arg<wire_SavedGameRef*> : HandleArg<wire_SavedGameRef> {};

template <auto Base>
struct Entry;
template <class R, class Self, class... P, R (*Base)(Self*, P...)>
struct Entry<Base> {
    static R call(void* handle, typename Arg<P>::type... args) {
        Self* self = static_cast<Self*>(engineOf(handle));
        if constexpr (std::is_same_v<R, void*>)
            return engineOf(Base(self, Arg<P>::from(args)...));
        else
            return Base(self, Arg<P>::from(args)...);
    }
};

inline void fill(wire_WorldAPI& t) {
    t.preConstruct = Entry<wire_World_preConstruct>::call;
    t.postConstruct = Entry<wire_World_postConstruct>::call;
    t.preDestroy = Entry<wire_World_preDestroy>::call;
    t.postDestroy = Entry<wire_World_postDestroy>::call;
    t.update = Entry<wire_World_update>::call;
    t.delObject = Entry<wire_World_delObject>::call;
    t.giveObject = Entry<wire_World_giveObject>::call;
    t.resetGame = Entry<wire_World_resetGame>::call;
    t.onPauseGameRequest = Entry<wire_World_onPauseGameRequest>::call;
    t.onResumeGameRequest = Entry<wire_World_onResumeGameRequest>::call;
    t.onResetGameRequest = Entry<wire_World_onResetGameRequest>::call;
    t.requestRemoteResetGame = Entry<wire_World_requestRemoteResetGame>::call;
    t.requestRemotePauseGame = Entry<wire_World_requestRemotePauseGame>::call;
    t.requestRemoteResumeGame = Entry<wire_World_requestRemoteResumeGame>::call;
    t.isFullyPaused = Entry<wire_World_isFullyPaused>::call;
    t.keepAlive = Entry<wire_World_keepAlive>::call;
    t._pauseGame = Entry<wire_World__pauseGame>::call;
    t._resumeGame = Entry<wire_World__resumeGame>::call;
    t._postSave = Entry<wire_World__postSave>::call;
    t._postLoad = Entry<wire_World__postLoad>::call;
    t.updateAddedRemovedObservers = Entry<wire_World_updateAddedRemovedObservers>::call;
    t.syncInbound = Entry<wire_World_syncInbound>::call;
    t.ageObjects = Entry<wire_World_ageObjects>::call;
    t.delDeadObjects = Entry<wire_World_delDeadObjects>::call;
    t.updateObservers = Entry<wire_World_updateObservers>::call;
    t.syncOutbound = Entry<wire_World_syncOutbound>::call;
    t.observerConnecting = Entry<wire_World_observerConnecting>::call;
    t.observerAdded = Entry<wire_World_observerAdded>::call;
    t.observerDisconnecting = Entry<wire_World_observerDisconnecting>::call;
    t.observerDeleted = Entry<wire_World_observerDeleted>::call;
    t.objectAdded = Entry<wire_World_objectAdded>::call;
    t.objectDeleted = Entry<wire_World_objectDeleted>::call;
    t.dumpObjects = Entry<wire_World_dumpObjects>::call;
}

inline void fill(wire_ObjectAPI& t) {
    t.destroy = Entry<wire_Object_destroy>::call;
    t.finalize = Entry<wire_Object_finalize>::call;
    t.ageTo = Entry<wire_Object_ageTo_u_Time>::call;
    t.diffNew = Entry<wire_Object_diffNew>::call;
    t.diffDelete = Entry<wire_Object_diffDelete>::call;
    t.getType = Entry<wire_Object_getType>::call;
    t.getTypeName = Entry<wire_Object_getTypeName>::call;
    t.getObjectDescription = Entry<wire_Object_getObjectDescription>::call;
    t.getName = Entry<wire_Object_getName>::call;
    t.constructObject = Entry<wire_Object_constructObject>::call;
    t.postSave = Entry<wire_Object_postSave_wgs>::call;
    t.postLoad = Entry<wire_Object_postLoad_wgl>::call;
    t.getRelevance = Entry<wire_Object_getRelevance_wo_int>::call;
    t.hasGroups = Entry<wire_Object_hasGroups>::call;
    t.isNetStatic = Entry<wire_Object_isNetStatic>::call;
    t.setWorld = Entry<wire_Object_setWorld_ww>::call;
    t.onVersionAck = Entry<wire_Object_onVersionAck_wv_wo>::call;
    t._saveFixupCount = Entry<wire_Object__saveFixupCount>::call;
    t._saveSerializeLength = Entry<wire_Object__saveSerializeLength>::call;
    t._saveSerialize = Entry<wire_Object__saveSerialize_pchar_ppchar>::call;
    t.cloneMainVersion = Entry<wire_Object_cloneMainVersion>::call;
    t.createdFrom = Entry<wire_Object_createdFrom>::call;
    t.deletedFrom = Entry<wire_Object_deletedFrom>::call;
    t.createdIn = Entry<wire_Object_createdIn>::call;
    t.deletedIn = Entry<wire_Object_deletedIn>::call;
    t.relinkFromSave = Entry<wire_Object_relinkFromSave>::call;
}

inline void fill(wire_VersionAPI& t) {
    t.finalize = Entry<wire_Version_finalize>::call;
    t.diff = Entry<wire_Version_diff>::call;
    t._serializeVersion = Entry<wire_Version__serializeVersion>::call;
    t.fixupCount = Entry<wire_Version_fixupCount>::call;
    t.serializeLength = Entry<wire_Version_serializeLength>::call;
    t._serializeObject = Entry<wire_Version__serializeObject>::call;
    t.cleanup = Entry<wire_Version_cleanup>::call;
    t.ageTo = Entry<wire_Version_ageTo>::call;
    t.unserialize = Entry<wire_Version_unserialize>::call;
    t.getGroups = Entry<wire_Version_getGroups>::call;
    t.lock = Entry<wire_Version_lock>::call;
    t.unlock = Entry<wire_Version_unlock>::call;
    t._saveFixupCount = Entry<wire_Version__saveFixupCount>::call;
    t._saveSerializeLength = Entry<wire_Version__saveSerializeLength>::call;
    t._saveSerialize = Entry<wire_Version__saveSerialize>::call;
}

inline void fill(wire_ObserverAPI& t) {
    t.finalize = Entry<wire_Observer_finalize>::call;
    t.beginFrame = Entry<wire_Observer_beginFrame_double>::call;
    t.syncInbound = Entry<wire_Observer_syncInbound>::call;
    t.doUpdate = Entry<wire_Observer_doUpdate>::call;
    t.syncOutbound = Entry<wire_Observer_syncOutbound>::call;
    t.endFrame = Entry<wire_Observer_endFrame>::call;
    t.onGamePaused = Entry<wire_Observer_onGamePaused>::call;
    t.onGameResumed = Entry<wire_Observer_onGameResumed>::call;
    t.onGameReset = Entry<wire_Observer_onGameReset>::call;
    t._processBuffer = Entry<wire_Observer__processBuffer_uint_uint_pcchar>::call;
    t._disconnect = Entry<wire_Observer__disconnect>::call;
    t._challenge = Entry<wire_Observer__challenge>::call;
}

}  // namespace wire_base
#endif
