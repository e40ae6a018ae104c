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

bool wire_SavedGame_read_pv_int_pint(wire_SavedGameRef* savedGame, void* buffer, int n, int* got) {
    return game(savedGame)->read(buffer, n, got);
}
void wire_SavedGame_write_pv_int(wire_SavedGameRef* savedGame, const void* buffer, int n) {
    game(savedGame)->write(buffer, n);
}
int wire_SavedGame_Eof(wire_SavedGameRef* savedGame) { return game(savedGame)->Eof(); }
int wire_SavedGame_Status(wire_SavedGameRef* savedGame) { return game(savedGame)->Status(); }
int wire_SavedGame_Tell(wire_SavedGameRef* savedGame) { return game(savedGame)->Tell(); }
int wire_SavedGame_Size_const(wire_SavedGameRef* savedGame) { return game(savedGame)->Size(); }
void wire_SavedGame_Flush(wire_SavedGameRef* savedGame) { game(savedGame)->Flush(); }
int wire_SavedGame_Seek_int_int(wire_SavedGameRef* savedGame, int offset, int origin) {
    return game(savedGame)->Seek(offset, origin);
}
int wire_SavedGame_getGameId(wire_SavedGameRef* savedGame) { return game(savedGame)->gameId; }
int wire_SavedGame_getClientId(wire_SavedGameRef* savedGame) { return game(savedGame)->clientId; }
int wire_SavedGame_getFileFormatVersion(wire_SavedGameRef* savedGame) {
    return int(game(savedGame)->headerWords[0]);
}
void* wire_SavedGame_getWorld(wire_SavedGameRef* savedGame) {
    return wire_gameHandle(game(savedGame)->world);
}
GenericIORef* wire_SavedGame_operatorGenericIO(wire_SavedGameRef* savedGame) {
    return savedGame ? static_cast<GenericIO*>(game(savedGame))->streamRef() : nullptr;
}

wire_SavedGameRef* new_wire_GameSaver(wire_WorldRef* world) {
    auto* saver = new (std::nothrow) wire_GameSaver(fromRef<wire_World>(world));
    return saver ? toRef<wire_SavedGameRef>(address(saver)) : nullptr;
}
void delete_wire_GameSaver(wire_SavedGameRef* saver) {
    // Serves both kinds: the destructor is virtual.
    if (saver) delete game(saver);
}
void wire_GameSaver_setGameId(wire_SavedGameRef* saver, int id) { saverOf(saver)->setGameId(id); }
void wire_GameSaver_setClientId(wire_SavedGameRef* saver, int id) { saverOf(saver)->setClientId(id); }
void wire_GameSaver_setHeaderString(wire_SavedGameRef* saver, const char* text) {
    saverOf(saver)->setHeaderString(text);
}
void wire_GameSaver_beginChunk(wire_SavedGameRef* saver, int id) { saverOf(saver)->beginChunk(id); }
void wire_GameSaver_endChunk(wire_SavedGameRef* saver, int id) { saverOf(saver)->endChunk(id); }
void wire_GameSaver_writeSync(wire_SavedGameRef* saver) { saverOf(saver)->writeSync(); }
void wire_GameSaver_writeString(wire_SavedGameRef* saver, const char* text) {
    saverOf(saver)->writeString(text);
}
int wire_GameSaver_getIndex_wobj(wire_SavedGameRef* saver, wire_ObjectRef* object) {
    return saverOf(saver)->getIndex(fromRef<const wire_Object>(object));
}
int wire_GameSaver_getIndex_wobs(wire_SavedGameRef* saver, wire_ObserverRef* observer) {
    return saverOf(saver)->getIndex(wire_observerFromEngine(observer));
}
void wire_GameSaver_writePointer_wobj(wire_SavedGameRef* saver, wire_ObjectRef* object) {
    saverOf(saver)->writePointer(fromRef<const wire_Object>(object));
}
void wire_GameSaver_writePointer_wobs(wire_SavedGameRef* saver, wire_ObserverRef* observer) {
    saverOf(saver)->writePointer(wire_observerFromEngine(observer));
}
void wire_GameSaver_writeVersion_wver(wire_SavedGameRef* saver, wire_VersionRef* version) {
    saverOf(saver)->writeVersion(fromRef<wire_Version>(version));
}
bool wire_GameSaver_saveGameToFile_pcchar(wire_SavedGameRef* saver, const char* path) {
    return saver && saverOf(saver)->saveToFile(path);
}

wire_SavedGameRef* new_wire_GameLoader(wire_WorldRef* world) {
    auto* loader = new (std::nothrow) wire_GameLoader(fromRef<wire_World>(world));
    return loader ? toRef<wire_SavedGameRef>(address(loader)) : nullptr;
}
void delete_wire_GameLoader(wire_SavedGameRef* loader) { delete_wire_GameSaver(loader); }
bool wire_GameLoader_readHeader(wire_SavedGameRef* loader, GenericIORef* stream) {
    return loaderOf(loader)->readHeader(stream ? GenericIO::fromHandle(stream) : nullptr);
}
const char* wire_GameLoader_getHeaderString(wire_SavedGameRef* loader) {
    return loaderOf(loader)->getHeaderString();
}
void* wire_GameLoader_getObject_int(wire_SavedGameRef* loader, int index) {
    return wire_gameHandle(loaderOf(loader)->getObject(index));
}
void* wire_GameLoader_getObserver_int(wire_SavedGameRef* loader, int index) {
    return wire_gameHandle(loaderOf(loader)->getObserver(index));
}
void wire_GameLoader_assignObserverIndex(wire_SavedGameRef* loader, int index, wire_ObserverRef* observer) {
    loaderOf(loader)->assignObserverIndex(index, wire_observerFromEngine(observer));
}
void* wire_GameLoader_readObjectPointer(wire_SavedGameRef* loader) {
    return wire_gameHandle(loaderOf(loader)->readObjectPointer());
}
void* wire_GameLoader_readObserverPointer(wire_SavedGameRef* loader) {
    return wire_gameHandle(loaderOf(loader)->readObserverPointer());
}
bool wire_GameLoader_readChunk_rpchar_crpchar(wire_SavedGameRef* loader, char** begin, const char** end) {
    return loaderOf(loader)->readChunk(*begin, *end);
}
void wire_GameLoader_freeChunk(wire_SavedGameRef* loader) { loaderOf(loader)->freeChunk(); }
bool wire_GameLoader_skipChunk(wire_SavedGameRef* loader, int id) { return loaderOf(loader)->skipChunk(id); }
bool wire_GameLoader_seekChunk(wire_SavedGameRef* loader, int id) { return loaderOf(loader)->seekChunk(id); }
int wire_GameLoader_seekBookmark(wire_SavedGameRef* loader, int id, bool readLength) {
    return loaderOf(loader)->seekBookmark(id, readLength);
}
bool wire_GameLoader_readSync(wire_SavedGameRef* loader) { return loaderOf(loader)->readSync(); }
void wire_GameLoader_readString_pchar_int(wire_SavedGameRef* loader, char* buffer, int size) {
    loaderOf(loader)->readString(buffer, size);
}
bool wire_GameLoader_readVersion(wire_SavedGameRef* loader, char** begin, const char** end) {
    return loaderOf(loader)->readVersion(*begin, *end);
}
void wire_GameLoader_freeVersion(wire_SavedGameRef* loader) { loaderOf(loader)->freeVersion(); }
bool wire_GameLoader_loadGame(wire_SavedGameRef* loader, GenericIORef* stream) {
    return loader && stream && loaderOf(loader)->loadGame(*GenericIO::fromHandle(stream));
}
