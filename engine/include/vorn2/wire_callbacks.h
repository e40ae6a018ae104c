#pragma once
// The callback tables through which the engine's bridge classes route every
// operation that the game module may override. Every entry takes the game's
// handle first (the address it gave at creation). Objects of bridged classes
// arrive as their handles (null for null); a saved-game writer or reader as
// the address of its handle cell. Entries that return an object return the
// engine pointer of an object that the game made with the matching new_wire_*
// function. Tables are not copied: each must outlive its objects.
//
// Write and fixup cursors are the addresses of the caller's positions: the
// write cursor points at the next byte of the image, the fixup cursor at the
// next entry of the table of reference positions.
#include <stdint.h>

#include "vorn2/clock.h"

typedef struct wire_ObserverAPI {
    void (*destroyGameObject)(void* handle);
    void (*finalize)(void* handle);
    void (*beginFrame)(void* handle, double frameSeconds);
    void (*syncInbound)(void* handle);
    void (*doUpdate)(void* handle);
    void (*syncOutbound)(void* handle);
    void (*endFrame)(void* handle);
    void (*onGamePaused)(void* handle);
    void (*onGameResumed)(void* handle);
    void (*onGameReset)(void* handle);
    // False for a malformed message.
    bool (*_processBuffer)(void* handle, unsigned type, unsigned length, const char* data);
    void (*_disconnect)(void* handle);
    // True parks a server-side connection until the game validates it.
    bool (*_challenge)(void* handle);
} wire_ObserverAPI;

typedef struct wire_VersionAPI {
    void (*destroyGameObject)(void* handle);
    void (*finalize)(void* handle);
    void* (*clone)(void* handle);
    double (*diff)(void* handle, void* other);
    bool (*_serializeVersion)(void* handle, void* reference, char** cursor, char*** fixups,
                              void* main, unsigned groups);
    int (*fixupCount)(void* handle, void* reference, unsigned groups);
    int (*serializeLength)(void* handle, void* reference, unsigned groups);
    bool (*_serializeObject)(void* handle, void* reference, char** cursor, char*** fixups,
                             void* main);
    void (*cleanup)(void* handle);
    void (*ageTo)(void* handle, const u_Time* time);
    // False for malformed data.
    bool (*unserialize)(void* handle, int first, const char** cursor, const char* end,
                        unsigned groups);
    unsigned (*getGroups)(void* handle);
    void (*lock)(void* handle);
    void (*unlock)(void* handle);
    int (*_saveFixupCount)(void* handle);
    int (*_saveSerializeLength)(void* handle);
    bool (*_saveSerialize)(void* handle, char** cursor, char*** fixups);
} wire_VersionAPI;

typedef struct wire_ObjectAPI {
    void (*destroyGameObject)(void* handle);
    void (*destroy)(void* handle);
    void (*finalize)(void* handle);
    void (*ageTo)(void* handle, const u_Time* time);
    double (*diffNew)(void* handle);
    double (*diffDelete)(void* handle);
    int (*getType)(void* handle);
    const char* (*getTypeName)(void* handle);
    const char* (*getObjectDescription)(void* handle);
    const char* (*getName)(void* handle);
    void (*constructObject)(void* handle);
    void (*postSave)(void* handle, void* saverCell);
    bool (*postLoad)(void* handle, void* loaderCell, int phase);
    float (*getRelevance)(void* handle, void* observer, int mode);
    bool (*hasGroups)(void* handle);
    bool (*isNetStatic)(void* handle);
    void (*setWorld)(void* handle, void* world);
    void (*onVersionAck)(void* handle, void* version, void* observer);
    int (*_saveFixupCount)(void* handle);
    int (*_saveSerializeLength)(void* handle);
    bool (*_saveSerialize)(void* handle, char** cursor, char*** fixups);
    void* (*cloneMainVersion)(void* handle);
    void (*createdFrom)(void* handle, void* observer);
    void (*deletedFrom)(void* handle, void* observer);
    void (*createdIn)(void* handle, void* observer);
    void (*deletedIn)(void* handle, void* observer);
    // A saved game's record of an object it made in a cycle of records
    // that name each other, once every object the record names is made:
    // the record read again, each reference now resolved. Nothing by
    // default.
    void (*relinkFromSave)(void* handle, const char** cursor, const char* end);
} wire_ObjectAPI;

typedef struct wire_WorldAPI {
    void (*destroyGameObject)(void* handle);
    bool (*preConstruct)(void* handle);
    bool (*postConstruct)(void* handle);
    void (*preDestroy)(void* handle);
    void (*postDestroy)(void* handle);
    bool (*update)(void* handle);
    void (*delObject)(void* handle, void* object);
    void (*giveObject)(void* handle, void* object);
    void* (*createObserver)(void* handle);
    void (*resetGame)(void* handle);
    void (*onPauseGameRequest)(void* handle, void* observer);
    void (*onResumeGameRequest)(void* handle, void* observer);
    void (*onResetGameRequest)(void* handle, void* observer);
    void (*requestRemoteResetGame)(void* handle);
    void (*requestRemotePauseGame)(void* handle);
    void (*requestRemoteResumeGame)(void* handle);
    bool (*isFullyPaused)(void* handle);
    void (*keepAlive)(void* handle);
    void* (*createObjectFactory)(void* handle);
    void (*_pauseGame)(void* handle);
    void (*_resumeGame)(void* handle);
    void (*_postSave)(void* handle, void* saverCell);
    bool (*_postLoad)(void* handle, void* loaderCell, int phase);
    void (*updateAddedRemovedObservers)(void* handle);
    void (*syncInbound)(void* handle);
    void (*ageObjects)(void* handle);
    void (*delDeadObjects)(void* handle);
    void (*updateObservers)(void* handle);
    void (*syncOutbound)(void* handle);
    void (*observerConnecting)(void* handle, void* observer);
    void (*observerAdded)(void* handle, void* observer);
    void (*observerDisconnecting)(void* handle, void* observer);
    void (*observerDeleted)(void* handle, void* observer);
    void (*objectAdded)(void* handle, void* object);
    void (*objectDeleted)(void* handle, void* object);
    void (*dumpObjects)(void* handle);
} wire_WorldAPI;

typedef struct wire_ObjectFactoryAPI {
    void (*setTypeFilter)(void* handle, const int* typeIds, bool flag);
    void (*clearTypeFilter)(void* handle);
    // Null refuses the creation.
    void* (*createObject)(void* handle, int typeId, const char** cursor, const char* end,
                          int value);
} wire_ObjectFactoryAPI;
