#pragma once
// Saved games for the game module: the writer and the reader of the file,
// both streams themselves. A saver or loader is passed by its engine
// address; objects and observers by their engine addresses.
#include <stdint.h>

#include "vorn2/api.h"
#include "vorn2/streams.h"

// Either kind: the stream operations forward to the stream attached for the
// current step.
VORN2_API bool wire_SavedGame_read_pv_int_pint(void* savedGame, void* buffer, int n, int* got);
VORN2_API void wire_SavedGame_write_pv_int(void* savedGame, const void* buffer, int n);
VORN2_API int wire_SavedGame_Eof(void* savedGame);
VORN2_API int wire_SavedGame_Status(void* savedGame);
VORN2_API int wire_SavedGame_Tell(void* savedGame);
VORN2_API int wire_SavedGame_Size_const(void* savedGame);
VORN2_API void wire_SavedGame_Flush(void* savedGame);
VORN2_API int wire_SavedGame_Seek_int_int(void* savedGame, int offset, int origin);
VORN2_API int wire_SavedGame_getGameId(void* savedGame);
VORN2_API int wire_SavedGame_getClientId(void* savedGame);
VORN2_API int wire_SavedGame_getFileFormatVersion(void* savedGame);
// The game's handle of the world, null without one.
VORN2_API void* wire_SavedGame_getWorld(void* savedGame);
// The saved game as a stream handle for the GenericOI_* functions.
VORN2_API GenericIORef* wire_SavedGame_operatorGenericIO(void* savedGame);

// Writer. A new saver carries one reference for the caller.
VORN2_API void* new_wire_GameSaver(void* world);
VORN2_API void delete_wire_GameSaver(void* saver);
VORN2_API void wire_GameSaver_setGameId(void* saver, int id);
VORN2_API void wire_GameSaver_setClientId(void* saver, int id);
VORN2_API void wire_GameSaver_setHeaderString(void* saver, const char* text);
VORN2_API void wire_GameSaver_beginChunk(void* saver, int id);
VORN2_API void wire_GameSaver_endChunk(void* saver, int id);
VORN2_API void wire_GameSaver_writeSync(void* saver);
VORN2_API void wire_GameSaver_writeString(void* saver, const char* text);
VORN2_API int wire_GameSaver_getIndex_wobj(void* saver, void* object);
VORN2_API int wire_GameSaver_getIndex_wobs(void* saver, void* observer);
VORN2_API void wire_GameSaver_writePointer_wobj(void* saver, void* object);
VORN2_API void wire_GameSaver_writePointer_wobs(void* saver, void* observer);
VORN2_API void wire_GameSaver_writeVersion_wver(void* saver, void* version);

// Reader. A new loader carries one reference for the caller.
VORN2_API void* new_wire_GameLoader(void* world);
VORN2_API void delete_wire_GameLoader(void* loader);
VORN2_API bool wire_GameLoader_readHeader(void* loader, void* stream);
VORN2_API const char* wire_GameLoader_getHeaderString(void* loader);
// Objects and observers by save index, as the game's handles.
VORN2_API void* wire_GameLoader_getObject_int(void* loader, int index);
VORN2_API void* wire_GameLoader_getObserver_int(void* loader, int index);
VORN2_API void wire_GameLoader_assignObserverIndex(void* loader, int index, void* observer);
VORN2_API void* wire_GameLoader_readObjectPointer(void* loader);
VORN2_API void* wire_GameLoader_readObserverPointer(void* loader);
// The chunk's bytes stay the loader's until the next chunk call or
// wire_GameLoader_freeChunk.
VORN2_API bool wire_GameLoader_readChunk_rpchar_crpchar(void* loader, char** begin,
                                                        const char** end);
VORN2_API void wire_GameLoader_freeChunk(void* loader);
VORN2_API bool wire_GameLoader_skipChunk(void* loader, int id);
VORN2_API bool wire_GameLoader_seekChunk(void* loader, int id);
VORN2_API int wire_GameLoader_seekBookmark(void* loader, int id, bool readLength);
VORN2_API bool wire_GameLoader_readSync(void* loader);
VORN2_API void wire_GameLoader_readString_pchar_int(void* loader, char* buffer, int size);
VORN2_API bool wire_GameLoader_readVersion(void* loader, char** begin, const char** end);
VORN2_API void wire_GameLoader_freeVersion(void* loader);
