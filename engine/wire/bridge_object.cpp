/*
 * Forwards the engine's virtual calls on objects, versions and the factory to the game's function
 * tables. Arguments and results cross differently: engine objects go out as the game's handles,
 * while objects that the game returns come back as engine addresses and are only cast. Stream
 * cursors are passed by address, so the game moves the engine's own cursor. The bridges keep no
 * state beyond the handle and the table pointer, and both must stay valid until the destructor has
 * made its last call.
 */
#include "engine/wire/bridge_object.h"

#include "engine/wire/bridge_handles.h"

// The tables are shared with the game as plain structs of pointers. A member added or removed on
// one side stops the build here; two members swapped would not be noticed.
static_assert(sizeof(wire_ObjectAPI) == 27 * sizeof(void*));
static_assert(sizeof(wire_VersionAPI) == 17 * sizeof(void*));
static_assert(sizeof(wire_ObjectFactoryAPI) == 3 * sizeof(void*));

namespace {

// Only the pointer's type changes. The game writes through it to the caller's own variable, so its
// progress is visible after the call.
char** cursorArg(uint8_t** cursor) { return reinterpret_cast<char**>(cursor); }
char*** fixupArg(wire_FixupCursor* fixups) { return reinterpret_cast<char***>(fixups); }

}  // namespace

// ---- objects

wire_ObjectSubclass::~wire_ObjectSubclass() { api_->destroyGameObject(gameHandle()); }

void wire_ObjectSubclass::finalize() { api_->finalize(gameHandle()); }
// The address of the caller's time is passed, not a copy, so it is only sure to be valid during
// the call.
void wire_ObjectSubclass::ageTo(const u_Time& time) { api_->ageTo(gameHandle(), &time); }
// The conversion to float is written out because the engine's interface uses float whatever width
// the table returns.
float wire_ObjectSubclass::diffNew() { return float(api_->diffNew(gameHandle())); }
float wire_ObjectSubclass::diffDelete() { return float(api_->diffDelete(gameHandle())); }
int wire_ObjectSubclass::getType() { return api_->getType(gameHandle()); }
const char* wire_ObjectSubclass::getTypeName() { return api_->getTypeName(gameHandle()); }
const char* wire_ObjectSubclass::getObjectDescription() {
    return api_->getObjectDescription(gameHandle());
}
const char* wire_ObjectSubclass::getName() { return api_->getName(gameHandle()); }
// The game must return the address of the wire_Version part, not its own handle: a cast from an
// untyped pointer adjusts nothing. Null stays null.
wire_Version* wire_ObjectSubclass::cloneMainVersion() {
    return static_cast<wire_Version*>(api_->cloneMainVersion(gameHandle()));
}
void wire_ObjectSubclass::constructObject() { api_->constructObject(gameHandle()); }
// The writer goes out as the address of its handle cell, or as null if it is not a wire_SavedGame.
void wire_ObjectSubclass::postSave(wire_SaveWriter& writer) {
    api_->postSave(gameHandle(), wire_savedGameCell(writer));
}
// The game's answer is returned unchanged, and phase is passed on without being interpreted.
bool wire_ObjectSubclass::postLoad(wire_SaveReader& reader, int phase) {
    return api_->postLoad(gameHandle(), wire_savedGameCell(reader), phase);
}
// The cursor is shared with the caller and end is a plain limit, so the game's reading position
// carries back to the engine.
void wire_ObjectSubclass::relinkFromSave(const uint8_t** cursor, const uint8_t* end) {
    api_->relinkFromSave(gameHandle(), reinterpret_cast<const char**>(cursor),
                         reinterpret_cast<const char*>(end));
}
void wire_ObjectSubclass::destroy() { api_->destroy(gameHandle()); }
// An observer that is null and one that the game did not make both arrive as null, so the callback
// cannot tell them apart. The same holds for the observer calls that follow.
void wire_ObjectSubclass::createdFrom(wire_WorldObserver* observer) {
    api_->createdFrom(gameHandle(), wire_gameHandle(observer));
}
void wire_ObjectSubclass::deletedFrom(wire_WorldObserver* observer) {
    api_->deletedFrom(gameHandle(), wire_gameHandle(observer));
}
void wire_ObjectSubclass::createdIn(wire_WorldObserver* observer) {
    api_->createdIn(gameHandle(), wire_gameHandle(observer));
}
void wire_ObjectSubclass::deletedIn(wire_WorldObserver* observer) {
    api_->deletedIn(gameHandle(), wire_gameHandle(observer));
}
float wire_ObjectSubclass::getRelevance(wire_WorldObserver* observer, int mode) {
    return api_->getRelevance(gameHandle(), wire_gameHandle(observer), mode);
}
bool wire_ObjectSubclass::hasGroups() { return api_->hasGroups(gameHandle()); }
bool wire_ObjectSubclass::isNetStatic() { return api_->isNetStatic(gameHandle()); }
// Only the game is told here; storing the world on the engine side is left to what the callback
// does.
void wire_ObjectSubclass::setWorld(wire_World* world) {
    api_->setWorld(gameHandle(), wire_gameHandle(world));
}
// Version and observer are translated separately, so either can be null while the other is not.
void wire_ObjectSubclass::onVersionAck(wire_Version* version, wire_WorldObserver* observer) {
    api_->onVersionAck(gameHandle(), wire_gameHandle(version), wire_gameHandle(observer));
}
int wire_ObjectSubclass::_saveFixupCount() { return api_->_saveFixupCount(gameHandle()); }
int wire_ObjectSubclass::_saveSerializeLength() { return api_->_saveSerializeLength(gameHandle()); }
// The cursors are passed by address, as the game has to advance both while it writes.
bool wire_ObjectSubclass::_saveSerialize(uint8_t** cursor, wire_FixupCursor* fixups) {
    return api_->_saveSerialize(gameHandle(), cursorArg(cursor), fixupArg(fixups));
}

// ---- versions

wire_VersionSubclass::~wire_VersionSubclass() { api_->destroyGameObject(gameHandle()); }

// From here on gameHandle() is the version's own handle, not that of the object it belongs to.
void wire_VersionSubclass::finalize() { api_->finalize(gameHandle()); }
// As with cloneMainVersion, the result has to be an engine address that points at the wire_Version
// part.
wire_Version* wire_VersionSubclass::clone() {
    return static_cast<wire_Version*>(api_->clone(gameHandle()));
}
// A null other reaches the game as a null handle, so the callback has to cope with having nothing
// to compare with.
float wire_VersionSubclass::diff(wire_Version* other) {
    return float(api_->diff(gameHandle(), wire_gameHandle(other)));
}
// reference and main are both versions but travel as separate handles, and a missing reference
// becomes null. The groups value is passed on as it is.
bool wire_VersionSubclass::_serializeVersion(wire_Version* reference, uint8_t** cursor,
                                             wire_FixupCursor* fixups, wire_Version* main,
                                             uint32_t groups) {
    return api_->_serializeVersion(gameHandle(), wire_gameHandle(reference), cursorArg(cursor),
                                   fixupArg(fixups), wire_gameHandle(main), groups);
}
// This takes the same reference and groups as serializeLength and _serializeVersion, so the game
// can base its counts and its writing on the same inputs.
int wire_VersionSubclass::fixupCount(wire_Version* reference, uint32_t groups) {
    return api_->fixupCount(gameHandle(), wire_gameHandle(reference), groups);
}
int wire_VersionSubclass::serializeLength(wire_Version* reference, uint32_t groups) {
    return api_->serializeLength(gameHandle(), wire_gameHandle(reference), groups);
}
// Unlike _serializeVersion, this call has no groups argument to narrow what is written.
bool wire_VersionSubclass::_serializeObject(wire_Version* reference, uint8_t** cursor,
                                            wire_FixupCursor* fixups, wire_Version* main) {
    return api_->_serializeObject(gameHandle(), wire_gameHandle(reference), cursorArg(cursor),
                                  fixupArg(fixups), wire_gameHandle(main));
}
void wire_VersionSubclass::cleanup() { api_->cleanup(gameHandle()); }
void wire_VersionSubclass::ageTo(const u_Time& time) { api_->ageTo(gameHandle(), &time); }
// Bounds checking against end is up to the game; the bridge neither looks at the bytes nor checks
// how far the cursor moved.
bool wire_VersionSubclass::unserialize(int first, const uint8_t** cursor, const uint8_t* end,
                                       uint32_t applyGroups) {
    return api_->unserialize(gameHandle(), first, reinterpret_cast<const char**>(cursor),
                             reinterpret_cast<const char*>(end), applyGroups);
}
uint32_t wire_VersionSubclass::getGroups() { return api_->getGroups(gameHandle()); }
// The bridge keeps no lock count, so pairing lock with unlock rests with the caller and the game.
void wire_VersionSubclass::lock() { api_->lock(gameHandle()); }
void wire_VersionSubclass::unlock() { api_->unlock(gameHandle()); }
int wire_VersionSubclass::_saveFixupCount() { return api_->_saveFixupCount(gameHandle()); }
int wire_VersionSubclass::_saveSerializeLength() { return api_->_saveSerializeLength(gameHandle()); }
bool wire_VersionSubclass::_saveSerialize(uint8_t** cursor, wire_FixupCursor* fixups) {
    return api_->_saveSerialize(gameHandle(), cursorArg(cursor), fixupArg(fixups));
}

// ---- the factory

void wire_ObjectFactorySubclass::setTypeFilter(const int* typeIds, bool flag) {
    // The factory is not a wire_Bridged and uses its own handle_ member. The ids are passed as a
    // bare pointer without a length.
    api_->setTypeFilter(handle_, typeIds, flag);
}
void wire_ObjectFactorySubclass::clearTypeFilter() { api_->clearTypeFilter(handle_); }
// The game must return the address of the wire_Object part. Null passes through as null, so the
// caller can see that nothing was made.
wire_Object* wire_ObjectFactorySubclass::createObject(int typeId, const uint8_t** cursor,
                                                      const uint8_t* end, int value) {
    return static_cast<wire_Object*>(api_->createObject(handle_, typeId,
                                                        reinterpret_cast<const char**>(cursor),
                                                        reinterpret_cast<const char*>(end), value));
}
