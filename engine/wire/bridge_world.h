/*
 * Declares a world that the engine uses as an ordinary wire_World while its behaviour comes from a
 * table of functions. The object joins two bases: the engine's world, and the part that stores the
 * game's handle. Each override passes that handle to the table, and bridged() lets other code get
 * from the world back to the handle.
 */
#pragma once
// The engine-side bridge of the game's world: every overridable operation of
// the replicated world goes through the game's callback table, which reaches
// the base behaviour through the wire_World_* exports.
#include "engine/wire/bridge_handles.h"
#include "engine/wire/wire_world.h"
#include "vorn2/wire_callbacks.h"

class wire_WorldSubclass : public wire_World, public wire_Bridged {
public:
    // The wire_World part is built before the handle and table are stored; virtual calls made in
    // its constructor do not reach the overrides below.
    wire_WorldSubclass(void* handle, const wire_WorldAPI* api) : wire_Bridged(handle), api_(api) {}
    // The conversion to the second base shifts the pointer at compile time, so no search at run
    // time is needed.
    wire_Bridged* bridged() override { return this; }
    // The game releases its own object first.
    ~wire_WorldSubclass() override;

    bool preConstruct() override;
    bool postConstruct() override;
    void preDestroy() override;
    void postDestroy() override;
    bool update() override;
    void delObject(wire_Object* object) override;
    void giveObject(wire_Object* object) override;
    wire_WorldObserver* createObserver() override;
    void resetGame() override;
    void onPauseGameRequest(wire_WorldObserver* observer) override;
    void onResumeGameRequest(wire_WorldObserver* observer) override;
    void onResetGameRequest(wire_WorldObserver* observer) override;
    void requestRemoteResetGame() override;
    void requestRemotePauseGame() override;
    void requestRemoteResumeGame() override;
    bool isFullyPaused() override;
    void keepAlive() override;
    wire_ObjectFactory* createObjectFactory() override;
    void _pauseGame() override;
    void _resumeGame() override;
    void _postSave(wire_SaveWriter& writer) override;
    bool _postLoad(wire_SaveReader& reader, int phase) override;
    void updateAddedRemovedObservers() override;
    void syncInbound() override;
    void ageObjects() override;
    void delDeadObjects() override;
    void updateObservers() override;
    void syncOutbound() override;
    void observerConnecting(wire_WorldObserver* observer) override;
    void observerAdded(wire_WorldObserver* observer) override;
    void observerDisconnecting(wire_WorldObserver* observer) override;
    void observerDeleted(wire_WorldObserver* observer) override;
    void objectAdded(wire_Object* object) override;
    void objectDeleted(wire_Object* object) override;
    void dumpObjects() override;

private:
    // Borrowed and not freed here: the table must outlive the world, as the destructor still calls
    // through it.
    const wire_WorldAPI* api_;
};
