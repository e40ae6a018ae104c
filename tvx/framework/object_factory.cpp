/*
 * Turns the engine's requests for new objects into game objects. The engine calls the entry
 * functions through kTable with the factory's address as the handle; they cast it back and call
 * the virtual methods, so a derived factory answers. The framework's factory looks the class id up
 * in kFrameworkClasses and runs that class's create function, while keepIfRead decides whether an
 * object built from a stream is kept or destroyed.
 */
#include "tvx/framework/object_factory.h"

#include "tvx/framework/framework_classes.h"
#include "tvx/framework/object_binding.h"
#include "vorn2/runtime.h"

namespace {

wire_ObjectFactory* factoryOf(void* handle) { return static_cast<wire_ObjectFactory*>(handle); }

void setTypeFilterEntry(void* h, const int* typeIds, bool flag) { factoryOf(h)->setTypeFilter(typeIds, flag); }
void clearTypeFilterEntry(void* h) { factoryOf(h)->clearTypeFilter(); }
void* createObjectEntry(void* h, int typeId, const char** cursor, const char* end, int fromSave) {
    return engineOf(factoryOf(h)->createObject(typeId, cursor, end, fromSave != 0));
}

}  // namespace

const wire_ObjectFactoryAPI wire_ObjectFactory::kTable = {setTypeFilterEntry, clearTypeFilterEntry,
                                                          createObjectEntry};

// The engine knows a factory by the factory's own address.
wire_ObjectFactory::wire_ObjectFactory() {
    engine_ = new_wire_ObjectFactory(static_cast<void*>(this), &kTable);
    if (!engine_) slog("^1wire_ObjectFactory: the engine could not make it");
}

wire_ObjectFactory::~wire_ObjectFactory() {
    if (!engineOwned_) delete_wire_ObjectFactoy(engine_);
}

void wire_ObjectFactory::setTypeFilter(const int*, bool) {}
void wire_ObjectFactory::clearTypeFilter() {}
wire_Object* wire_ObjectFactory::createObject(int, const char**, const char*, bool) { return nullptr; }

// An unbound object can simply be deleted. A bound one already has an engine part, so it has to go
// through the engine's reference count instead. A cursor beyond end means that the constructor
// read more than there was.
wire_Object* keepIfRead(wire_Object* object, const char* const* cursor, const char* end) {
    if (!object) return nullptr;
    if (!object->isBound()) {
        delete object;  // nobody else knows it
        return nullptr;
    }
    if (*cursor <= end && object->getMainVersion()) {
        takeMakerReference(object);
        return object;
    }
    // Out of its creation lock, taking and dropping a reference destroys
    // what nobody else holds.
    u_Refcount_createUnlock(object->engine);
    u_Refcount_ref(object->engine);
    u_Refcount_deref(object->engine);
    return nullptr;
}

void qx_ObjectFactory::setTypeFilter(const int*, bool) {}
void qx_ObjectFactory::clearTypeFilter() {}

wire_Object* qx_ObjectFactory::createObject(int typeId, const char** cursor, const char* end, bool fromSave) {
    // Ids below the framework's range are refused before the table is searched.
    if (typeId < kFirstFrameworkClassId || !cursor || !*cursor || !end) return nullptr;
    for (const FrameworkClass& c : kFrameworkClasses)
        if (c.typeId == typeId) return c.create(cursor, end, fromSave);
    return nullptr;
}
