#pragma once
// Object factories: when a peer announces a new object, or a saved game is
// read, the engine knows only its class id and the bytes its class wrote,
// and asks a factory to build the game object from them. Unlike the other
// bound classes a factory has no count; its owner deletes it.
#include "vorn2/wire_object.h"
#include "vorn2/wire_refs.h"

class wire_Object;

class wire_ObjectFactory {
public:
    wire_ObjectFactory();
    wire_ObjectFactory(const wire_ObjectFactory&) = delete;
    wire_ObjectFactory& operator=(const wire_ObjectFactory&) = delete;

    // Deletes the engine factory too, unless the engine keeps it.
    virtual ~wire_ObjectFactory();
    virtual void setTypeFilter(const int* typeIds, bool flag);
    virtual void clearTypeFilter();
    // The new object, holding the one reference that goes to the engine; null
    // for a class id it does not build or data that does not read. The base
    // builds nothing.
    virtual wire_Object* createObject(int typeId, const char** cursor, const char* end, bool fromSave);

    wire_ObjectFactoryRef* factory() const { return engine_; }
    // For the world's factory, whose engine part the engine frees itself.
    void leaveToEngine() { engineOwned_ = true; }

    static const wire_ObjectFactoryAPI kTable;

private:
    wire_ObjectFactoryRef* engine_ = nullptr;
    bool engineOwned_ = false;
};

// The framework's factory: the framework's replicated classes by their class
// ids. The game's own factory builds its ids and passes the others here.
class qx_ObjectFactory : public wire_ObjectFactory {
public:
    void setTypeFilter(const int* typeIds, bool flag) override;
    void clearTypeFilter() override;
    wire_Object* createObject(int typeId, const char** cursor, const char* end, bool fromSave) override;
};

// Builds a T with its stream constructor (cursor, end, fromSave, makeVersion
// true) and keeps it only when the data read within its end and gave it a
// main version; otherwise the object goes at once and the result is null.
wire_Object* keepIfRead(wire_Object* object, const char* const* cursor, const char* end);

template <class T>
wire_Object* createFromStream(const char** cursor, const char* end, bool fromSave) {
    return keepIfRead(new T(cursor, end, fromSave, true), cursor, end);
}
