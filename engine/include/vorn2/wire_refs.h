#pragma once
// The engine objects of the replicated world as the flat C interface hands
// them out: one opaque type per kind, never dereferenced by the game. A
// saver and a loader are both saved games. The callback tables' entries
// receive the game's handles (void*) instead, and return engine pointers as
// void*.
typedef struct wire_WorldRef wire_WorldRef;
typedef struct wire_ObjectRef wire_ObjectRef;
typedef struct wire_VersionRef wire_VersionRef;
typedef struct wire_ObserverRef wire_ObserverRef;
typedef struct wire_ObserverObjectRef wire_ObserverObjectRef;
typedef struct wire_ObjectFactoryRef wire_ObjectFactoryRef;
typedef struct wire_SavedGameRef wire_SavedGameRef;
