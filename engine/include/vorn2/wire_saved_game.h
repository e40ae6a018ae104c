#pragma once
// Saved games for the game module: the writer and the reader of the file,
// both streams themselves. A saver or loader is passed by its engine
// address; objects and observers by their engine addresses.
#include <stdint.h>

#include "vorn2/api.h"
#include "vorn2/streams.h"
#include "vorn2/wire_refs.h"

// Either kind: the stream operations forward to the stream attached for the
// current step.
VORN2_API bool wire_SavedGame_read_pv_int_pint(wire_SavedGameRef* savedGame, void* buffer, int n, int* got);
VORN2_API void wire_SavedGame_write_pv_int(wire_SavedGameRef* savedGame, const void* buffer, int n);
VORN2_API int wire_SavedGame_Eof(wire_SavedGameRef* savedGame);
VORN2_API int wire_SavedGame_Status(wire_SavedGameRef* savedGame);
VORN2_API int wire_SavedGame_Tell(wire_SavedGameRef* savedGame);
VORN2_API int wire_SavedGame_Size_const(wire_SavedGameRef* savedGame);
VORN2_API void wire_SavedGame_Flush(wire_SavedGameRef* savedGame);
VORN2_API int wire_SavedGame_Seek_int_int(wire_SavedGameRef* savedGame, int offset, int origin);
VORN2_API int wire_SavedGame_getGameId(wire_SavedGameRef* savedGame);
VORN2_API int wire_SavedGame_getClientId(wire_SavedGameRef* savedGame);
VORN2_API int wire_SavedGame_getFileFormatVersion(wire_SavedGameRef* savedGame);
// The game's handle of the world, null without one.
VORN2_API void* wire_SavedGame_getWorld(wire_SavedGameRef* savedGame);
// The saved game as a stream handle for the GenericOI_* functions.
VORN2_API GenericIORef* wire_SavedGame_operatorGenericIO(wire_SavedGameRef* savedGame);

// Writer. A new saver carries one reference for the caller.
VORN2_API wire_SavedGameRef* new_wire_GameSaver(wire_WorldRef* world);
VORN2_API void delete_wire_GameSaver(wire_SavedGameRef* saver);
VORN2_API void wire_GameSaver_setGameId(wire_SavedGameRef* saver, int id);
VORN2_API void wire_GameSaver_setClientId(wire_SavedGameRef* saver, int id);
VORN2_API void wire_GameSaver_setHeaderString(wire_SavedGameRef* saver, const char* text);
VORN2_API void wire_GameSaver_beginChunk(wire_SavedGameRef* saver, int id);
VORN2_API void wire_GameSaver_endChunk(wire_SavedGameRef* saver, int id);
VORN2_API void wire_GameSaver_writeSync(wire_SavedGameRef* saver);
VORN2_API void wire_GameSaver_writeString(wire_SavedGameRef* saver, const char* text);
VORN2_API int wire_GameSaver_getIndex_wobj(wire_SavedGameRef* saver, wire_ObjectRef* object);
VORN2_API int wire_GameSaver_getIndex_wobs(wire_SavedGameRef* saver, wire_ObserverRef* observer);
VORN2_API void wire_GameSaver_writePointer_wobj(wire_SavedGameRef* saver, wire_ObjectRef* object);
VORN2_API void wire_GameSaver_writePointer_wobs(wire_SavedGameRef* saver, wire_ObserverRef* observer);
VORN2_API void wire_GameSaver_writeVersion_wver(wire_SavedGameRef* saver, wire_VersionRef* version);
// The whole save of the saver's world into a file: every living object
// with a main version and every observer, through the header, object,
// observer and post passes, written beside the file and renamed over it
// only when complete. False, the file left as it was, when an object's
// state or an observer (one not fully synchronised) cannot be saved.
VORN2_API bool wire_GameSaver_saveGameToFile_pcchar(wire_SavedGameRef* saver, const char* path);

// Reader. A new loader carries one reference for the caller.
VORN2_API wire_SavedGameRef* new_wire_GameLoader(wire_WorldRef* world);
VORN2_API void delete_wire_GameLoader(wire_SavedGameRef* loader);
VORN2_API bool wire_GameLoader_readHeader(wire_SavedGameRef* loader, GenericIORef* stream);
VORN2_API const char* wire_GameLoader_getHeaderString(wire_SavedGameRef* loader);
// Objects and observers by save index, as the game's handles.
VORN2_API void* wire_GameLoader_getObject_int(wire_SavedGameRef* loader, int index);
VORN2_API void* wire_GameLoader_getObserver_int(wire_SavedGameRef* loader, int index);
VORN2_API void wire_GameLoader_assignObserverIndex(wire_SavedGameRef* loader, int index,
                                                   wire_ObserverRef* observer);
VORN2_API void* wire_GameLoader_readObjectPointer(wire_SavedGameRef* loader);
VORN2_API void* wire_GameLoader_readObserverPointer(wire_SavedGameRef* loader);
// The chunk's bytes stay the loader's until the next chunk call or
// wire_GameLoader_freeChunk.
VORN2_API bool wire_GameLoader_readChunk_rpchar_crpchar(wire_SavedGameRef* loader, char** begin,
                                                        const char** end);
VORN2_API void wire_GameLoader_freeChunk(wire_SavedGameRef* loader);
VORN2_API bool wire_GameLoader_skipChunk(wire_SavedGameRef* loader, int id);
VORN2_API bool wire_GameLoader_seekChunk(wire_SavedGameRef* loader, int id);
VORN2_API int wire_GameLoader_seekBookmark(wire_SavedGameRef* loader, int id, bool readLength);
VORN2_API bool wire_GameLoader_readSync(wire_SavedGameRef* loader);
VORN2_API void wire_GameLoader_readString_pchar_int(wire_SavedGameRef* loader, char* buffer, int size);
VORN2_API bool wire_GameLoader_readVersion(wire_SavedGameRef* loader, char** begin, const char** end);
VORN2_API void wire_GameLoader_freeVersion(wire_SavedGameRef* loader);
// The whole load into the loader's world, its objects made by the world's
// object factory: header, objects, observers (those the game assigned
// beforehand, one for every saved observer) and the three post-load phases.
// A failed load is abandoned: the objects read are destroyed, dummy
// observers of the table disconnected.
VORN2_API bool wire_GameLoader_loadGame(wire_SavedGameRef* loader, GenericIORef* stream);
