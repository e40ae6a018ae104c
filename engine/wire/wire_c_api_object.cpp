// Flat exports of replicated objects and their versions, and the creation
// of the game's objects, versions and object factories.
#include <new>

#include "engine/wire/bridge_handles.h"
#include "engine/wire/bridge_object.h"
#include "engine/wire/wire_game_loader.h"
#include "engine/wire/wire_game_saver.h"
#include "vorn2/wire_object.h"

namespace {

wire_Object* O(void* object) { return fromRef<wire_Object>(object); }
wire_Version* V(void* version) { return fromRef<wire_Version>(version); }
wire_WorldObserver* Obs(void* observer) { return wire_observerFromEngine(observer); }

}  // namespace

// ---- creation

wire_ObjectRef* new_wire_Object(void* handle, const wire_ObjectAPI* table) {
    return toRef<wire_ObjectRef>(
        static_cast<wire_Object*>(new (std::nothrow) wire_ObjectSubclass(handle, table)));
}
wire_ObjectRef* new_wire_Object_pcchar_pcchar_bool_bool(const char*, const char*, bool, bool, void* handle,
                                                        const wire_ObjectAPI* table) {
    return new_wire_Object(handle, table);
}
wire_VersionRef* new_wire_Version_woapi(wire_ObjectRef* object, void* handle, const wire_VersionAPI* table) {
    return toRef<wire_VersionRef>(
        static_cast<wire_Version*>(new (std::nothrow) wire_VersionSubclass(O(object), handle, table)));
}
wire_VersionRef* new_wire_Version_float_pcchar_pcchar(wire_ObjectRef* object, float, const char*, const char*,
                                                      void* handle, const wire_VersionAPI* table) {
    return toRef<wire_VersionRef>(static_cast<wire_Version*>(
        new (std::nothrow) wire_VersionSubclass(O(object), u_Time(0), handle, table)));
}
wire_VersionRef* new_wire_Version_wvapi(wire_VersionRef* version, void* handle,
                                        const wire_VersionAPI* table) {
    return toRef<wire_VersionRef>(
        static_cast<wire_Version*>(new (std::nothrow) wire_VersionSubclass(*V(version), handle, table)));
}
wire_VersionRef* new_wire_Version_wobj_pcchar_pcchar(wire_ObjectRef* object, const char*, const char*,
                                                     void* handle, const wire_VersionAPI* table) {
    return new_wire_Version_woapi(object, handle, table);
}
wire_ObjectFactoryRef* new_wire_ObjectFactory(void* handle, const wire_ObjectFactoryAPI* table) {
    return toRef<wire_ObjectFactoryRef>(
        static_cast<wire_ObjectFactory*>(new (std::nothrow) wire_ObjectFactorySubclass(handle, table)));
}
void delete_wire_ObjectFactoy(wire_ObjectFactoryRef* factory) {
    delete static_cast<wire_ObjectFactorySubclass*>(fromRef<wire_ObjectFactory>(factory));
}

// ---- objects

void wire_Object_destroy(wire_ObjectRef* object) { O(object)->wire_Object::destroy(); }
bool wire_Object_isDestroyed_const(wire_ObjectRef* object) { return O(object)->isDestroyed(); }
void wire_Object_finalize(wire_ObjectRef* object) { O(object)->wire_Object::finalize(); }
void wire_Object_ageTo_u_Time(wire_ObjectRef* object, const u_Time* time) {
    O(object)->wire_Object::ageTo(*time);
}
bool wire_Object_shouldAge(wire_ObjectRef* object) { return O(object)->shouldAge(); }
void wire_Object_shouldAge_bool(wire_ObjectRef* object, bool on) { O(object)->shouldAge(on); }
double wire_Object_diffNew(wire_ObjectRef* object) { return O(object)->wire_Object::diffNew(); }
double wire_Object_diffDelete(wire_ObjectRef* object) { return O(object)->wire_Object::diffDelete(); }
int wire_Object_getType(wire_ObjectRef*) { return -1; }
const char* wire_Object_getTypeName(wire_ObjectRef* object) { return O(object)->wire_Object::getTypeName(); }
const char* wire_Object_getObjectDescription(wire_ObjectRef* object) {
    return O(object)->wire_Object::getObjectDescription();
}
const char* wire_Object_getName(wire_ObjectRef* object) { return O(object)->wire_Object::getName(); }
void wire_Object_constructObject(wire_ObjectRef* object) { O(object)->wire_Object::constructObject(); }
void wire_Object_constructVersion(wire_ObjectRef* object, wire_VersionRef* version) {
    O(object)->constructVersion(V(version));
}
void* wire_Object_cloneMainVersion(wire_ObjectRef* object) {
    return wire_gameHandle(O(object)->wire_Object::cloneMainVersion());
}
// Asked by the game for nearly every read of an object's state: the
// handle is taken here rather than through a call.
void* wire_Object_getMainVersion(wire_ObjectRef* object) {
    wire_Version* main = O(object)->getMainVersion();
    wire_Bridged* bridged = main ? main->bridged() : nullptr;
    return bridged ? bridged->gameHandle() : nullptr;
}
void* wire_Object_getMainVersion_const(wire_ObjectRef* object) { return wire_Object_getMainVersion(object); }
void wire_Object__setMainVersion(wire_ObjectRef* object, wire_VersionRef* version) {
    O(object)->_setMainVersion(V(version));
}
void wire_Object_postSave_wgs(wire_ObjectRef* object, wire_SavedGameRef* saver) {
    O(object)->wire_Object::postSave(*static_cast<wire_GameSaver*>(fromRef<u_Refcount>(saver)));
}
bool wire_Object_postLoad_wgl(wire_ObjectRef* object, wire_SavedGameRef* loader, int phase) {
    return O(object)->wire_Object::postLoad(*static_cast<wire_GameLoader*>(fromRef<u_Refcount>(loader)),
                                            phase);
}
void wire_Object_relinkFromSave(wire_ObjectRef* object, const char** cursor, const char* end) {
    O(object)->wire_Object::relinkFromSave(reinterpret_cast<const uint8_t**>(cursor),
                                           reinterpret_cast<const uint8_t*>(end));
}
int wire_Object__saveFixupCount(wire_ObjectRef* object) { return O(object)->wire_Object::_saveFixupCount(); }
int wire_Object__saveSerializeLength(wire_ObjectRef* object) {
    return O(object)->wire_Object::_saveSerializeLength();
}
bool wire_Object__saveSerialize_pchar_ppchar(wire_ObjectRef* object, char** cursor, char*** fixups) {
    return O(object)->wire_Object::_saveSerialize(reinterpret_cast<uint8_t**>(cursor),
                                                  reinterpret_cast<wire_FixupCursor*>(fixups));
}
float wire_Object_getRelevance_wo_int(wire_ObjectRef* object, wire_ObserverRef* observer, int mode) {
    return O(object)->wire_Object::getRelevance(Obs(observer), mode);
}
bool wire_Object_hasGroups(wire_ObjectRef* object) { return O(object)->wire_Object::hasGroups(); }
bool wire_Object_isNetStatic(wire_ObjectRef* object) { return O(object)->wire_Object::isNetStatic(); }
void wire_Object_setWorld_ww(wire_ObjectRef* object, wire_WorldRef* world) {
    O(object)->wire_Object::setWorld(fromRef<wire_World>(world));
}
void* wire_Object_getWorld(wire_ObjectRef* object) { return wire_gameHandle(O(object)->getWorld()); }
void wire_Object_onVersionAck_wv_wo(wire_ObjectRef* object, wire_VersionRef* version,
                                    wire_ObserverRef* observer) {
    O(object)->wire_Object::onVersionAck(V(version), Obs(observer));
}
void wire_Object_createdFrom(wire_ObjectRef* object, wire_ObserverRef* observer) {
    O(object)->wire_Object::createdFrom(Obs(observer));
}
void wire_Object_deletedFrom(wire_ObjectRef* object, wire_ObserverRef* observer) {
    O(object)->wire_Object::deletedFrom(Obs(observer));
}
void wire_Object_createdIn(wire_ObjectRef* object, wire_ObserverRef* observer) {
    O(object)->wire_Object::createdIn(Obs(observer));
}
void wire_Object_deletedIn(wire_ObjectRef* object, wire_ObserverRef* observer) {
    O(object)->wire_Object::deletedIn(Obs(observer));
}
bool wire_Object_isLocal(wire_ObjectRef* object) { return O(object)->isLocal(); }
bool wire_Object_isRemote(wire_ObjectRef* object) { return O(object)->isRemote(); }
void* wire_Object_getOwner(wire_ObjectRef* object) { return wire_gameHandle(O(object)->getOwner()); }
void wire_Object_setValidObserver(wire_ObjectRef* object, wire_ObserverRef* observer) {
    O(object)->setValidObserver(Obs(observer));
}
void wire_Object_setInvalidObserver(wire_ObjectRef* object, wire_ObserverRef* observer) {
    O(object)->setInvalidObserver(Obs(observer));
}
void wire_Object_setNonSynchronized(wire_ObjectRef* object) { O(object)->setNonSynchronized(); }
bool wire_Object_isNonSynchronized(wire_ObjectRef* object) { return O(object)->isNonSynchronized(); }
void* wire_Object_getValidObserver(wire_ObjectRef* object) {
    return wire_gameHandle(O(object)->getValidObserver());
}
void wire_Object_copyValidObserver(wire_ObjectRef* object, wire_ObjectRef* other) {
    O(object)->copyValidObserver(*O(other));
}
bool wire_Object_isValid_const(wire_ObjectRef* object, wire_ObserverRef* observer) {
    return O(object)->isValid(Obs(observer));
}
void wire_Object_clearAutoIsolate(wire_ObjectRef* object) { O(object)->clearAutoIsolate(); }
bool wire_Object_isAutoIsolate(wire_ObjectRef* object) { return O(object)->isAutoIsolate(); }
unsigned wire_Object_getKey(wire_ObjectRef* object) { return O(object)->getKey(); }
unsigned wire_Object_numKeys() { return wire_Object::numKeys(); }
uint32_t wire_Object_imageHandle(wire_ObjectRef* object) { return object ? O(object)->handle() : 0; }
void* wire_Object_fromImageHandle(uint32_t handle) {
    return wire_gameHandle(wire_Object::fromHandle(handle));
}

// ---- versions

double wire_Version_diff(wire_VersionRef* version, wire_VersionRef* other) {
    return V(version)->wire_Version::diff(V(other));
}
bool wire_Version__serializeVersion(wire_VersionRef* version, wire_VersionRef* reference, char** cursor,
                                    char*** fixups, wire_VersionRef* main, unsigned groups) {
    return V(version)->wire_Version::_serializeVersion(
        V(reference), reinterpret_cast<uint8_t**>(cursor),
        reinterpret_cast<wire_FixupCursor*>(fixups), V(main), groups);
}
bool wire_Version__serializeObject(wire_VersionRef* version, wire_VersionRef* reference, char** cursor,
                                   char*** fixups, wire_VersionRef* main) {
    return V(version)->wire_Version::_serializeObject(
        V(reference), reinterpret_cast<uint8_t**>(cursor),
        reinterpret_cast<wire_FixupCursor*>(fixups), V(main));
}
int wire_Version_fixupCount(wire_VersionRef* version, wire_VersionRef* reference, unsigned groups) {
    return V(version)->wire_Version::fixupCount(V(reference), groups);
}
int wire_Version_serializeLength(wire_VersionRef* version, wire_VersionRef* reference, unsigned groups) {
    return V(version)->wire_Version::serializeLength(V(reference), groups);
}
void wire_Version_cleanup(wire_VersionRef* version) { V(version)->wire_Version::cleanup(); }
void wire_Version_ageTo(wire_VersionRef* version, const u_Time* time) {
    V(version)->wire_Version::ageTo(*time);
}
bool wire_Version_unserialize(wire_VersionRef* version, int first, const char** cursor, const char* end,
                              unsigned groups) {
    return V(version)->wire_Version::unserialize(first, reinterpret_cast<const uint8_t**>(cursor),
                                                 reinterpret_cast<const uint8_t*>(end), groups);
}
unsigned wire_Version_getGroups(wire_VersionRef* version) { return V(version)->wire_Version::getGroups(); }
unsigned wire_Version__groups_const(wire_VersionRef* version) { return wire_Version_getGroups(version); }
void wire_Version__groups_uint(wire_VersionRef* version, unsigned groups) { V(version)->setGroups(groups); }
void wire_Version_lock(wire_VersionRef* version) { V(version)->wire_Version::lock(); }
void wire_Version_unlock(wire_VersionRef* version) { V(version)->wire_Version::unlock(); }
void wire_Version_finalize(wire_VersionRef* version) { V(version)->wire_Version::finalize(); }
int wire_Version__saveFixupCount(wire_VersionRef* version) {
    return V(version)->wire_Version::_saveFixupCount();
}
int wire_Version__saveSerializeLength(wire_VersionRef* version) {
    return V(version)->wire_Version::_saveSerializeLength();
}
bool wire_Version__saveSerialize(wire_VersionRef* version, char** cursor, char*** fixups) {
    return V(version)->wire_Version::_saveSerialize(reinterpret_cast<uint8_t**>(cursor),
                                                    reinterpret_cast<wire_FixupCursor*>(fixups));
}
void wire_Version_setObject(wire_VersionRef* version, wire_ObjectRef* object) {
    V(version)->setObject(O(object));
}
void* wire_Version_getObject(wire_VersionRef* version) { return wire_gameHandle(V(version)->getObject()); }
void* wire_Version_getObject_const(wire_VersionRef* version) { return wire_Version_getObject(version); }
void* wire_Version_getWorld(wire_VersionRef* version) { return wire_gameHandle(V(version)->getWorld()); }
bool wire_Version_isLocal(wire_VersionRef* version) { return V(version)->isLocal(); }
bool wire_Version_isRemote(wire_VersionRef* version) { return V(version)->isRemote(); }
bool wire_Version_isMain(wire_VersionRef* version) { return V(version)->isMain(); }
bool wire_Version_isPrimary(wire_VersionRef* version) { return V(version)->isMain(); }
