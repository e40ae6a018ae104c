/*
 * Connects the game's saver and loader to the engine's, translating between game objects and
 * engine objects in both directions. Objects going out are passed as their engine objects, and
 * cells coming back are turned into game objects held by strong references. Counts read from a
 * file are checked against the bytes that remain before a caller gets them. Only a saver or loader
 * made from a world is deleted here; one built on a view leaves the engine's object alone.
 */
#include "tvx/framework/saved_game.h"

#include <algorithm>

#include "tvx/framework/object_binding.h"
#include "tvx/framework/observer_binding.h"
#include "tvx/framework/wire_bytes.h"
#include "tvx/framework/world_binding.h"
#include "vorn2/runtime.h"

namespace {

bool boundedCount(wire_SavedGame* saved, uint32_t leastEntryBytes, int64_t stored, uint32_t& count) {
    count = 0;
    // The count itself has already been read, so this is what remains for the entries; a position
    // past the end counts as 0 bytes.
    const int64_t left = std::max<int64_t>(
        0, int64_t(wire_SavedGame_Size_const(saved->saved())) - wire_SavedGame_Tell(saved->saved()));
    const int64_t least = leastEntryBytes ? leastEntryBytes : 1;
    // Dividing the remaining bytes avoids a product that could overflow. With 100 bytes left and
    // entries of at least 8, a count of 12 passes and 13 is refused.
    if (stored < 0 || stored > left / least) {
        slog("^1Saved game: a count of %lld entries of %lld bytes or more runs past the end of the file (%lld bytes "
             "left)",
             static_cast<long long>(stored), static_cast<long long>(least), static_cast<long long>(left));
        return false;
    }
    count = uint32_t(stored);
    return true;
}

}  // namespace

bool readSavedCount(wire_SavedGame* saved, uint32_t leastEntryBytes, uint32_t& count) {
    count = 0;
    // The checks run from left to right, so nothing is read from the stream without a saved game.
    return saved && saved->saved() && boundedCount(saved, leastEntryBytes, int64_t(readSavedVarUint(saved)), count);
}

bool readSavedSignedCount(wire_SavedGame* saved, uint32_t leastEntryBytes, uint32_t& count) {
    count = 0;
    return saved && saved->saved() && boundedCount(saved, leastEntryBytes, int64_t(readSavedVarInt(saved)), count);
}

wire_World* wire_SavedGame::getWorld() const { return fromCell<wire_World>(wire_SavedGame_getWorld(saved_)); }

wire_GameSaver::wire_GameSaver(wire_World* world) : wire_SavedGame(new_wire_GameSaver(engineOf<wire_WorldRef>(world))) {}

wire_GameSaver::~wire_GameSaver() {
    // For a view owned_ is false, and the engine's saver outlives this wrapper.
    if (owned_ && saved_) delete_wire_GameSaver(saved_);
}

int wire_GameSaver::getIndex(wire_Object* object) const {
    // A null object answers -1 without asking the engine, whereas writePointer passes the null on.
    return object ? wire_GameSaver_getIndex_wobj(saved_, engineOf<wire_ObjectRef>(object)) : -1;
}
int wire_GameSaver::getIndex(wire_Observer* observer) const {
    return observer ? wire_GameSaver_getIndex_wobs(saved_, engineOf<wire_ObserverRef>(observer)) : -1;
}
void wire_GameSaver::writePointer(wire_Object* object) const {
    wire_GameSaver_writePointer_wobj(saved_, engineOf<wire_ObjectRef>(object));
}
void wire_GameSaver::writePointer(wire_Observer* observer) const {
    wire_GameSaver_writePointer_wobs(saved_, engineOf<wire_ObserverRef>(observer));
}
void wire_GameSaver::writeVersion(wire_Version* version) const {
    wire_GameSaver_writeVersion_wver(saved_, engineOf<wire_VersionRef>(version));
}

wire_GameLoader::wire_GameLoader(wire_World* world)
    : wire_SavedGame(new_wire_GameLoader(engineOf<wire_WorldRef>(world))) {}

wire_GameLoader::~wire_GameLoader() {
    if (owned_ && saved_) delete_wire_GameLoader(saved_);
}

u_RefPtr<wire_Object> wire_GameLoader::getObject(int index) const {
    // The constructor takes a reference of its own here, unlike u_RefPtr::adopt, which would take
    // over one handed out.
    return u_RefPtr<wire_Object>(fromCell<wire_Object>(wire_GameLoader_getObject_int(saved_, index)));
}
u_RefPtr<wire_Observer> wire_GameLoader::getObserver(int index) const {
    return u_RefPtr<wire_Observer>(fromCell<wire_Observer>(wire_GameLoader_getObserver_int(saved_, index)));
}
u_RefPtr<wire_Object> wire_GameLoader::readObjectPointer() const {
    return u_RefPtr<wire_Object>(fromCell<wire_Object>(wire_GameLoader_readObjectPointer(saved_)));
}
u_RefPtr<wire_Observer> wire_GameLoader::readObserverPointer() const {
    return u_RefPtr<wire_Observer>(fromCell<wire_Observer>(wire_GameLoader_readObserverPointer(saved_)));
}
void wire_GameLoader::readString(std::string& text) const {
    char buffer[1024];
    wire_GameLoader_readString_pchar_int(saved_, buffer, int(sizeof buffer));
    // The last byte is forced to NUL so that the assignment below stops inside the buffer.
    buffer[sizeof buffer - 1] = '\0';
    text = buffer;
}
