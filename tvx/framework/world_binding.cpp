/*
 * Joins a game-side world object to its engine counterpart in both directions. An engine call
 * arrives through the constant table at a static entry, which turns cells back into game objects
 * and calls the virtual method; where that is not overridden, the base method usually forwards to
 * the engine's export. The constructor registers the table together with the object's own cell,
 * and the forwarding methods pass on the engine world it got back. The world also holds the game
 * part of one object factory, replaced on each engine request and dropped at teardown.
 */
#include "tvx/framework/world_binding.h"

#include "tvx/framework/object_binding.h"
#include "tvx/framework/object_factory.h"
#include "tvx/framework/observer_binding.h"
#include "tvx/framework/saved_game.h"
#include "vorn2/runtime.h"

namespace {

wire_ObjectRef* objectRef(wire_Object* o) { return engineOf<wire_ObjectRef>(o); }
wire_ObserverRef* observerRef(wire_Observer* o) { return engineOf<wire_ObserverRef>(o); }
// A null record stays null here instead of being asked for its engine pointer.
wire_SavedGameRef* savedRef(wire_SavedGame* s) { return s ? s->saved() : nullptr; }

}  // namespace

// Every entry turns the cells it receives into game objects and makes a
// virtual call, so that the most derived override runs.
struct WorldEntries {
    // The engine hands back the cell that the constructor gave it, which leads to the game object.
    static wire_World* w(void* cell) { return fromCell<wire_World>(cell); }
    static wire_Object* obj(void* cell) { return fromCell<wire_Object>(cell); }
    static wire_Observer* obs(void* cell) { return fromCell<wire_Observer>(cell); }

    // The destructor is virtual, so deleting through the base pointer runs a derived class's
    // cleanup first and then drops the factory.
    static void destroy(void* h) { delete w(h); }
    static bool preConstruct(void* h) { return w(h)->preConstruct(); }
    static bool postConstruct(void* h) { return w(h)->postConstruct(); }
    static void preDestroy(void* h) { w(h)->preDestroy(); }
    static void postDestroy(void* h) { w(h)->postDestroy(); }
    static bool update(void* h) { return w(h)->update(); }
    static void delObject(void* h, void* o) { w(h)->delObject(u_RefPtr<wire_Object>(obj(o))); }
    static void giveObject(void* h, void* o) { w(h)->giveObject(u_RefPtr<wire_Object>(obj(o))); }
    // An observer whose engine part could not be made is nobody's: it goes
    // at once, and the engine sees none.
    static void* createObserver(void* h) {
        wire_Observer* made = w(h)->createObserver();
        if (made && !made->isBound()) {
            delete made;
            return nullptr;
        }
        return engineOf(made);
    }
    static void resetGame(void* h) { w(h)->resetGame(); }
    static void onPauseGameRequest(void* h, void* o) { w(h)->onPauseGameRequest(obs(o)); }
    static void onResumeGameRequest(void* h, void* o) { w(h)->onResumeGameRequest(obs(o)); }
    static void onResetGameRequest(void* h, void* o) { w(h)->onResetGameRequest(obs(o)); }
    static void requestRemoteResetGame(void* h) { w(h)->requestRemoteResetGame(); }
    static void requestRemotePauseGame(void* h) { w(h)->requestRemotePauseGame(); }
    static void requestRemoteResumeGame(void* h) { w(h)->requestRemoteResumeGame(); }
    static bool isFullyPaused(void* h) { return w(h)->isFullyPaused(); }
    static void keepAlive(void* h) { w(h)->keepAlive(); }
    // The engine keeps and frees the engine factory; the game part is freed
    // when the engine asks again or lets go of it.
    static void* createObjectFactory(void* h) {
        wire_World* world = w(h);
        // The earlier factory goes before a new one is requested, so the override never runs with
        // the old one still held here.
        world->dropWorldFactory();
        // The result is stored before it is checked, so that one drop clears up both failures: no
        // factory at all, and a factory without an engine part.
        world->worldFactory_ = world->createObjectFactory();
        if (!world->worldFactory_ || !world->worldFactory_->factory()) {
            world->dropWorldFactory();
            return nullptr;
        }
        // Only a factory that is really handed over is left to the engine; one that failed the
        // check above never reaches this call.
        world->worldFactory_->leaveToEngine();
        return world->worldFactory_->factory();
    }
    static void pauseGame(void* h) { w(h)->_pauseGame(); }
    static void resumeGame(void* h) { w(h)->_resumeGame(); }
    static void postSave(void* h, void* saverCell) {
        // The view lives in this stack frame, so an override must not keep its pointer after
        // returning.
        wire_SavedGame view = wire_SavedGame::viewOf(saverCell);
        w(h)->_postSave(&view);
    }
    static bool postLoad(void* h, void* loaderCell, int phase) {
        wire_SavedGame view = wire_SavedGame::viewOf(loaderCell);
        return w(h)->_postLoad(&view, phase);
    }
    static void updateAddedRemovedObservers(void* h) { w(h)->updateAddedRemovedObservers(); }
    static void syncInbound(void* h) { w(h)->syncInbound(); }
    static void ageObjects(void* h) { w(h)->ageObjects(); }
    static void delDeadObjects(void* h) { w(h)->delDeadObjects(); }
    static void updateObservers(void* h) { w(h)->updateObservers(); }
    static void syncOutbound(void* h) { w(h)->syncOutbound(); }
    static void observerConnecting(void* h, void* o) { w(h)->observerConnecting(obs(o)); }
    static void observerAdded(void* h, void* o) { w(h)->observerAdded(obs(o)); }
    static void observerDisconnecting(void* h, void* o) { w(h)->observerDisconnecting(obs(o)); }
    static void observerDeleted(void* h, void* o) { w(h)->observerDeleted(obs(o)); }
    static void objectAdded(void* h, void* o) { w(h)->objectAdded(u_RefPtr<wire_Object>(obj(o))); }
    static void objectDeleted(void* h, void* o) { w(h)->objectDeleted(u_RefPtr<wire_Object>(obj(o))); }
    static void dumpObjects(void* h) { w(h)->dumpObjects(); }
};

// The initialisers are matched by position alone, so their order must follow wire_WorldAPI. Many
// entries share a signature: syncInbound and ageObjects could change places and still compile, and
// the engine would then run the wrong step.
const wire_WorldAPI wire_World::kTable = {
    WorldEntries::destroy,
    WorldEntries::preConstruct,
    WorldEntries::postConstruct,
    WorldEntries::preDestroy,
    WorldEntries::postDestroy,
    WorldEntries::update,
    WorldEntries::delObject,
    WorldEntries::giveObject,
    WorldEntries::createObserver,
    WorldEntries::resetGame,
    WorldEntries::onPauseGameRequest,
    WorldEntries::onResumeGameRequest,
    WorldEntries::onResetGameRequest,
    WorldEntries::requestRemoteResetGame,
    WorldEntries::requestRemotePauseGame,
    WorldEntries::requestRemoteResumeGame,
    WorldEntries::isFullyPaused,
    WorldEntries::keepAlive,
    WorldEntries::createObjectFactory,
    WorldEntries::pauseGame,
    WorldEntries::resumeGame,
    WorldEntries::postSave,
    WorldEntries::postLoad,
    WorldEntries::updateAddedRemovedObservers,
    WorldEntries::syncInbound,
    WorldEntries::ageObjects,
    WorldEntries::delDeadObjects,
    WorldEntries::updateObservers,
    WorldEntries::syncOutbound,
    WorldEntries::observerConnecting,
    WorldEntries::observerAdded,
    WorldEntries::observerDisconnecting,
    WorldEntries::observerDeleted,
    WorldEntries::objectAdded,
    WorldEntries::objectDeleted,
    WorldEntries::dumpObjects,
};

wire_World::wire_World() {
    // While this constructor runs the object is still only a wire_World, so a callback made from
    // inside this call would reach the base methods, not a derived class's overrides, and would
    // find the engine pointer not yet set.
    engine = new_wire_World(cell(), &kTable);
    if (!engine) slog("^1wire_World: the engine could not make the world");
}

// Only the game part goes: the engine deletes its world itself, after this.
wire_World::~wire_World() { dropWorldFactory(); }

// Deleting null does nothing and the pointer is cleared afterwards, so the replacement,
// postDestroy and destructor paths can each call this in turn without freeing twice.
void wire_World::dropWorldFactory() {
    delete worldFactory_;
    worldFactory_ = nullptr;
}

// An override that leaves out the call to its base method also leaves out the engine's own work
// for that step; this holds for the forwarding methods below too.
bool wire_World::preConstruct() { return wire_World_preConstruct(world()); }
bool wire_World::postConstruct() { return wire_World_postConstruct(world()); }
void wire_World::preDestroy() { wire_World_preDestroy(world()); }
void wire_World::postDestroy() {
    // The engine's teardown runs while the factory's game part still exists. If an override skips
    // this base method, the factory stays until the destructor or the next factory request.
    wire_World_postDestroy(world());
    dropWorldFactory();
}
bool wire_World::update() { return wire_World_update(world()); }
// The by-value parameter lasts until the export returns, so the engine gets a plain pointer taken
// from a handle that is still held.
void wire_World::delObject(u_RefPtr<wire_Object> object) { wire_World_delObject(world(), objectRef(object.get())); }
void wire_World::giveObject(u_RefPtr<wire_Object> object) { wire_World_giveObject(world(), objectRef(object.get())); }
wire_Observer* wire_World::createObserver() { return nullptr; }
void wire_World::resetGame() { wire_World_resetGame(world()); }
void wire_World::onPauseGameRequest(wire_Observer* o) { wire_World_onPauseGameRequest(world(), observerRef(o)); }
void wire_World::onResumeGameRequest(wire_Observer* o) { wire_World_onResumeGameRequest(world(), observerRef(o)); }
void wire_World::onResetGameRequest(wire_Observer* o) { wire_World_onResetGameRequest(world(), observerRef(o)); }
void wire_World::requestRemoteResetGame() { wire_World_requestRemoteResetGame(world()); }
void wire_World::requestRemotePauseGame() { wire_World_requestRemotePauseGame(world()); }
void wire_World::requestRemoteResumeGame() { wire_World_requestRemoteResumeGame(world()); }
bool wire_World::isFullyPaused() { return wire_World_isFullyPaused(world()); }
void wire_World::keepAlive() { wire_World_keepAlive(world()); }
// On null from here, the entry clears the stored factory and tells the engine there is none.
wire_ObjectFactory* wire_World::createObjectFactory() { return nullptr; }
void wire_World::_pauseGame() { wire_World__pauseGame(world()); }
void wire_World::_resumeGame() { wire_World__resumeGame(world()); }
// The engine takes its own record type, so the wrapper is opened first.
void wire_World::_postSave(wire_SavedGame* saver) { wire_World__postSave(world(), savedRef(saver)); }
bool wire_World::_postLoad(wire_SavedGame* loader, int phase) {
    return wire_World__postLoad(world(), savedRef(loader), phase);
}
void wire_World::updateAddedRemovedObservers() { wire_World_updateAddedRemovedObservers(world()); }
void wire_World::syncInbound() { wire_World_syncInbound(world()); }
void wire_World::ageObjects() { wire_World_ageObjects(world()); }
void wire_World::delDeadObjects() { wire_World_delDeadObjects(world()); }
void wire_World::updateObservers() { wire_World_updateObservers(world()); }
void wire_World::syncOutbound() { wire_World_syncOutbound(world()); }
void wire_World::observerConnecting(wire_Observer* o) { wire_World_observerConnecting(world(), observerRef(o)); }
void wire_World::observerAdded(wire_Observer* o) { wire_World_observerAdded(world(), observerRef(o)); }
void wire_World::observerDisconnecting(wire_Observer* o) {
    wire_World_observerDisconnecting(world(), observerRef(o));
}
void wire_World::observerDeleted(wire_Observer* o) { wire_World_observerDeleted(world(), observerRef(o)); }
void wire_World::objectAdded(u_RefPtr<wire_Object> object) {
    wire_World_objectAdded(world(), objectRef(object.get()));
}
void wire_World::objectDeleted(u_RefPtr<wire_Object> object) {
    wire_World_objectDeleted(world(), objectRef(object.get()));
}
void wire_World::dumpObjects() { wire_World_dumpObjects(world()); }

// The result is a plain pointer with no u_RefPtr around it, unlike that of accept and connect, so
// it holds no reference by itself.
wire_Object* wire_World::getObject(unsigned position) const {
    return fromCell<wire_Object>(wire_World_getObject(world(), position));
}
void wire_World::addObserver(wire_Observer* o) { wire_World_addObserver(world(), observerRef(o)); }
void wire_World::delObserver(wire_Observer* o) { wire_World_delObserver(world(), observerRef(o)); }
// This looks up by identifier, getObserverAt by list position; each export's ending names its
// parameter type.
wire_Observer* wire_World::getObserver(int id) const {
    return fromCell<wire_Observer>(wire_World_getObserver_int(world(), id));
}
wire_Observer* wire_World::getObserverAt(void* position) const {
    return fromCell<wire_Observer>(wire_World_getObserver_pvoid(world(), position));
}
void wire_World::forceGroups(wire_Object* object, unsigned groups, wire_Observer* observer) {
    wire_World_forceGroups(world(), objectRef(object), groups, observerRef(observer));
}
u_RefPtr<wire_Observer> wire_World::accept(const wire_AddressRecord& address) {
    // The engine has already counted the reference it hands out, so adopt takes that one over;
    // counting another would leave one that nobody drops, and the observer would outlive its last
    // user.
    return u_RefPtr<wire_Observer>::adopt(fromCell<wire_Observer>(wire_World_accept(world(), &address)));
}
u_RefPtr<wire_Observer> wire_World::connect(const wire_AddressRecord& address) {
    // As in accept, the handed-out reference is adopted, so the caller's handle is what keeps it
    // and must be kept for as long as it is needed.
    return u_RefPtr<wire_Observer>::adopt(fromCell<wire_Observer>(wire_World_connect(world(), &address)));
}
