#pragma once
// What the replicated world needs of an observer (one connection to a
// peer). The observer class implements it; the world holds observers by
// this interface and drives them through the frame.
#include <cstdint>

#include "engine/runtime/shared/refcount.h"
#include "engine/wire/wire_observer_status.h"

class wire_Object;
class wire_Version;
class wire_GameSaver;
class wire_GameLoader;
class wire_World;

// The two lists an observer's packet writer fills during an outbound
// synchronisation; the world empties them at its end. Each call takes the
// reference the world keeps.
class wire_SyncLists {
public:
    virtual ~wire_SyncLists() = default;
    // A version whose difference or image was computed (strong reference).
    virtual void touchVersion(wire_Version* version) = 0;
    // An object whose state was taken for sending (weak reference).
    virtual void objectSent(wire_Object* object) = 0;
};

class wire_Bridged;
class wire_WorldObserver : public u_Refcount {
public:
    // Its bridge to the game's object (bridge_handles.h); null for an
    // object the game did not make.
    virtual wire_Bridged* bridged() { return nullptr; }
    virtual wire_ObserverStatus getStatus() const = 0;
    // 0 until the world adds the observer.
    virtual int getId() const = 0;
    virtual void setId(int id) = 0;
    // Starts the orderly disconnect; the world drops the observer once its
    // status says it is closed.
    virtual void disconnect() = 0;

    // ---- the world's frame
    virtual void beginFrame(double elapsedApp) = 0;
    virtual void syncInbound() = 0;
    virtual void doUpdate() = 0;
    virtual void syncOutbound() = 0;
    virtual void endFrame(double elapsedApp) = 0;
    virtual void keepAlive() = 0;

    // ---- objects
    // Given when the world adds the observer.
    virtual void setSyncLists(wire_SyncLists* lists) = 0;
    // Offered every object of the world; true when it takes the object on.
    virtual bool objectAdded(wire_Object* object) = 0;
    // A local object leaves the world.
    virtual void objectDeleted(wire_Object* object) = 0;
    // ORs the groups into the object's record here; nothing without one.
    virtual void forceGroups(wire_Object* object, uint32_t groups) = 0;

    // ---- saved games: the observer's own record. An observer that cannot
    // save or restore its state refuses, and the save or load fails.
    virtual bool save(wire_GameSaver&) { return false; }
    virtual bool load(wire_GameLoader&) { return false; }
    // A stand-in connection made for a loaded game; told to disconnect when
    // the load is abandoned.
    virtual bool isDummy() const { return false; }

    // ---- pause, resume, reset
    virtual void onGamePaused() = 0;
    virtual void onGameResumed() = 0;
    virtual void onGameReset() = 0;
    virtual void requestRemotePauseGame() = 0;
    virtual void requestRemoteResumeGame() = 0;
    virtual void requestRemoteResetGame() = 0;
    // The four flags of the pause handshake.
    virtual bool isGamePaused() const = 0;
    virtual bool isRemoteGamePaused() const = 0;
    virtual bool fullySyncedAnnounced() const = 0;
    virtual bool isPeerFullySynced() const = 0;

    // ---- bandwidth shares
    virtual bool isLocal() const = 0;
    virtual int getPeerIncomingBandwidth() const = 0;
    virtual int getPeerOutgoingBandwidth() const = 0;
    virtual void setBandwidth(int outgoing, int incoming) = 0;
};
