#pragma once
// Replicated objects and their versions for the game module. Objects,
// versions and observers are passed as engine pointers and come back as
// the game's handles (null for none). An export named after an overridable
// operation runs the engine's base behaviour.
#include <stdint.h>

#include "vorn2/api.h"
#include "vorn2/clock.h"
#include "vorn2/wire_callbacks.h"

// ---- creation; a new object stays live until wire_Object_constructVersion
VORN2_API void* new_wire_Object(void* handle, const wire_ObjectAPI* table);
// The texts and flags are not used.
VORN2_API void* new_wire_Object_pcchar_pcchar_bool_bool(const char* text1, const char* text2,
                                                        bool flag1, bool flag2, void* handle,
                                                        const wire_ObjectAPI* table);
// A version that becomes the object's main version.
VORN2_API void* new_wire_Version_woapi(void* object, void* handle, const wire_VersionAPI* table);
// Received state: every group changed; the time and data are for the game.
VORN2_API void* new_wire_Version_float_pcchar_pcchar(void* object, float time, const char* data,
                                                     const char* end, void* handle,
                                                     const wire_VersionAPI* table);
// Another version of the given version's object; the main version stays.
VORN2_API void* new_wire_Version_wvapi(void* version, void* handle, const wire_VersionAPI* table);
VORN2_API void* new_wire_Version_wobj_pcchar_pcchar(void* object, const char* data, const char* end,
                                                    void* handle, const wire_VersionAPI* table);
VORN2_API void* new_wire_ObjectFactory(void* handle, const wire_ObjectFactoryAPI* table);
// Frees a factory without calling back (the name is spelled so).
VORN2_API void delete_wire_ObjectFactoy(void* factory);

// ---- objects
VORN2_API void wire_Object_destroy(void* object);
VORN2_API bool wire_Object_isDestroyed_const(void* object);
VORN2_API void wire_Object_finalize(void* object);
VORN2_API void wire_Object_ageTo_u_Time(void* object, const u_Time* time);
VORN2_API bool wire_Object_shouldAge(void* object);
VORN2_API void wire_Object_shouldAge_bool(void* object, bool on);
VORN2_API double wire_Object_diffNew(void* object);
VORN2_API double wire_Object_diffDelete(void* object);
VORN2_API int wire_Object_getType(void* object);
VORN2_API const char* wire_Object_getTypeName(void* object);
VORN2_API const char* wire_Object_getObjectDescription(void* object);
VORN2_API const char* wire_Object_getName(void* object);
VORN2_API void wire_Object_constructObject(void* object);
VORN2_API void wire_Object_constructVersion(void* object, void* version);
VORN2_API void* wire_Object_cloneMainVersion(void* object);
VORN2_API void* wire_Object_getMainVersion(void* object);
VORN2_API void* wire_Object_getMainVersion_const(void* object);
VORN2_API void wire_Object__setMainVersion(void* object, void* version);
VORN2_API void wire_Object_postSave_wgs(void* object, void* saver);
VORN2_API bool wire_Object_postLoad_wgl(void* object, void* loader, int phase);
VORN2_API int wire_Object__saveFixupCount(void* object);
VORN2_API int wire_Object__saveSerializeLength(void* object);
VORN2_API bool wire_Object__saveSerialize_pchar_ppchar(void* object, char** cursor, char*** fixups);
VORN2_API float wire_Object_getRelevance_wo_int(void* object, void* observer, int mode);
VORN2_API bool wire_Object_hasGroups(void* object);
VORN2_API bool wire_Object_isNetStatic(void* object);
VORN2_API void wire_Object_setWorld_ww(void* object, void* world);
VORN2_API void* wire_Object_getWorld(void* object);
VORN2_API void wire_Object_onVersionAck_wv_wo(void* object, void* version, void* observer);
VORN2_API void wire_Object_createdFrom(void* object, void* observer);
VORN2_API void wire_Object_deletedFrom(void* object, void* observer);
VORN2_API void wire_Object_createdIn(void* object, void* observer);
VORN2_API void wire_Object_deletedIn(void* object, void* observer);
VORN2_API bool wire_Object_isLocal(void* object);
VORN2_API bool wire_Object_isRemote(void* object);
VORN2_API void* wire_Object_getOwner(void* object);
VORN2_API void wire_Object_setValidObserver(void* object, void* observer);
VORN2_API void wire_Object_setInvalidObserver(void* object, void* observer);
VORN2_API void wire_Object_setNonSynchronized(void* object);
VORN2_API bool wire_Object_isNonSynchronized(void* object);
VORN2_API void* wire_Object_getValidObserver(void* object);
VORN2_API void wire_Object_copyValidObserver(void* object, void* other);
VORN2_API bool wire_Object_isValid_const(void* object, void* observer);
VORN2_API void wire_Object_clearAutoIsolate(void* object);
VORN2_API bool wire_Object_isAutoIsolate(void* object);
VORN2_API unsigned wire_Object_getKey(void* object);
VORN2_API unsigned wire_Object_numKeys(void);
// What a 4-byte object reference in a version image holds: the object's
// 32-bit handle (0 for none), and the game's handle of the object that such
// a reference names (null when it is gone).
VORN2_API uint32_t wire_Object_imageHandle(void* object);
VORN2_API void* wire_Object_fromImageHandle(uint32_t handle);

// ---- versions
VORN2_API double wire_Version_diff(void* version, void* other);
VORN2_API bool wire_Version__serializeVersion(void* version, void* reference, char** cursor,
                                              char*** fixups, void* main, unsigned groups);
VORN2_API bool wire_Version__serializeObject(void* version, void* reference, char** cursor,
                                             char*** fixups, void* main);
VORN2_API int wire_Version_fixupCount(void* version, void* reference, unsigned groups);
VORN2_API int wire_Version_serializeLength(void* version, void* reference, unsigned groups);
VORN2_API void wire_Version_cleanup(void* version);
VORN2_API void wire_Version_ageTo(void* version, const u_Time* time);
VORN2_API bool wire_Version_unserialize(void* version, int first, const char** cursor,
                                        const char* end, unsigned groups);
VORN2_API unsigned wire_Version_getGroups(void* version);
VORN2_API unsigned wire_Version__groups_const(void* version);
VORN2_API void wire_Version__groups_uint(void* version, unsigned groups);
VORN2_API void wire_Version_lock(void* version);
VORN2_API void wire_Version_unlock(void* version);
VORN2_API void wire_Version_finalize(void* version);
VORN2_API int wire_Version__saveFixupCount(void* version);
VORN2_API int wire_Version__saveSerializeLength(void* version);
VORN2_API bool wire_Version__saveSerialize(void* version, char** cursor, char*** fixups);
VORN2_API void wire_Version_setObject(void* version, void* object);
VORN2_API void* wire_Version_getObject(void* version);
VORN2_API void* wire_Version_getObject_const(void* version);
VORN2_API void* wire_Version_getWorld(void* version);
VORN2_API bool wire_Version_isLocal(void* version);
VORN2_API bool wire_Version_isRemote(void* version);
VORN2_API bool wire_Version_isMain(void* version);
VORN2_API bool wire_Version_isPrimary(void* version);
