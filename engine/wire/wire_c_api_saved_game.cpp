// Flat exports of the saved-game writer and reader.
#include <new>

#include "engine/wire/bridge_handles.h"
#include "engine/wire/wire_game_loader.h"
#include "engine/wire/wire_game_saver.h"
#include "engine/wire/wire_version.h"
#include "vorn2/wire_saved_game.h"

namespace {

wire_SavedGame* game(void* p) { return static_cast<wire_SavedGame*>(static_cast<u_Refcount*>(p)); }
wire_GameSaver* saverOf(void* p) { return static_cast<wire_GameSaver*>(game(p)); }
wire_GameLoader* loaderOf(void* p) { return static_cast<wire_GameLoader*>(game(p)); }
void* address(wire_SavedGame* g) { return static_cast<u_Refcount*>(g); }

}  // namespace

bool wire_SavedGame_read_pv_int_pint(void* savedGame, void* buffer, int n, int* got) {
    return game(savedGame)->read(buffer, n, got);
}
void wire_SavedGame_write_pv_int(void* savedGame, const void* buffer, int n) {
    game(savedGame)->write(buffer, n);
}
int wire_SavedGame_Eof(void* savedGame) { return game(savedGame)->Eof(); }
int wire_SavedGame_Status(void* savedGame) { return game(savedGame)->Status(); }
int wire_SavedGame_Tell(void* savedGame) { return game(savedGame)->Tell(); }
int wire_SavedGame_Size_const(void* savedGame) { return game(savedGame)->Size(); }
void wire_SavedGame_Flush(void* savedGame) { game(savedGame)->Flush(); }
int wire_SavedGame_Seek_int_int(void* savedGame, int offset, int origin) {
    return game(savedGame)->Seek(offset, origin);
}
int wire_SavedGame_getGameId(void* savedGame) { return game(savedGame)->gameId; }
int wire_SavedGame_getClientId(void* savedGame) { return game(savedGame)->clientId; }
int wire_SavedGame_getFileFormatVersion(void* savedGame) {
    return int(game(savedGame)->headerWords[0]);
}
void* wire_SavedGame_getWorld(void* savedGame) { return wire_gameHandle(game(savedGame)->world); }
GenericIORef* wire_SavedGame_operatorGenericIO(void* savedGame) {
    return savedGame ? static_cast<GenericIO*>(game(savedGame))->streamRef() : nullptr;
}

void* new_wire_GameSaver(void* world) {
    auto* saver = new (std::nothrow) wire_GameSaver(static_cast<wire_World*>(world));
    return saver ? address(saver) : nullptr;
}
void delete_wire_GameSaver(void* saver) {
    // Serves both kinds: the destructor is virtual.
    if (saver) delete game(saver);
}
void wire_GameSaver_setGameId(void* saver, int id) { saverOf(saver)->setGameId(id); }
void wire_GameSaver_setClientId(void* saver, int id) { saverOf(saver)->setClientId(id); }
void wire_GameSaver_setHeaderString(void* saver, const char* text) {
    saverOf(saver)->setHeaderString(text);
}
void wire_GameSaver_beginChunk(void* saver, int id) { saverOf(saver)->beginChunk(id); }
void wire_GameSaver_endChunk(void* saver, int id) { saverOf(saver)->endChunk(id); }
void wire_GameSaver_writeSync(void* saver) { saverOf(saver)->writeSync(); }
void wire_GameSaver_writeString(void* saver, const char* text) {
    saverOf(saver)->writeString(text);
}
int wire_GameSaver_getIndex_wobj(void* saver, void* object) {
    return saverOf(saver)->getIndex(static_cast<const wire_Object*>(object));
}
int wire_GameSaver_getIndex_wobs(void* saver, void* observer) {
    return saverOf(saver)->getIndex(wire_observerFromEngine(observer));
}
void wire_GameSaver_writePointer_wobj(void* saver, void* object) {
    saverOf(saver)->writePointer(static_cast<const wire_Object*>(object));
}
void wire_GameSaver_writePointer_wobs(void* saver, void* observer) {
    saverOf(saver)->writePointer(wire_observerFromEngine(observer));
}
void wire_GameSaver_writeVersion_wver(void* saver, void* version) {
    saverOf(saver)->writeVersion(static_cast<wire_Version*>(version));
}

void* new_wire_GameLoader(void* world) {
    auto* loader = new (std::nothrow) wire_GameLoader(static_cast<wire_World*>(world));
    return loader ? address(loader) : nullptr;
}
void delete_wire_GameLoader(void* loader) { delete_wire_GameSaver(loader); }
bool wire_GameLoader_readHeader(void* loader, void* stream) {
    return loaderOf(loader)->readHeader(stream ? GenericIO::fromHandle(stream) : nullptr);
}
const char* wire_GameLoader_getHeaderString(void* loader) {
    return loaderOf(loader)->getHeaderString();
}
void* wire_GameLoader_getObject_int(void* loader, int index) {
    return wire_gameHandle(loaderOf(loader)->getObject(index));
}
void* wire_GameLoader_getObserver_int(void* loader, int index) {
    return wire_gameHandle(loaderOf(loader)->getObserver(index));
}
void wire_GameLoader_assignObserverIndex(void* loader, int index, void* observer) {
    loaderOf(loader)->assignObserverIndex(index, wire_observerFromEngine(observer));
}
void* wire_GameLoader_readObjectPointer(void* loader) {
    return wire_gameHandle(loaderOf(loader)->readObjectPointer());
}
void* wire_GameLoader_readObserverPointer(void* loader) {
    return wire_gameHandle(loaderOf(loader)->readObserverPointer());
}
bool wire_GameLoader_readChunk_rpchar_crpchar(void* loader, char** begin, const char** end) {
    return loaderOf(loader)->readChunk(*begin, *end);
}
void wire_GameLoader_freeChunk(void* loader) { loaderOf(loader)->freeChunk(); }
bool wire_GameLoader_skipChunk(void* loader, int id) { return loaderOf(loader)->skipChunk(id); }
bool wire_GameLoader_seekChunk(void* loader, int id) { return loaderOf(loader)->seekChunk(id); }
int wire_GameLoader_seekBookmark(void* loader, int id, bool readLength) {
    return loaderOf(loader)->seekBookmark(id, readLength);
}
bool wire_GameLoader_readSync(void* loader) { return loaderOf(loader)->readSync(); }
void wire_GameLoader_readString_pchar_int(void* loader, char* buffer, int size) {
    loaderOf(loader)->readString(buffer, size);
}
bool wire_GameLoader_readVersion(void* loader, char** begin, const char** end) {
    return loaderOf(loader)->readVersion(*begin, *end);
}
void wire_GameLoader_freeVersion(void* loader) { loaderOf(loader)->freeVersion(); }
