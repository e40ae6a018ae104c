/*
 * Passes each overridden world operation to the game's function table and returns the game's
 * answer unchanged. Objects and observers named in a call are first turned into the game's
 * handles, and saved games into their handle cells. The two creating calls work the other way and
 * take engine addresses back. No override calls the wire_World version itself, so the base
 * behaviour runs only if the game's callback asks for it.
 */
#include "engine/wire/bridge_world.h"

#include "engine/wire/bridge_handles.h"
#include "engine/wire/wire_object_factory.h"

// This catches a table with a missing or extra entry when the code is built, but not entries in
// the wrong order.
static_assert(sizeof(wire_WorldAPI) == 36 * sizeof(void*));

// Once this body ends, virtual calls made by the base destructors no longer reach these overrides,
// so the game gets no call from them on a released handle.
wire_WorldSubclass::~wire_WorldSubclass() { api_->destroyGameObject(gameHandle()); }

bool wire_WorldSubclass::preConstruct() { return api_->preConstruct(gameHandle()); }
bool wire_WorldSubclass::postConstruct() { return api_->postConstruct(gameHandle()); }
void wire_WorldSubclass::preDestroy() { api_->preDestroy(gameHandle()); }
void wire_WorldSubclass::postDestroy() { api_->postDestroy(gameHandle()); }
bool wire_WorldSubclass::update() { return api_->update(gameHandle()); }
// An object without a game handle arrives as null, and the callback then cannot know which object
// was meant.
void wire_WorldSubclass::delObject(wire_Object* object) {
    api_->delObject(gameHandle(), wire_gameHandle(object));
}
void wire_WorldSubclass::giveObject(wire_Object* object) {
    api_->giveObject(gameHandle(), wire_gameHandle(object));
}
// The result is an engine address, not a handle, and must point at the wire_WorldObserver part,
// since the cast from an untyped pointer cannot correct it.
wire_WorldObserver* wire_WorldSubclass::createObserver() {
    return wire_observerFromEngine(api_->createObserver(gameHandle()));
}
void wire_WorldSubclass::resetGame() { api_->resetGame(gameHandle()); }
void wire_WorldSubclass::onPauseGameRequest(wire_WorldObserver* observer) {
    api_->onPauseGameRequest(gameHandle(), wire_gameHandle(observer));
}
void wire_WorldSubclass::onResumeGameRequest(wire_WorldObserver* observer) {
    api_->onResumeGameRequest(gameHandle(), wire_gameHandle(observer));
}
void wire_WorldSubclass::onResetGameRequest(wire_WorldObserver* observer) {
    api_->onResetGameRequest(gameHandle(), wire_gameHandle(observer));
}
void wire_WorldSubclass::requestRemoteResetGame() { api_->requestRemoteResetGame(gameHandle()); }
void wire_WorldSubclass::requestRemotePauseGame() { api_->requestRemotePauseGame(gameHandle()); }
void wire_WorldSubclass::requestRemoteResumeGame() { api_->requestRemoteResumeGame(gameHandle()); }
bool wire_WorldSubclass::isFullyPaused() { return api_->isFullyPaused(gameHandle()); }
void wire_WorldSubclass::keepAlive() { api_->keepAlive(gameHandle()); }
// Here too the game returns the engine's factory and not the handle stored inside it; null stays
// null.
wire_ObjectFactory* wire_WorldSubclass::createObjectFactory() {
    return static_cast<wire_ObjectFactory*>(api_->createObjectFactory(gameHandle()));
}
void wire_WorldSubclass::_pauseGame() { api_->_pauseGame(gameHandle()); }
void wire_WorldSubclass::_resumeGame() { api_->_resumeGame(gameHandle()); }
// The game receives the address of the cell, not the writer itself, and null for a writer that is
// not a wire_SavedGame.
void wire_WorldSubclass::_postSave(wire_SaveWriter& writer) {
    api_->_postSave(gameHandle(), wire_savedGameCell(writer));
}
bool wire_WorldSubclass::_postLoad(wire_SaveReader& reader, int phase) {
    return api_->_postLoad(gameHandle(), wire_savedGameCell(reader), phase);
}
// This and the steps below are separate entries, so the game can replace one and leave the others
// to the base.
void wire_WorldSubclass::updateAddedRemovedObservers() {
    api_->updateAddedRemovedObservers(gameHandle());
}
void wire_WorldSubclass::syncInbound() { api_->syncInbound(gameHandle()); }
void wire_WorldSubclass::ageObjects() { api_->ageObjects(gameHandle()); }
void wire_WorldSubclass::delDeadObjects() { api_->delDeadObjects(gameHandle()); }
void wire_WorldSubclass::updateObservers() { api_->updateObservers(gameHandle()); }
void wire_WorldSubclass::syncOutbound() { api_->syncOutbound(gameHandle()); }
void wire_WorldSubclass::observerConnecting(wire_WorldObserver* observer) {
    api_->observerConnecting(gameHandle(), wire_gameHandle(observer));
}
void wire_WorldSubclass::observerAdded(wire_WorldObserver* observer) {
    api_->observerAdded(gameHandle(), wire_gameHandle(observer));
}
void wire_WorldSubclass::observerDisconnecting(wire_WorldObserver* observer) {
    api_->observerDisconnecting(gameHandle(), wire_gameHandle(observer));
}
// The handle is read from the observer during this call, so the observer must still be alive when
// the engine reports it as deleted.
void wire_WorldSubclass::observerDeleted(wire_WorldObserver* observer) {
    api_->observerDeleted(gameHandle(), wire_gameHandle(observer));
}
void wire_WorldSubclass::objectAdded(wire_Object* object) {
    api_->objectAdded(gameHandle(), wire_gameHandle(object));
}
// As with observers, the object must still exist here, because its handle is asked of the object
// itself.
void wire_WorldSubclass::objectDeleted(wire_Object* object) {
    api_->objectDeleted(gameHandle(), wire_gameHandle(object));
}
void wire_WorldSubclass::dumpObjects() { api_->dumpObjects(gameHandle()); }
