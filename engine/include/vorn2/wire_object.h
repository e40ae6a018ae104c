#pragma once
// Replicated objects and their versions for the game module. Objects,
// versions and observers are passed as engine pointers and come back as
// the game's handles (null for none). An export named after an overridable
// operation runs the engine's base behaviour.
#include <stdint.h>

#include "vorn2/api.h"
#include "vorn2/clock.h"
#include "vorn2/wire_callbacks.h"
#include "vorn2/wire_refs.h"

// ---- creation; a new object stays live until wire_Object_constructVersion
VORN2_API wire_ObjectRef* new_wire_Object(void* handle, const wire_ObjectAPI* table);
// The texts and flags are not used.
VORN2_API wire_ObjectRef* new_wire_Object_pcchar_pcchar_bool_bool(const char* text1, const char* text2,
                                                                  bool flag1, bool flag2, void* handle,
                                                                  const wire_ObjectAPI* table);
// A version that becomes the object's main version.
VORN2_API wire_VersionRef* new_wire_Version_woapi(wire_ObjectRef* object, void* handle,
                                                  const wire_VersionAPI* table);
// Received state: every group changed; the time and data are for the game.
VORN2_API wire_VersionRef* new_wire_Version_float_pcchar_pcchar(wire_ObjectRef* object, float time,
                                                                const char* data, const char* end,
                                                                void* handle, const wire_VersionAPI* table);
// Another version of the given version's object; the main version stays.
VORN2_API wire_VersionRef* new_wire_Version_wvapi(wire_VersionRef* version, void* handle,
                                                  const wire_VersionAPI* table);
VORN2_API wire_VersionRef* new_wire_Version_wobj_pcchar_pcchar(wire_ObjectRef* object, const char* data,
                                                               const char* end, void* handle,
                                                               const wire_VersionAPI* table);
VORN2_API wire_ObjectFactoryRef* new_wire_ObjectFactory(void* handle, const wire_ObjectFactoryAPI* table);
// Frees a factory without calling back (the name is spelled so).
VORN2_API void delete_wire_ObjectFactoy(wire_ObjectFactoryRef* factory);

// ---- objects
VORN2_API void wire_Object_destroy(wire_ObjectRef* object);
VORN2_API bool wire_Object_isDestroyed_const(wire_ObjectRef* object);
VORN2_API void wire_Object_finalize(wire_ObjectRef* object);
VORN2_API void wire_Object_ageTo_u_Time(wire_ObjectRef* object, const u_Time* time);
VORN2_API bool wire_Object_shouldAge(wire_ObjectRef* object);
VORN2_API void wire_Object_shouldAge_bool(wire_ObjectRef* object, bool on);
VORN2_API double wire_Object_diffNew(wire_ObjectRef* object);
VORN2_API double wire_Object_diffDelete(wire_ObjectRef* object);
VORN2_API int wire_Object_getType(wire_ObjectRef* object);
VORN2_API const char* wire_Object_getTypeName(wire_ObjectRef* object);
VORN2_API const char* wire_Object_getObjectDescription(wire_ObjectRef* object);
VORN2_API const char* wire_Object_getName(wire_ObjectRef* object);
VORN2_API void wire_Object_constructObject(wire_ObjectRef* object);
VORN2_API void wire_Object_constructVersion(wire_ObjectRef* object, wire_VersionRef* version);
VORN2_API void* wire_Object_cloneMainVersion(wire_ObjectRef* object);
VORN2_API void* wire_Object_getMainVersion(wire_ObjectRef* object);
VORN2_API void* wire_Object_getMainVersion_const(wire_ObjectRef* object);
VORN2_API void wire_Object__setMainVersion(wire_ObjectRef* object, wire_VersionRef* version);
VORN2_API void wire_Object_postSave_wgs(wire_ObjectRef* object, wire_SavedGameRef* saver);
VORN2_API bool wire_Object_postLoad_wgl(wire_ObjectRef* object, wire_SavedGameRef* loader, int phase);
VORN2_API void wire_Object_relinkFromSave(wire_ObjectRef* object, const char** cursor, const char* end);
VORN2_API int wire_Object__saveFixupCount(wire_ObjectRef* object);
VORN2_API int wire_Object__saveSerializeLength(wire_ObjectRef* object);
VORN2_API bool wire_Object__saveSerialize_pchar_ppchar(wire_ObjectRef* object, char** cursor, char*** fixups);
VORN2_API float wire_Object_getRelevance_wo_int(wire_ObjectRef* object, wire_ObserverRef* observer, int mode);
VORN2_API bool wire_Object_hasGroups(wire_ObjectRef* object);
VORN2_API bool wire_Object_isNetStatic(wire_ObjectRef* object);
VORN2_API void wire_Object_setWorld_ww(wire_ObjectRef* object, wire_WorldRef* world);
VORN2_API void* wire_Object_getWorld(wire_ObjectRef* object);
VORN2_API void wire_Object_onVersionAck_wv_wo(wire_ObjectRef* object, wire_VersionRef* version,
                                              wire_ObserverRef* observer);
VORN2_API void wire_Object_createdFrom(wire_ObjectRef* object, wire_ObserverRef* observer);
VORN2_API void wire_Object_deletedFrom(wire_ObjectRef* object, wire_ObserverRef* observer);
VORN2_API void wire_Object_createdIn(wire_ObjectRef* object, wire_ObserverRef* observer);
VORN2_API void wire_Object_deletedIn(wire_ObjectRef* object, wire_ObserverRef* observer);
VORN2_API bool wire_Object_isLocal(wire_ObjectRef* object);
VORN2_API bool wire_Object_isRemote(wire_ObjectRef* object);
VORN2_API void* wire_Object_getOwner(wire_ObjectRef* object);
VORN2_API void wire_Object_setValidObserver(wire_ObjectRef* object, wire_ObserverRef* observer);
VORN2_API void wire_Object_setInvalidObserver(wire_ObjectRef* object, wire_ObserverRef* observer);
VORN2_API void wire_Object_setNonSynchronized(wire_ObjectRef* object);
VORN2_API bool wire_Object_isNonSynchronized(wire_ObjectRef* object);
VORN2_API void* wire_Object_getValidObserver(wire_ObjectRef* object);
VORN2_API void wire_Object_copyValidObserver(wire_ObjectRef* object, wire_ObjectRef* other);
VORN2_API bool wire_Object_isValid_const(wire_ObjectRef* object, wire_ObserverRef* observer);
VORN2_API void wire_Object_clearAutoIsolate(wire_ObjectRef* object);
VORN2_API bool wire_Object_isAutoIsolate(wire_ObjectRef* object);
VORN2_API unsigned wire_Object_getKey(wire_ObjectRef* object);
VORN2_API unsigned wire_Object_numKeys(void);
// What a 4-byte object reference in a version image holds: the object's
// 32-bit handle (0 for none), and the game's handle of the object that such
// a reference names (null when it is gone).
VORN2_API uint32_t wire_Object_imageHandle(wire_ObjectRef* object);
VORN2_API void* wire_Object_fromImageHandle(uint32_t handle);

// ---- versions
VORN2_API double wire_Version_diff(wire_VersionRef* version, wire_VersionRef* other);
VORN2_API bool wire_Version__serializeVersion(wire_VersionRef* version, wire_VersionRef* reference,
                                              char** cursor, char*** fixups, wire_VersionRef* main,
                                              unsigned groups);
VORN2_API bool wire_Version__serializeObject(wire_VersionRef* version, wire_VersionRef* reference,
                                             char** cursor, char*** fixups, wire_VersionRef* main);
VORN2_API int wire_Version_fixupCount(wire_VersionRef* version, wire_VersionRef* reference, unsigned groups);
VORN2_API int wire_Version_serializeLength(wire_VersionRef* version, wire_VersionRef* reference,
                                           unsigned groups);
VORN2_API void wire_Version_cleanup(wire_VersionRef* version);
VORN2_API void wire_Version_ageTo(wire_VersionRef* version, const u_Time* time);
VORN2_API bool wire_Version_unserialize(wire_VersionRef* version, int first, const char** cursor,
                                        const char* end, unsigned groups);
VORN2_API unsigned wire_Version_getGroups(wire_VersionRef* version);
VORN2_API unsigned wire_Version__groups_const(wire_VersionRef* version);
VORN2_API void wire_Version__groups_uint(wire_VersionRef* version, unsigned groups);
VORN2_API void wire_Version_lock(wire_VersionRef* version);
VORN2_API void wire_Version_unlock(wire_VersionRef* version);
VORN2_API void wire_Version_finalize(wire_VersionRef* version);
VORN2_API int wire_Version__saveFixupCount(wire_VersionRef* version);
VORN2_API int wire_Version__saveSerializeLength(wire_VersionRef* version);
VORN2_API bool wire_Version__saveSerialize(wire_VersionRef* version, char** cursor, char*** fixups);
VORN2_API void wire_Version_setObject(wire_VersionRef* version, wire_ObjectRef* object);
VORN2_API void* wire_Version_getObject(wire_VersionRef* version);
VORN2_API void* wire_Version_getObject_const(wire_VersionRef* version);
VORN2_API void* wire_Version_getWorld(wire_VersionRef* version);
VORN2_API bool wire_Version_isLocal(wire_VersionRef* version);
VORN2_API bool wire_Version_isRemote(wire_VersionRef* version);
VORN2_API bool wire_Version_isMain(wire_VersionRef* version);
VORN2_API bool wire_Version_isPrimary(wire_VersionRef* version);
