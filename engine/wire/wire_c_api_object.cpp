// Flat exports of replicated objects and their versions, and the creation
// of the game's objects, versions and object factories.
#include <new>

#include "engine/wire/bridge_handles.h"
#include "engine/wire/bridge_object.h"
#include "engine/wire/wire_game_loader.h"
#include "engine/wire/wire_game_saver.h"
#include "vorn2/wire_object.h"

namespace {

wire_Object* O(void* object) { return static_cast<wire_Object*>(object); }
wire_Version* V(void* version) { return static_cast<wire_Version*>(version); }
wire_WorldObserver* Obs(void* observer) { return wire_observerFromEngine(observer); }

}  // namespace

// ---- creation

void* new_wire_Object(void* handle, const wire_ObjectAPI* table) {
    return static_cast<wire_Object*>(new (std::nothrow) wire_ObjectSubclass(handle, table));
}
void* new_wire_Object_pcchar_pcchar_bool_bool(const char*, const char*, bool, bool, void* handle,
                                              const wire_ObjectAPI* table) {
    return new_wire_Object(handle, table);
}
void* new_wire_Version_woapi(void* object, void* handle, const wire_VersionAPI* table) {
    return static_cast<wire_Version*>(new (std::nothrow)
                                          wire_VersionSubclass(O(object), handle, table));
}
void* new_wire_Version_float_pcchar_pcchar(void* object, float, const char*, const char*,
                                           void* handle, const wire_VersionAPI* table) {
    return static_cast<wire_Version*>(
        new (std::nothrow) wire_VersionSubclass(O(object), u_Time(0), handle, table));
}
void* new_wire_Version_wvapi(void* version, void* handle, const wire_VersionAPI* table) {
    return static_cast<wire_Version*>(new (std::nothrow)
                                          wire_VersionSubclass(*V(version), handle, table));
}
void* new_wire_Version_wobj_pcchar_pcchar(void* object, const char*, const char*, void* handle,
                                          const wire_VersionAPI* table) {
    return new_wire_Version_woapi(object, handle, table);
}
void* new_wire_ObjectFactory(void* handle, const wire_ObjectFactoryAPI* table) {
    return static_cast<wire_ObjectFactory*>(new (std::nothrow)
                                                wire_ObjectFactorySubclass(handle, table));
}
void delete_wire_ObjectFactoy(void* factory) {
    delete static_cast<wire_ObjectFactorySubclass*>(static_cast<wire_ObjectFactory*>(factory));
}

// ---- objects

void wire_Object_destroy(void* object) { O(object)->wire_Object::destroy(); }
bool wire_Object_isDestroyed_const(void* object) { return O(object)->isDestroyed(); }
void wire_Object_finalize(void* object) { O(object)->wire_Object::finalize(); }
void wire_Object_ageTo_u_Time(void* object, const u_Time* time) {
    O(object)->wire_Object::ageTo(*time);
}
bool wire_Object_shouldAge(void* object) { return O(object)->shouldAge(); }
void wire_Object_shouldAge_bool(void* object, bool on) { O(object)->shouldAge(on); }
double wire_Object_diffNew(void* object) { return O(object)->wire_Object::diffNew(); }
double wire_Object_diffDelete(void* object) { return O(object)->wire_Object::diffDelete(); }
int wire_Object_getType(void*) { return -1; }
const char* wire_Object_getTypeName(void* object) { return O(object)->wire_Object::getTypeName(); }
const char* wire_Object_getObjectDescription(void* object) {
    return O(object)->wire_Object::getObjectDescription();
}
const char* wire_Object_getName(void* object) { return O(object)->wire_Object::getName(); }
void wire_Object_constructObject(void* object) { O(object)->wire_Object::constructObject(); }
void wire_Object_constructVersion(void* object, void* version) {
    O(object)->constructVersion(V(version));
}
void* wire_Object_cloneMainVersion(void* object) {
    return wire_gameHandle(O(object)->wire_Object::cloneMainVersion());
}
void* wire_Object_getMainVersion(void* object) {
    return wire_gameHandle(O(object)->getMainVersion());
}
void* wire_Object_getMainVersion_const(void* object) { return wire_Object_getMainVersion(object); }
void wire_Object__setMainVersion(void* object, void* version) {
    O(object)->_setMainVersion(V(version));
}
void wire_Object_postSave_wgs(void* object, void* saver) {
    O(object)->wire_Object::postSave(*static_cast<wire_GameSaver*>(static_cast<u_Refcount*>(saver)));
}
bool wire_Object_postLoad_wgl(void* object, void* loader, int phase) {
    return O(object)->wire_Object::postLoad(
        *static_cast<wire_GameLoader*>(static_cast<u_Refcount*>(loader)), phase);
}
int wire_Object__saveFixupCount(void* object) { return O(object)->wire_Object::_saveFixupCount(); }
int wire_Object__saveSerializeLength(void* object) {
    return O(object)->wire_Object::_saveSerializeLength();
}
bool wire_Object__saveSerialize_pchar_ppchar(void* object, char** cursor, char*** fixups) {
    return O(object)->wire_Object::_saveSerialize(reinterpret_cast<uint8_t**>(cursor),
                                                  reinterpret_cast<wire_FixupCursor*>(fixups));
}
float wire_Object_getRelevance_wo_int(void* object, void* observer, int mode) {
    return O(object)->wire_Object::getRelevance(Obs(observer), mode);
}
bool wire_Object_hasGroups(void* object) { return O(object)->wire_Object::hasGroups(); }
bool wire_Object_isNetStatic(void* object) { return O(object)->wire_Object::isNetStatic(); }
void wire_Object_setWorld_ww(void* object, void* world) {
    O(object)->wire_Object::setWorld(static_cast<wire_World*>(world));
}
void* wire_Object_getWorld(void* object) { return wire_gameHandle(O(object)->getWorld()); }
void wire_Object_onVersionAck_wv_wo(void* object, void* version, void* observer) {
    O(object)->wire_Object::onVersionAck(V(version), Obs(observer));
}
void wire_Object_createdFrom(void* object, void* observer) {
    O(object)->wire_Object::createdFrom(Obs(observer));
}
void wire_Object_deletedFrom(void* object, void* observer) {
    O(object)->wire_Object::deletedFrom(Obs(observer));
}
void wire_Object_createdIn(void* object, void* observer) {
    O(object)->wire_Object::createdIn(Obs(observer));
}
void wire_Object_deletedIn(void* object, void* observer) {
    O(object)->wire_Object::deletedIn(Obs(observer));
}
bool wire_Object_isLocal(void* object) { return O(object)->isLocal(); }
bool wire_Object_isRemote(void* object) { return O(object)->isRemote(); }
void* wire_Object_getOwner(void* object) { return wire_gameHandle(O(object)->getOwner()); }
void wire_Object_setValidObserver(void* object, void* observer) {
    O(object)->setValidObserver(Obs(observer));
}
void wire_Object_setInvalidObserver(void* object, void* observer) {
    O(object)->setInvalidObserver(Obs(observer));
}
void wire_Object_setNonSynchronized(void* object) { O(object)->setNonSynchronized(); }
bool wire_Object_isNonSynchronized(void* object) { return O(object)->isNonSynchronized(); }
void* wire_Object_getValidObserver(void* object) {
    return wire_gameHandle(O(object)->getValidObserver());
}
void wire_Object_copyValidObserver(void* object, void* other) {
    O(object)->copyValidObserver(*O(other));
}
bool wire_Object_isValid_const(void* object, void* observer) {
    return O(object)->isValid(Obs(observer));
}
void wire_Object_clearAutoIsolate(void* object) { O(object)->clearAutoIsolate(); }
bool wire_Object_isAutoIsolate(void* object) { return O(object)->isAutoIsolate(); }
unsigned wire_Object_getKey(void* object) { return O(object)->getKey(); }
unsigned wire_Object_numKeys() { return wire_Object::numKeys(); }
uint32_t wire_Object_imageHandle(void* object) { return object ? O(object)->handle() : 0; }
void* wire_Object_fromImageHandle(uint32_t handle) {
    return wire_gameHandle(wire_Object::fromHandle(handle));
}

// ---- versions

double wire_Version_diff(void* version, void* other) {
    return V(version)->wire_Version::diff(V(other));
}
bool wire_Version__serializeVersion(void* version, void* reference, char** cursor,
                                    char*** fixups, void* main, unsigned groups) {
    return V(version)->wire_Version::_serializeVersion(
        V(reference), reinterpret_cast<uint8_t**>(cursor),
        reinterpret_cast<wire_FixupCursor*>(fixups), V(main), groups);
}
bool wire_Version__serializeObject(void* version, void* reference, char** cursor, char*** fixups,
                                   void* main) {
    return V(version)->wire_Version::_serializeObject(
        V(reference), reinterpret_cast<uint8_t**>(cursor),
        reinterpret_cast<wire_FixupCursor*>(fixups), V(main));
}
int wire_Version_fixupCount(void* version, void* reference, unsigned groups) {
    return V(version)->wire_Version::fixupCount(V(reference), groups);
}
int wire_Version_serializeLength(void* version, void* reference, unsigned groups) {
    return V(version)->wire_Version::serializeLength(V(reference), groups);
}
void wire_Version_cleanup(void* version) { V(version)->wire_Version::cleanup(); }
void wire_Version_ageTo(void* version, const u_Time* time) {
    V(version)->wire_Version::ageTo(*time);
}
bool wire_Version_unserialize(void* version, int first, const char** cursor, const char* end,
                              unsigned groups) {
    return V(version)->wire_Version::unserialize(first, reinterpret_cast<const uint8_t**>(cursor),
                                                 reinterpret_cast<const uint8_t*>(end), groups);
}
unsigned wire_Version_getGroups(void* version) { return V(version)->wire_Version::getGroups(); }
unsigned wire_Version__groups_const(void* version) { return wire_Version_getGroups(version); }
void wire_Version__groups_uint(void* version, unsigned groups) { V(version)->setGroups(groups); }
void wire_Version_lock(void* version) { V(version)->wire_Version::lock(); }
void wire_Version_unlock(void* version) { V(version)->wire_Version::unlock(); }
void wire_Version_finalize(void* version) { V(version)->wire_Version::finalize(); }
int wire_Version__saveFixupCount(void* version) {
    return V(version)->wire_Version::_saveFixupCount();
}
int wire_Version__saveSerializeLength(void* version) {
    return V(version)->wire_Version::_saveSerializeLength();
}
bool wire_Version__saveSerialize(void* version, char** cursor, char*** fixups) {
    return V(version)->wire_Version::_saveSerialize(reinterpret_cast<uint8_t**>(cursor),
                                                    reinterpret_cast<wire_FixupCursor*>(fixups));
}
void wire_Version_setObject(void* version, void* object) { V(version)->setObject(O(object)); }
void* wire_Version_getObject(void* version) { return wire_gameHandle(V(version)->getObject()); }
void* wire_Version_getObject_const(void* version) { return wire_Version_getObject(version); }
void* wire_Version_getWorld(void* version) { return wire_gameHandle(V(version)->getWorld()); }
bool wire_Version_isLocal(void* version) { return V(version)->isLocal(); }
bool wire_Version_isRemote(void* version) { return V(version)->isRemote(); }
bool wire_Version_isMain(void* version) { return V(version)->isMain(); }
bool wire_Version_isPrimary(void* version) { return V(version)->isMain(); }
