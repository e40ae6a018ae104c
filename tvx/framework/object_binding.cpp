/*
 * Joins game objects and versions to their engine parts, with calls running both ways. The engine
 * calls in through the function tables: an entry turns the cell it is given back into the game
 * object and calls the virtual method, so the most derived override runs. Calls out run through
 * the wire_Object and wire_Version methods, which swap game pointers for engine handles and call
 * the engine's function; an override that calls its base's method ends there. The constructors
 * pair the two halves by giving the engine a cell and a table and keeping the handle it returns.
 * The free functions near the middle finish an object made from a stream and settle its first
 * reference.
 */
#include "tvx/framework/object_binding.h"

#include <cstring>

#include "tvx/framework/observer_binding.h"
#include "tvx/framework/saved_game.h"
#include "tvx/framework/world_binding.h"
#include "vorn2/runtime.h"

namespace {

// Arguments of outgoing calls must be engine handles, never game pointers; these two do that swap
// for observers and versions.
wire_ObserverRef* observerRef(wire_Observer* o) { return engineOf<wire_ObserverRef>(o); }
wire_VersionRef* versionRef(wire_Version* v) { return engineOf<wire_VersionRef>(v); }

// Passes the engine's result through unchanged, so a constructor can store it in one expression. A
// failure is logged but does not stop construction: the object then exists with a null engine, and
// isBound() is how its holder finds out.
template <class T>
T* bound(T* made, const char* what) {
    if (!made) slog("^1%s: the engine could not make it", what);
    return made;
}

// The engine part of a version handed to the engine; a version whose engine
// part could not be made is nobody's and goes at once.
void* handOver(wire_Version* version) {
    // The null test comes first because isBound() reads a member. After the delete the caller's
    // pointer dangles, so callers must go by the returned handle and not by the version they
    // passed in.
    if (version && !version->isBound()) {
        delete version;
        return nullptr;
    }
    return engineOf(version);
}

}  // namespace

// The incoming side for objects. Handles arrive as untyped cells, observers, worlds and versions
// included, and each entry must convert a cell to the very type it was made for, as the compiler
// cannot check a void pointer.
struct ObjectEntries {
    static wire_Object* o(void* cell) { return fromCell<wire_Object>(cell); }
    static wire_Observer* obs(void* cell) { return fromCell<wire_Observer>(cell); }

    // Deletes through the virtual destructor, so the derived class's fields go too. The destroy
    // entry below only calls a method and leaves the game object in memory.
    static void destroyGameObject(void* h) { delete o(h); }
    static void destroy(void* h) { o(h)->destroy(); }
    static void finalize(void* h) { o(h)->finalize(); }
    static void ageTo(void* h, const u_Time* t) { o(h)->ageTo(*t); }
    static double diffNew(void* h) { return o(h)->diffNew(); }
    static double diffDelete(void* h) { return o(h)->diffDelete(); }
    static int getType(void* h) { return o(h)->getTypeId(); }
    // The pointer goes back to the engine as it is, so an override must return text that outlives
    // the call, not a buffer on its own stack. The same holds for the two entries after it.
    static const char* getTypeName(void* h) { return o(h)->getTypeName(); }
    static const char* getObjectDescription(void* h) { return o(h)->getObjectDescription(); }
    static const char* getName(void* h) { return o(h)->getName(); }
    static void constructObject(void* h) { o(h)->constructObject(); }
    // The view lives on this stack frame. An override may use the pointer while it runs but must
    // not keep it.
    static void postSave(void* h, void* saverCell) {
        wire_SavedGame view = wire_SavedGame::viewOf(saverCell);
        o(h)->postSave(&view);
    }
    // Each call builds a fresh view, so a loader pointer remembered from one phase is already dead
    // in the next.
    static bool postLoad(void* h, void* loaderCell, int phase) {
        wire_SavedGame view = wire_SavedGame::viewOf(loaderCell);
        return o(h)->postLoad(&view, phase);
    }
    static float getRelevance(void* h, void* observer, int mode) { return o(h)->getRelevance(obs(observer), mode); }
    static bool hasGroups(void* h) { return o(h)->hasGroups(); }
    static bool isNetStatic(void* h) { return o(h)->isNetStatic(); }
    static void setWorld(void* h, void* world) { o(h)->setWorld(fromCell<wire_World>(world)); }
    static void onVersionAck(void* h, void* version, void* observer) {
        o(h)->onVersionAck(fromCell<wire_Version>(version), obs(observer));
    }
    // Fixup count, length and data are asked for in three separate calls, so an override that
    // gains a field must change all three together. The writer gets the cursor by address: a
    // derived class goes on from where its base's call left it.
    static int saveFixupCount(void* h) { return o(h)->_saveFixupCount(); }
    static int saveSerializeLength(void* h) { return o(h)->_saveSerializeLength(); }
    static bool saveSerialize(void* h, char** cursor, char*** fixups) { return o(h)->_saveSerialize(cursor, fixups); }
    // The game method returns a game pointer but the engine needs its own handle, hence handOver.
    // A clone without an engine part is deleted there and the engine receives null.
    static void* cloneMainVersion(void* h) { return handOver(o(h)->cloneMainVersion()); }
    static void createdFrom(void* h, void* observer) { o(h)->createdFrom(obs(observer)); }
    static void deletedFrom(void* h, void* observer) { o(h)->deletedFrom(obs(observer)); }
    static void createdIn(void* h, void* observer) { o(h)->createdIn(obs(observer)); }
    static void deletedIn(void* h, void* observer) { o(h)->deletedIn(obs(observer)); }
    // Here the cursor itself is passed by address, so the base's method and then the override can
    // move it along the record in turn.
    static void relinkFromSave(void* h, const char** cursor, const char* end) { o(h)->relinkFromSave(cursor, end); }
};

// The initialisers are matched to the fields of wire_ObjectAPI by position alone. Entries of the
// same type, such as createdFrom and deletedFrom, can be swapped without a compile error, and the
// engine would then call the wrong one, so keep this order in step with the API struct.
const wire_ObjectAPI wire_Object::kTable = {
    ObjectEntries::destroyGameObject,
    ObjectEntries::destroy,
    ObjectEntries::finalize,
    ObjectEntries::ageTo,
    ObjectEntries::diffNew,
    ObjectEntries::diffDelete,
    ObjectEntries::getType,
    ObjectEntries::getTypeName,
    ObjectEntries::getObjectDescription,
    ObjectEntries::getName,
    ObjectEntries::constructObject,
    ObjectEntries::postSave,
    ObjectEntries::postLoad,
    ObjectEntries::getRelevance,
    ObjectEntries::hasGroups,
    ObjectEntries::isNetStatic,
    ObjectEntries::setWorld,
    ObjectEntries::onVersionAck,
    ObjectEntries::saveFixupCount,
    ObjectEntries::saveSerializeLength,
    ObjectEntries::saveSerialize,
    ObjectEntries::cloneMainVersion,
    ObjectEntries::createdFrom,
    ObjectEntries::deletedFrom,
    ObjectEntries::createdIn,
    ObjectEntries::deletedIn,
    ObjectEntries::relinkFromSave,
};

// The incoming side for versions. The other versions an entry receives, as source, second or
// other, arrive as cells just as h does, while the outgoing methods below pass engine handles for
// the same arguments.
struct VersionEntries {
    static wire_Version* v(void* cell) { return fromCell<wire_Version>(cell); }

    static void destroyGameObject(void* h) { delete v(h); }
    static void finalize(void* h) { v(h)->finalize(); }
    // The derived clone makes a copy through the copy constructor, which gives it an engine part
    // of its own; handOver then returns that part, or null if it could not be made.
    static void* clone(void* h) { return handOver(v(h)->clone()); }
    static double diff(void* h, void* other) { return v(h)->diff(v(other)); }
    // The groups argument reaches the method as forcedGroups. The same source and groups go to
    // fixupCount and serializeLength, whose answers have to match what is written here.
    static bool serializeVersion(void* h, void* source, char** cursor, char*** fixups, void* second,
                                 unsigned groups) {
        return v(h)->_serializeVersion(v(source), cursor, fixups, v(second), groups);
    }
    static int fixupCount(void* h, void* source, unsigned groups) { return v(h)->fixupCount(v(source), groups); }
    static int serializeLength(void* h, void* source, unsigned groups) {
        return v(h)->serializeLength(v(source), groups);
    }
    static bool serializeObject(void* h, void* source, char** cursor, char*** fixups, void* second) {
        return v(h)->_serializeObject(v(source), cursor, fixups, v(second));
    }
    static void cleanup(void* h) { v(h)->cleanup(); }
    static void ageTo(void* h, const u_Time* t) { v(h)->ageTo(*t); }
    static bool unserialize(void* h, int first, const char** cursor, const char* end, unsigned groups) {
        return v(h)->unserialize(first, cursor, end, groups);
    }
    static unsigned getGroups(void* h) { return v(h)->getGroups(); }
    static void lock(void* h) { v(h)->lock(); }
    static void unlock(void* h) { v(h)->unlock(); }
    static int saveFixupCount(void* h) { return v(h)->_saveFixupCount(); }
    static int saveSerializeLength(void* h) { return v(h)->_saveSerializeLength(); }
    static bool saveSerialize(void* h, char** cursor, char*** fixups) { return v(h)->_saveSerialize(cursor, fixups); }
};

// Filled by position like the object table. Pairs such as lock and unlock, or fixupCount and
// serializeLength, share a type, so a swap would compile.
const wire_VersionAPI wire_Version::kTable = {
    VersionEntries::destroyGameObject,
    VersionEntries::finalize,
    VersionEntries::clone,
    VersionEntries::diff,
    VersionEntries::serializeVersion,
    VersionEntries::fixupCount,
    VersionEntries::serializeLength,
    VersionEntries::serializeObject,
    VersionEntries::cleanup,
    VersionEntries::ageTo,
    VersionEntries::unserialize,
    VersionEntries::getGroups,
    VersionEntries::lock,
    VersionEntries::unlock,
    VersionEntries::saveFixupCount,
    VersionEntries::saveSerializeLength,
    VersionEntries::saveSerialize,
};

// ---- objects

wire_Object::wire_Object() { engine = bound(new_wire_Object(cell(), &kTable), "wire_Object"); }

// The engine receives the cursor's current value, not its address, so this call leaves the
// caller's position where it was for the class's own reading. A null cursor becomes a null start.
// The derived part does not exist yet at this point: a virtual call made now would reach
// wire_Object's own methods, and getTypeId has none.
wire_Object::wire_Object(const char** cursor, const char* end, bool fromSave, bool makeVersion) {
    engine = bound(new_wire_Object_pcchar_pcchar_bool_bool(cursor ? *cursor : nullptr, end, fromSave, makeVersion,
                                                          cell(), &kTable),
                   "wire_Object");
}

wire_Object::~wire_Object() = default;

// From here on are the base operations, which an override calls first. There is none for
// getTypeId, which is pure, so each concrete class supplies its own. They pass object() on without
// testing it.
void wire_Object::destroy() { wire_Object_destroy(object()); }
void wire_Object::ageTo(const u_Time& time) { wire_Object_ageTo_u_Time(object(), &time); }
double wire_Object::diffNew() { return wire_Object_diffNew(object()); }
double wire_Object::diffDelete() { return wire_Object_diffDelete(object()); }
const char* wire_Object::getTypeName() { return wire_Object_getTypeName(object()); }
const char* wire_Object::getObjectDescription() { return wire_Object_getObjectDescription(object()); }
const char* wire_Object::getName() { return wire_Object_getName(object()); }
// The reverse of the table entry: the engine's result is turned back into the game version, so
// overrides and callers deal in game pointers only.
wire_Version* wire_Object::cloneMainVersion() {
    return fromCell<wire_Version>(wire_Object_cloneMainVersion(object()));
}
void wire_Object::constructObject() { wire_Object_constructObject(object()); }
// The engine takes its own saver, not the view, so the view is unwrapped here; a null saver is
// passed on as null. postLoad does the same with the loader.
void wire_Object::postSave(wire_SavedGame* saver) { wire_Object_postSave_wgs(object(), saver ? saver->saved() : nullptr); }
bool wire_Object::postLoad(wire_SavedGame* loader, int phase) {
    return wire_Object_postLoad_wgl(object(), loader ? loader->saved() : nullptr, phase);
}
void wire_Object::createdFrom(wire_Observer* o) { wire_Object_createdFrom(object(), observerRef(o)); }
void wire_Object::deletedFrom(wire_Observer* o) { wire_Object_deletedFrom(object(), observerRef(o)); }
void wire_Object::createdIn(wire_Observer* o) { wire_Object_createdIn(object(), observerRef(o)); }
void wire_Object::deletedIn(wire_Observer* o) { wire_Object_deletedIn(object(), observerRef(o)); }
float wire_Object::getRelevance(wire_Observer* o, int mode) {
    return wire_Object_getRelevance_wo_int(object(), observerRef(o), mode);
}
bool wire_Object::hasGroups() { return wire_Object_hasGroups(object()); }
bool wire_Object::isNetStatic() { return wire_Object_isNetStatic(object()); }
void wire_Object::setWorld(wire_World* world) { wire_Object_setWorld_ww(object(), engineOf<wire_WorldRef>(world)); }
void wire_Object::onVersionAck(wire_Version* version, wire_Observer* o) {
    wire_Object_onVersionAck_wv_wo(object(), versionRef(version), observerRef(o));
}
void wire_Object::finalize() { wire_Object_finalize(object()); }
int wire_Object::_saveFixupCount() { return wire_Object__saveFixupCount(object()); }
int wire_Object::_saveSerializeLength() { return wire_Object__saveSerializeLength(object()); }
bool wire_Object::_saveSerialize(char** cursor, char*** fixups) {
    return wire_Object__saveSerialize_pchar_ppchar(object(), cursor, fixups);
}
void wire_Object::relinkFromSave(const char** cursor, const char* end) {
    wire_Object_relinkFromSave(object(), cursor, end);
}

wire_World* wire_Object::getWorld() const { return fromCell<wire_World>(wire_Object_getWorld(object())); }
wire_Observer* wire_Object::getOwner() const { return fromCell<wire_Observer>(wire_Object_getOwner(object())); }
wire_Observer* wire_Object::getValidObserver() const {
    return fromCell<wire_Observer>(wire_Object_getValidObserver(object()));
}
void wire_Object::setValidObserver(wire_Observer* o) { wire_Object_setValidObserver(object(), observerRef(o)); }
void wire_Object::setInvalidObserver(wire_Observer* o) { wire_Object_setInvalidObserver(object(), observerRef(o)); }
bool wire_Object::isValid(wire_Observer* o) const { return wire_Object_isValid_const(object(), observerRef(o)); }
// Tests the engine part first, so an object whose construction failed answers null here, unlike
// the getters above.
wire_Version* wire_Object::getMainVersion() const {
    return engine ? fromCell<wire_Version>(wire_Object_getMainVersion(object())) : nullptr;
}

// The test is on the handle, not on version, because handOver may just have deleted it. The early
// return matters: constructVersion has already ended the creation lock, and falling through would
// clear the new main version and unlock a second time.
void constructReceivedVersion(wire_Object* object, wire_Version* version) {
    if (auto* made = static_cast<wire_VersionRef*>(handOver(version))) {
        wire_Object_constructVersion(object->object(), made);
        return;
    }
    // The engine's constructVersion takes no null version: drop the one the
    // received constructor made and end the lock here.
    wire_Object__setMainVersion(object->object(), nullptr);
    u_Refcount_createUnlock(object->engine);
}

// Unlike the received case, the steps are taken one at a time, and setting the main version
// accepts null, so both outcomes share one path. The unlock comes last, once the version is in
// place and knows its object, and runs exactly once either way.
void constructSavedVersion(wire_Object* object, wire_Version* version) {
    auto* made = static_cast<wire_VersionRef*>(handOver(version));
    wire_Object__setMainVersion(object->object(), made);
    // A null handle means version was null or has been deleted, so it must not be touched then.
    if (made) version->setObject(object);
    u_Refcount_createUnlock(object->engine);
}

// Does nothing for a null or unbound object, or in any state but live. For example, an object
// whose one construction count went to its scene gets a second here, one for the scene and one for
// the maker. Call it once per object, as another call on a live object would take another
// reference.
void takeMakerReference(wire_Object* object) {
    if (object && object->engine && std::strcmp(u_Refcount_stateName(object->engine), "live") == 0)
        u_Refcount_ref(object->engine);
}

// ---- versions

wire_Version::wire_Version(wire_Object* object) {
    engine = bound(new_wire_Version_woapi(engineOf<wire_ObjectRef>(object), cell(), &kTable), "wire_Version");
}

// As with the object's stream constructor, the position is passed by value and the derived class
// does the reading, from the caller's unmoved cursor. The next constructor works alike but takes
// no time.
wire_Version::wire_Version(wire_Object* object, float time, const char** cursor, const char* end) {
    engine = bound(new_wire_Version_float_pcchar_pcchar(engineOf<wire_ObjectRef>(object), time,
                                                        cursor ? *cursor : nullptr, end, cell(), &kTable),
                   "wire_Version");
}

wire_Version::wire_Version(wire_Object* object, const char** cursor, const char* end) {
    engine = bound(new_wire_Version_wobj_pcchar_pcchar(engineOf<wire_ObjectRef>(object), cursor ? *cursor : nullptr,
                                                       end, cell(), &kTable),
                   "wire_Version");
}

// The counted base is built afresh and not copied, since a copy must have its own engine part and
// not share the source's. Derived copy constructors need only copy their fields after this.
wire_Version::wire_Version(const wire_Version& source) : u_RefcountAPI() {
    engine = bound(new_wire_Version_wvapi(source.version(), cell(), &kTable), "wire_Version");
}

wire_Version::~wire_Version() = default;

// The base half of the version contract: an override calls these first, then adds its own weight,
// counts or fields to the result.
double wire_Version::diff(wire_Version* other) { return wire_Version_diff(version(), versionRef(other)); }
bool wire_Version::_serializeVersion(wire_Version* source, char** cursor, char*** fixups, wire_Version* second,
                                     unsigned forcedGroups) {
    return wire_Version__serializeVersion(version(), versionRef(source), cursor, fixups, versionRef(second),
                                          forcedGroups);
}
int wire_Version::fixupCount(wire_Version* source, unsigned forcedGroups) {
    return wire_Version_fixupCount(version(), versionRef(source), forcedGroups);
}
int wire_Version::serializeLength(wire_Version* source, unsigned forcedGroups) {
    return wire_Version_serializeLength(version(), versionRef(source), forcedGroups);
}
bool wire_Version::_serializeObject(wire_Version* source, char** cursor, char*** fixups, wire_Version* second) {
    return wire_Version__serializeObject(version(), versionRef(source), cursor, fixups, versionRef(second));
}
void wire_Version::cleanup() { wire_Version_cleanup(version()); }
void wire_Version::ageTo(const u_Time& time) { wire_Version_ageTo(version(), &time); }
// The cursor goes by address, so a derived class reads its fields from where this call stops, and
// end bounds them both.
bool wire_Version::unserialize(int first, const char** cursor, const char* end, unsigned groups) {
    return wire_Version_unserialize(version(), first, cursor, end, groups);
}
unsigned wire_Version::getGroups() { return wire_Version_getGroups(version()); }
void wire_Version::lock() { wire_Version_lock(version()); }
void wire_Version::unlock() { wire_Version_unlock(version()); }
void wire_Version::finalize() { wire_Version_finalize(version()); }
int wire_Version::_saveFixupCount() { return wire_Version__saveFixupCount(version()); }
int wire_Version::_saveSerializeLength() { return wire_Version__saveSerializeLength(version()); }
bool wire_Version::_saveSerialize(char** cursor, char*** fixups) {
    return wire_Version__saveSerialize(version(), cursor, fixups);
}

// Game pointers are swapped for handles on the way in and back on the way out, so callers of these
// three never see an engine type.
void wire_Version::setObject(wire_Object* object) { wire_Version_setObject(version(), engineOf<wire_ObjectRef>(object)); }
wire_Object* wire_Version::getObject() const { return fromCell<wire_Object>(wire_Version_getObject(version())); }
wire_World* wire_Version::getWorld() const { return fromCell<wire_World>(wire_Version_getWorld(version())); }
